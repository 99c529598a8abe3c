"""The GIL is released while a matrix is computed, so that Python threads
compute matrices at the same time."""

import os
import threading
import time

import numpy as np
import pytest

import tetrachoric


def cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not Linux
        return os.cpu_count() or 1


def test_two_threads_compute_matrices_at_once():
    if cores() < 2:
        pytest.skip("needs at least two cores to run two matrices at once")
    rng = np.random.default_rng(2)
    # Some 180,000 pairs: a few tenths of a second on one thread, so that
    # the Python work around the computation and thread start-up are small.
    x = (rng.standard_normal((2000, 1)) + rng.standard_normal((2000, 600)) > 0).astype(np.int8)

    def one():
        tetrachoric.matrix(x, threads=1)

    def timed(work):
        start = time.perf_counter()
        work()
        return time.perf_counter() - start

    def one_after_the_other():
        one()
        one()

    def two_at_once():
        threads = [threading.Thread(target=one) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    # Rounds that alternate the two ways, the best of each: other load on
    # the machine only slows a round down.  With the GIL held, two at once
    # would take as long as one after the other; released, half as long.
    # Less than 1.5 times one matrix is less than 0.75 times two in a row.
    one()
    sequential = concurrent = float("inf")
    for _ in range(3):
        sequential = min(sequential, timed(one_after_the_other))
        concurrent = min(concurrent, timed(two_at_once))
    assert concurrent < 0.75 * sequential, (
        f"two in a row {sequential:.3f} s, two at once {concurrent:.3f} s")
