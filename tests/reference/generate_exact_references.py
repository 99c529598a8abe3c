#!/usr/bin/python3
"""Writes tests/reference/exact_reference.txt: 40-digit reference values of
the exact algorithm, for the tests in tests/estimation/exact_estimate_test.cpp.

Rerun from the top of the tree (Debian's python3-mpmath, about 20 minutes
on 4 processes; a case still unfinished 5 minutes after its turn comes is
left out and named on standard error: some given-threshold tables of 1e9
take mpmath longer than that, and one given-threshold table of 1e9 whose
maximum the Newton iteration here does not settle is left out too):

    /usr/bin/python3 tests/reference/generate_exact_references.py > tests/reference/exact_reference.txt

One line per case:
    kind a b c d convention value h k root se se_at_zero p_a p_b p_c p_d
kind is "margins" (thresholds from the corrected table's margins) or
"given" (the h and k of the line are the caller's); convention is keep or
replace (zero cells), value the replacement value.  h and k are the row and
column thresholds, root the correlation, se its standard error (the
delta-method formula for margins, 1 / sqrt(Fisher information) for given),
p_a .. p_d the model's cell probabilities at (h, k, root); p_a is
Phi2(h, k; root).
"""

import multiprocessing
import random
import sys

import mpmath as mp

import bivariate_reference as ref

DIGITS = 40


def corrected(cells, convention, value):
    """The zero-cell conventions; None for an empty row or column."""
    a, b, c, d = [mp.mpf(x) for x in cells]
    main_empty = a == 0 or d == 0
    other_empty = b == 0 or c == 0
    if main_empty and other_empty:
        return None
    if not (main_empty or other_empty):
        return a, b, c, d
    if convention == "replace":
        v = mp.mpf(value)
        return tuple(v if x == 0 else x for x in (a, b, c, d))
    if (a == 0 and d == 0) or (b == 0 and c == 0):
        return None  # an empty diagonal: r = -1 or +1, nothing to refer to
    s = mp.mpf(1) / 2 if main_empty else -mp.mpf(1) / 2
    return a + s, b - s, c - s, d + s


def pearson_start(a, b, c, d):
    return mp.cos(mp.pi / (1 + mp.sqrt(a * d / (b * c))))


def safeguarded_newton(f_and_slope, start):
    """The root in (-1, 1) of an increasing f, Newton's method in a bracket;
    f_and_slope(x) gives f(x) and f'(x)."""
    lo, hi = mp.mpf(-1), mp.mpf(1)
    x = start
    for _ in range(300):
        fx, slope = f_and_slope(x)
        if fx < 0:
            lo = x
        else:
            hi = x
        nxt = x - fx / slope
        newton = lo < nxt < hi
        if not newton:
            nxt = (lo + hi) / 2
        # Quadratic convergence: a step of 1e-22 leaves an error near 1e-44.
        if (newton and abs(nxt - x) < mp.mpf(10) ** -22 * (1 - abs(x))) or hi - lo < mp.mpf(10) ** -44:
            return nxt
        x = nxt
    raise RuntimeError("no convergence")


def margins_case(cells, convention, value):
    t = corrected(cells, convention, value)
    if t is None:
        return None
    a, b, c, d = t
    n = a + b + c + d
    h = ref.quantile((a + b) / n)
    k = ref.quantile((a + c) / n)
    target = a / n
    # log P_a(rho) - log(a / n), increasing in rho.
    def g(r):
        p = ref.bivariate(h, k, r)
        return mp.log(p) - mp.log(target), ref.density(h, k, r) / p

    root = safeguarded_newton(g, max(min(pearson_start(a, b, c, d), mp.mpf("0.999")), mp.mpf("-0.999")))
    se = delta_method_se(a, b, c, d, n, root, h, k)
    se0 = mp.sqrt((a + b) * (c + d) * (a + c) * (b + d) / n) / (n * n * ref.phi(h) * ref.phi(k))
    return h, k, root, se, se0, ref.cells(h, k, root)


def delta_method_se(a, b, c, d, n, r, h, k):
    root = mp.sqrt(1 - r * r)
    u_h = ref.lower((h - r * k) / root) - mp.mpf(1) / 2
    u_k = ref.lower((k - r * h) / root) - mp.mpf(1) / 2
    v = ((a + d) * (b + c) / 4 + u_h ** 2 * (a + c) * (b + d) + u_k ** 2 * (a + b) * (c + d)
         + 2 * u_h * u_k * (a * d - b * c) + u_h * (c * d - a * b) + u_k * (b * d - a * c))
    return mp.sqrt(v) / (n * mp.sqrt(n) * ref.density(h, k, r))


def given_case(cells, convention, value, h, k):
    t = corrected(cells, convention, value)
    if t is None:
        return None
    a, b, c, d = t
    n = a + b + c + d
    h, k = mp.mpf(h), mp.mpf(k)

    def ratio(r):  # the score over phi2: decreasing in rho
        pa, pb, pc, pd = ref.cells(h, k, r)
        return a / pa - b / pb - c / pc + d / pd

    edge = mp.mpf("0.9999")
    if tuple(cells) not in EDGE_TABLES and (ratio(edge) > 0 or ratio(-edge) < 0):
        return None  # the maximum lies beyond |rho| = 0.9999

    # Newton on minus the ratio, its derivative by a central difference
    # (converges to the working precision all the same).
    eps = mp.mpf(10) ** -20
    root = safeguarded_newton(lambda r: (-ratio(r), -(ratio(r + eps) - ratio(r - eps)) / (2 * eps)),
                              max(min(pearson_start(a, b, c, d), mp.mpf("0.99")), mp.mpf("-0.99")))
    p = ref.cells(h, k, root)
    info = n * ref.density(h, k, root) ** 2 * sum(1 / x for x in p)
    se = 1 / mp.sqrt(info)
    se0 = mp.sqrt(ref.lower(h) * ref.upper(h) * ref.lower(k) * ref.upper(k) / n) / (ref.phi(h) * ref.phi(k))
    return h, k, root, se, se0, p


