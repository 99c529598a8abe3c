"""The GIL is released while a matrix is computed, so that other Python
threads run meanwhile and several matrices can be computed at once.  (How
much faster two at once are is a figure of the benchmark,
bench/python/bench_python.py, not of a test.)"""

import threading
import time

import numpy as np

import tetrachoric


def test_other_python_threads_run_while_a_matrix_is_computed():
    rng = np.random.default_rng(2)
    # Some 180,000 pairs on one thread: a few tenths of a second, far longer
    # than the interpreter's switch interval.
    x = (rng.standard_normal((2000, 1)) + rng.standard_normal((2000, 600)) > 0).astype(np.int8)

    # A Python thread that notes the time every millisecond.  While the GIL
    # is held through the call, it cannot run a single bytecode, so it notes
    # nothing in the call's middle half; released, it notes hundreds.
    stamps = []
    stop = threading.Event()

    def note():
        while not stop.is_set():
            stamps.append(time.perf_counter())
            time.sleep(0.001)

    ticker = threading.Thread(target=note)
    ticker.start()
    try:
        start = time.perf_counter()
        tetrachoric.matrix(x, threads=1)
        end = time.perf_counter()
    finally:
        stop.set()
        ticker.join()
    quarter = (end - start) / 4
    inside = [t for t in stamps if start + quarter < t < end - quarter]
    assert inside, f"no Python thread ran during the {end - start:.3f} s of the computation"
