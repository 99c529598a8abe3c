"""The GIL is released while a matrix is computed, so that Python threads
compute matrices at the same time."""

import os
import threading
import time

import numpy as np
import pytest

import tetrachoric
from staging import needs_matrix

pytestmark = needs_matrix


def cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not Linux
        return os.cpu_count() or 1


def test_two_threads_compute_matrices_at_once():
    if cores() < 2:
        pytest.skip("needs at least two cores to run two matrices at once")
    rng = np.random.default_rng(2)
    # Large enough that one matrix takes about a tenth of a second on one
    # thread, so that thread start-up and timer noise do not count.
    x = (rng.standard_normal((4000, 1)) + rng.standard_normal((4000, 300)) > 0).astype(np.int8)

    def one():
        tetrachoric.matrix(x, threads=1)

    def timed(work):
        start = time.perf_counter()
        work()
        return time.perf_counter() - start

    def two_at_once():
        threads = [threading.Thread(target=one) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    one()  # warm up
    # The best of a few rounds: other load on the machine only slows a
    # round down.  Holding the GIL would make two at once take twice one.
    single = min(timed(one) for _ in range(3))
    pair = min(timed(two_at_once) for _ in range(3))
    assert pair < 1.5 * single, f"one matrix {single:.3f} s, two at once {pair:.3f} s"