def corpus():
    """(kind, cells, convention, value, h, k) for every case."""
    cases = []
    named = [(30, 20, 10, 40), (6250, 957788, 0, 35962), (0, 211436, 6134, 782430),
             (5000, 40, 30, 2), (0, 10, 10, 20), (1, 2, 3, 4), (10, 0, 3, 7), (2733, 8818, 172, 0),
             (40, 10, 10, 40), (25, 25, 25, 24), (0.5, 7, 3, 9.25)]
    for t in named:
        cases.append(("margins", t, "keep", 0.5, None, None))
        if 0 in t:
            cases.append(("margins", t, "replace", 0.5, None, None))
    # Tables from the model: totals 10 to 1e9, thresholds up to the largest
    # |h| a total allows (6 at 1e9), correlations up to 0.9999.
    gen = random.Random(20261223)
    rhos = [-0.9999, -0.999, -0.99, -0.9, -0.6, -0.3, 0.05, 0.3, 0.6, 0.9, 0.99, 0.999, 0.9999]
    for e in range(1, 10):
        n = 10 ** e
        reach = min(6.0, float(-ref.quantile(mp.mpf(2) / n)))
        for rho in rhos:
            h = gen.uniform(-reach, reach)
            k = gen.uniform(-reach, reach)
            if gen.random() < 0.25:
                k = h if rho > 0 else -h
            p = ref.cells(h, k, rho)
            t = tuple(int(mp.nint(n * x)) for x in p)
            cases.append(("margins", t, "keep", 0.5, None, None))
            if 0 in t:
                cases.append(("margins", t, "replace", 0.5, None, None))
    # Given thresholds: two named tables, then model tables whose thresholds
    # are moved off the margins.
    cases.append(("given", (30, 20, 10, 40), "keep", 0.5, 0.1, -0.3))
    cases.append(("given", (0, 10, 10, 20), "replace", 0.5, -0.5, -0.6))
    for e in (2, 3, 4, 6, 9):
        n = 10 ** e
        reach = min(5.0, float(-ref.quantile(mp.mpf(20) / n)))
        for rho in (-0.95, -0.5, 0.2, 0.7, 0.98):
            h = gen.uniform(-reach, reach)
            k = gen.uniform(-reach, reach)
            t = tuple(int(mp.nint(n * x)) for x in ref.cells(h, k, rho))
            cases.append(("given", t, "keep", 0.5, round(h + 0.1, 6), round(k - 0.05, 6)))
    # Tables at the edges of the double format, after the rest so that the
    # lines above keep their places: a cell of 1e-20 beside counts of 100
    # (the terms of the variance cancel), cross products beyond the range
    # (above and below it), roots within rounding of +-1 and one within
    # 2e-11 of 1, where 1 - r^2 needs more than the rounded r (closed form
    # and Newton).
    for t in EDGE_TABLES:
        cases.append(("margins", t, "keep", 0.5, None, None))
    cases.append(("given", (12, 7, 3, 25), "keep", 0.5, -0.2, 0.4))
    cases.append(("given", (5e8, 1000, 1000, 5e8), "keep", 0.5, 0.0, 0.0))
    return cases


# Tables whose roots may lie beyond 0.9999.
EDGE_TABLES = [(100, 1e-20, 50, 3), (30e153, 20e153, 10e153, 40e153),
               (1e-170, 2e-170, 3e-170, 4e-170), (1e9, 1, 1, 1e9), (1, 1e9, 1e9, 1),
               (5e8, 1000, 1000, 5e8), (4e8, 1000, 1100, 6e8)]


def run(case):
    kind, cells, convention, value, h, k = case
    print(kind, cells, convention, file=sys.stderr, flush=True)
    got = margins_case(cells, convention, value) if kind == "margins" else \
        given_case(cells, convention, value, h, k)
    if got is None:
        return None
    h, k, root, se, se0, p = got
    if abs(root) > mp.mpf("0.9999") and tuple(cells) not in EDGE_TABLES:
        return None
    fields = [kind] + ["%r" % x if isinstance(x, float) else str(x) for x in cells] + \
        [convention, str(value)] + [mp.nstr(x, DIGITS, min_fixed=-4, max_fixed=4)
                                     for x in (h, k, root, se, se0) + tuple(p)]
    return " ".join(fields)


def main():
    cases = corpus()
    with multiprocessing.Pool(4, maxtasksperchild=8) as pool:
        pending = [pool.apply_async(run, (case,)) for case in cases]
        for case, job in zip(cases, pending):
            try:
                line = job.get(timeout=300)
            except multiprocessing.TimeoutError:
                print("left out after 5 minutes:", case, file=sys.stderr, flush=True)
                continue
            except RuntimeError:  # mpmath's Newton did not converge (903391818, 62200, ...)
                print("left out, no convergence:", case, file=sys.stderr, flush=True)
                continue
            if line is not None:
                print(line, flush=True)
        pool.terminate()


if __name__ == "__main__":
    main()
