"""Threads, progress and Ctrl-C: threads=1 keeps the work on the calling
thread, the bars count every pair once, and Ctrl-C stops long calls at once.

The timing checks compare with a stage that takes seconds, measured on a
small part of the same work in the same run, so that a loaded machine or a
sanitized build slows both alike."""

import io
import json
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import tetrachoric


def one_factor_items(respondents, items, seed):
    rng = np.random.default_rng(seed)
    latent = 0.6 * rng.standard_normal((respondents, 1)) + 0.8 * rng.standard_normal(
        (respondents, items))
    return (latent > rng.normal(0, 0.7, items)).astype(np.int8)


def interrupted_after(delay, call):
    """Seconds from the start of call() to its KeyboardInterrupt, with SIGINT
    sent to the process `delay` seconds in (never once call has returned)."""
    running = threading.Event()

    def interrupt():
        if running.is_set():
            os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(delay, interrupt)
    start = time.perf_counter()
    running.set()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
    finally:
        running.clear()
        timer.cancel()
    return time.perf_counter() - start


def test_ctrl_c_stops_estimate_many_at_once():
    rng = np.random.default_rng(2)
    sample = rng.integers(1, 100, size=(100_000, 4)).astype(float)
    start = time.perf_counter()
    tetrachoric.estimate_many(sample)
    per_table = (time.perf_counter() - start) / len(sample)
    # Enough tables for 2.5 s uncancelled (at most 4,000,000: 128 MB, and
    # 200 MB of results).
    k = int(min(4_000_000, 2.5 / per_table))
    tables = rng.integers(1, 100, size=(k, 4)).astype(float)
    whole = k * per_table
    seconds = interrupted_after(0.2, lambda: tetrachoric.estimate_many(tables))
    assert seconds < whole / 4, f"{seconds:.2f} s against {whole:.2f} s uncancelled"


def test_ctrl_c_stops_from_counts_on_one_thread_at_once():
    x = one_factor_items(300, 2500, seed=4)
    part = tetrachoric.counts(x[:, :300])
    start = time.perf_counter()
    tetrachoric.from_counts(part, threads=1)
    per_pair = (time.perf_counter() - start) / (300 * 299 / 2)
    # Enough items for 3 s uncancelled on one thread.
    items = int(min(2500, np.sqrt(2 * 3.0 / per_pair) + 1))
    counted = tetrachoric.counts(x[:, :items])
    whole = items * (items - 1) / 2 * per_pair
    seconds = interrupted_after(0.2, lambda: tetrachoric.from_counts(counted, threads=1))
    assert whole >= 2.0, f"{whole:.2f} s uncancelled: too short to tell"
    assert seconds < whole / 4, f"{seconds:.2f} s against {whole:.2f} s uncancelled"


def test_ctrl_c_stops_an_ordinal_matrix_on_one_thread_at_once():
    rng = np.random.default_rng(8)
    latent = 0.6 * rng.standard_normal((2000, 1)) + 0.8 * rng.standard_normal((2000, 1500))
    x = np.searchsorted([-1.0, -0.3, 0.3, 1.0], latent).astype(np.int8)  # five categories
    part = tetrachoric.counts(x[:, :100])
    start = time.perf_counter()
    tetrachoric.from_counts(part, threads=1)
    per_pair = (time.perf_counter() - start) / (100 * 99 / 2)
    items = int(min(1500, np.sqrt(2 * 3.0 / per_pair) + 1))
    counted = tetrachoric.counts(x[:, :items])
    assert isinstance(counted, tetrachoric.OrdinalCounts)
    whole = items * (items - 1) / 2 * per_pair
    seconds = interrupted_after(0.2, lambda: tetrachoric.from_counts(counted, threads=1))
    assert whole >= 2.0, f"{whole:.2f} s uncancelled: too short to tell"
    assert seconds < whole / 4, f"{seconds:.2f} s against {whole:.2f} s uncancelled"


def test_the_estimating_bar_counts_every_pair_once(monkeypatch):
    tqdm_auto = pytest.importorskip("tqdm.auto")
    bars = []

    class Recorded(tqdm_auto.tqdm):
        def __init__(self, *args, **kwargs):
            kwargs["file"] = io.StringIO()  # nothing shown
            super().__init__(*args, **kwargs)
            bars.append(self)

    monkeypatch.setattr(tqdm_auto, "tqdm", Recorded)
    # One thread and some 0.3 s of estimating: reports before the end,
    # which a bar given the running total would count again.
    tetrachoric.matrix(one_factor_items(500, 600, seed=6), progress=True, threads=1)
    estimating = [b for b in bars if b.desc == "estimating"]
    assert len(estimating) == 1
    assert (estimating[0].n, estimating[0].total) == (179_700, 179_700)


# Run in a fresh interpreter, where no earlier call has started worker
# threads: the largest thread count seen during each call, less the count
# before it (the polling thread included in both).
_THREADS_SCRIPT = r"""
import json, threading, time
import numpy as np
import tetrachoric

def threads():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("Threads:"))

x = (np.random.default_rng(1).random((200_000, 50)) < 0.4).astype(np.int8)
done = threading.Event()
most = [0]
def poll():
    while not done.is_set():
        most[0] = max(most[0], threads())
        time.sleep(0.0002)
poller = threading.Thread(target=poll)
poller.start()
time.sleep(0.01)
rises = {}
for name, call in (("counts", lambda: tetrachoric.counts(x, threads=1)),
                   ("matrix", lambda: tetrachoric.matrix(x, threads=1, smooth=True)),
                   ("counts_two", lambda: tetrachoric.counts(x, threads=2))):
    before = threads()
    most[0] = before
    call()
    rises[name] = max(most[0], threads()) - before
done.set()
poller.join()
print(json.dumps(rises))
"""


def test_one_thread_never_adds_a_thread_to_the_process():
    out = subprocess.run([sys.executable, "-c", _THREADS_SCRIPT], capture_output=True,
                         text=True, check=True, env=os.environ).stdout
    rises = json.loads(out)
    assert rises["counts"] == 0 and rises["matrix"] == 0, rises
    assert rises["counts_two"] > 0, rises  # the polling does see a worker start
