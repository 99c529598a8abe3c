"""The Python package against the C++ library, in one run.

    bench_python.py TIMER [--respondents N] [--items K] [--tables T] [--repeats R]

TIMER is the C++ side (python_comparison_timer, built by make bench).  The
same data goes to both: the script writes it to a scratch file for the
timer and calls the package on the array in memory.  Each side's figure is
its best of R runs, the two sides taking turns; the ratios are the targets:

- tetrachoric.matrix on a respondents x items int8 array (default
  100,000 x 1,000, 10% missing): at most 1.2 times the library's pack and
  estimate_matrix;
- tetrachoric.estimate_many on T tables (default 1,000,000): at most 1.1
  times the library's batch estimate;
- two Python threads computing a matrix each (one thread of the library's
  apiece) at once: at most 1.5 times one such matrix alone, which they
  reach only when the GIL is released while the library computes.
"""

import argparse
import pathlib
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import tetrachoric


def alternating(repeats, library_run, package_work):
    """Best times of the library (a run of the timer, which times itself)
    and of the package, the two taking turns, so that a change of the
    machine's load falls on both."""
    library = package = float("inf")
    for _ in range(repeats):
        library = min(library, library_run())
        start = time.perf_counter()
        package_work()
        package = min(package, time.perf_counter() - start)
    return library, package


def items_data(rng, respondents, items):
    factor = rng.standard_normal((respondents, 1), dtype=np.float32)
    latent = 0.6 * factor + 0.8 * rng.standard_normal((respondents, items), dtype=np.float32)
    codes = (latent > rng.normal(0, 0.7, items).astype(np.float32)).astype(np.int8)
    codes[rng.random((respondents, items), dtype=np.float32) < 0.1] = -1
    return codes


def tables_data(rng, count):
    tables = rng.integers(0, 200, size=(count, 4)).astype(np.float64)
    tables[:, 0] += 1
    tables[:, 3] += 1
    return tables


def timer(program, *args):
    out = subprocess.run([str(program), *map(str, args)], capture_output=True, text=True,
                         check=True).stdout.split()
    return float(out[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("timer", type=pathlib.Path)
    parser.add_argument("--respondents", type=int, default=100_000)
    parser.add_argument("--items", type=int, default=1_000)
    parser.add_argument("--tables", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    rng = np.random.default_rng(15)
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        codes = items_data(rng, args.respondents, args.items)
        path = pathlib.Path(scratch) / "codes.bin"
        codes.tofile(path)
        library, package = alternating(
            args.repeats,
            lambda: timer(args.timer, "matrix", path, args.respondents, args.items, 1),
            lambda: tetrachoric.matrix(codes, missing=-1).r)
        rows.append((f"matrix, {args.respondents} x {args.items} int8, 10% missing",
                     library, package, 1.2))
        path.unlink()
        del codes

        tables = tables_data(rng, args.tables)
        path = pathlib.Path(scratch) / "tables.bin"
        tables.tofile(path)
        library, package = alternating(
            args.repeats,
            lambda: timer(args.timer, "tables", path, args.tables, 1),
            lambda: tetrachoric.estimate_many(tables))
        rows.append((f"estimate_many, {args.tables} tables", library, package, 1.1))
        del tables

        codes = items_data(rng, 2000, 600)

        def one():
            tetrachoric.matrix(codes, missing=-1, threads=1)

        def two_at_once():
            workers = [threading.Thread(target=one) for _ in range(2)]
            for w in workers:
                w.start()
            for w in workers:
                w.join()

        def timed(work):
            start = time.perf_counter()
            work()
            return time.perf_counter() - start

        one()
        alone, together = alternating(args.repeats, lambda: timed(one), two_at_once)
        rows.append(("two matrices at once against one, 2,000 x 600", alone, together, 1.5))

    print(f"python: {'benchmark':<46} {'base s':>8} {'Python s':>8} {'ratio':>6}  target")
    for name, library, package, target in rows:
        ratio = package / library
        print(f"python: {name:<46} {library:8.3f} {package:8.3f} {ratio:6.3f}  at most {target}: "
              f"{'met' if ratio <= target else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
