#!/usr/bin/python3
"""Writes tests/reference/polychoric_reference.txt: reference values of the
polychoric estimate of r x c tables, computed with 50 digits and written
with 40, for tests/estimation/polychoric_test.cpp.

Rerun from the top of the tree (Debian's python3-mpmath; about half an hour on 10
processes, the number given as the argument):

    /usr/bin/python3 tests/reference/generate_polychoric_references.py 10 > tests/reference/polychoric_reference.txt

The cell probabilities are evaluated independently: as the 1-D integral
over the row's interval of phi(x) times the normal probability of the
column's interval given x, as the same integral over the column's interval
in y, and as the inclusion-exclusion of four bivariate normal orthants,
each the integral over rho of the density (Plackett's identity,
bivariate_reference.py).  At the estimate the two integrals must agree to
1e-14 relative (1e-8 for a cell without counts), and the orthants to 1e-25 relative or 1e-40 (inclusion-
exclusion cannot resolve a cell far below its corners'), or the case is
refused.

One line per case:
    kind rows cols convention value n_11 .. n_rc a_1 .. a_(rows-1) b_1 .. b_(cols-1) r se se_known se_at_zero p_value g2 fit_p
kind is "pairwise" (thresholds from the table's own margins) or "given" (the
thresholds of the line are the caller's); convention is keep (nothing added
to empty cells) or replace (every empty cell of a non-empty row and column
gets `value`).  The thresholds are those of the table as written, in its own
shape: a category that no one chose has the threshold of its neighbour
(-inf or inf at an end).  For pairwise thresholds, the estimate is that of
the table without its empty rows and columns, se the delta-method standard
error that accounts for the estimated thresholds (its derivatives in the
thresholds by central differences), se_known 1 / sqrt(expected
information), se_at_zero the same at rho = 0, p_value erfc(|r / se_at_zero|
/ sqrt 2), g2 the likelihood-ratio statistic of the table against the model
and fit_p its upper chi-square tail (rc - r - c degrees of freedom of the
estimated shape; given thresholds: rows cols - 2).
"""

import multiprocessing
import random
import sys

import mpmath as mp

import bivariate_reference as ref

DIGITS = 40
mp.mp.dps = 50
INF = mp.inf


def lower_between(lo, hi):
    """Phi(hi) - Phi(lo), from the smaller tail."""
    if lo >= hi:
        return mp.mpf(0)
    if lo > 0:
        return ref.upper(lo) - (ref.upper(hi) if hi != INF else 0)
    return (ref.lower(hi) if hi != INF else 1) - (ref.lower(lo) if lo != -INF else 0)


def rectangle(a0, a1, b0, b1, rho, crowd=True):
    """P(a0 < X < a1, b0 < Y < b1), the 1-D integral in x."""
    if a0 >= a1 or b0 >= b1:
        return mp.mpf(0)
    s = mp.sqrt(1 - rho * rho)

    def integrand(x):
        lo = (b0 - rho * x) / s if b0 != -INF else -INF
        hi = (b1 - rho * x) / s if b1 != INF else INF
        return ref.phi(x) * lower_between(lo, hi)

    points = set()
    for b in (b0, b1):
        if b not in (INF, -INF) and rho != 0:
            for t in (-12, -6, -3, -1.5, 0, 1.5, 3, 6, 12):
                points.add(b / rho + t * s / abs(rho))
    for t in (-8, -4, -2, 0, 2, 4, 8):
        points.add(mp.mpf(t))
    # Points crowding towards the finite ends, where the integrand can be
    # concentrated (a conditional probability far in a tail).
    for end, towards in ((a0, 1), (a1, -1)):
        if crowd and end not in (INF, -INF):
            for j in range(8):
                points.add(end + towards * 2 * mp.mpf(4) ** -j)
    inner = sorted(x for x in points if a0 < x < a1)
    return mp.quad(integrand, [a0] + inner + [a1])


def orthant_lower(x, y, rho):
    """P(X < x, Y < y) by Plackett's integral, infinite arguments allowed."""
    if x == -INF or y == -INF:
        return mp.mpf(0)
    if x == INF and y == INF:
        return mp.mpf(1)
    if x == INF:
        return ref.lower(y)
    if y == INF:
        return ref.lower(x)
    return ref.bivariate(x, y, rho)


def density(x, y, rho):
    if x in (INF, -INF) or y in (INF, -INF):
        return mp.mpf(0)
    return ref.density(x, y, rho)


def density_slope(x, y, rho):
    """d/drho of the density."""
    if x in (INF, -INF) or y in (INF, -INF):
        return mp.mpf(0)
    s = 1 - rho * rho
    q = x * x - 2 * rho * x * y + y * y
    return ref.density(x, y, rho) * ((rho + x * y) / s - rho * q / (s * s))


def bounds(thresholds):
    return [-INF] + list(thresholds) + [INF]


class model:
    """The cells of a table with row bounds A and column bounds B."""

    def __init__(self, A, B):
        self.A, self.B = A, B
        self.r, self.c = len(A) - 1, len(B) - 1

    def cells(self, rho):
        return [[rectangle(self.A[i], self.A[i + 1], self.B[j], self.B[j + 1], rho)
                 for j in range(self.c)] for i in range(self.r)]

    def cells_in_y(self, rho):
        return [[rectangle(self.B[j], self.B[j + 1], self.A[i], self.A[i + 1], rho)
                 for j in range(self.c)] for i in range(self.r)]

    def cells_by_orthants(self, rho):
        F = [[orthant_lower(x, y, rho) for y in self.B] for x in self.A]
        return [[F[i + 1][j + 1] - F[i][j + 1] - F[i + 1][j] + F[i][j]
                 for j in range(self.c)] for i in range(self.r)]

    def slopes(self, rho, f=density):
        D = [[f(x, y, rho) for y in self.B] for x in self.A]
        return [[D[i + 1][j + 1] - D[i][j + 1] - D[i + 1][j] + D[i][j]
                 for j in range(self.c)] for i in range(self.r)]


def score_parts(m, n, rho):
    p = m.cells(rho)
    d1 = m.slopes(rho)
    d2 = m.slopes(rho, density_slope)
    s = h = mp.mpf(0)
    for i in range(m.r):
        for j in range(m.c):
            if n[i][j] > 0:
                s += n[i][j] * d1[i][j] / p[i][j]
                h += n[i][j] * (d2[i][j] / p[i][j] - (d1[i][j] / p[i][j]) ** 2)
    return s, h


def maximise(m, n, start, tolerance=mp.mpf(10) ** -22):
    """The maximum of the likelihood in rho: Newton in a bracket, until a
    step is below `tolerance` (1 - |rho|)."""
    lo, hi = mp.mpf(-1), mp.mpf(1)
    x = start
    for _ in range(300):
        s, h = score_parts(m, n, x)
        if s > 0:
            lo = x
        else:
            hi = x
        nxt = x - s / h if h < 0 else (lo + hi) / 2
        newton = h < 0 and lo < nxt < hi
        if not newton:
            nxt = (lo + hi) / 2
        if (newton and abs(nxt - x) < tolerance * (1 - abs(x))) or hi - lo < tolerance ** 2:
            return nxt
        x = nxt
    raise RuntimeError("no convergence")


def score_at(m, p, rho):
    """The score per observation, sum p_ij pi'_ij / pi_ij, at proportions p."""
    cells = m.cells(rho)
    d1 = m.slopes(rho)
    return sum(p[i][j] * d1[i][j] / cells[i][j]
               for i in range(m.r) for j in range(m.c) if p[i][j] > 0)


def delta_se(m, p, rho, total):
    """The two-step estimate's standard error: rho(p) defined by the score
    equation with the thresholds the quantiles of p's cumulative margins;
    its gradient in p by the implicit function theorem, the partial
    derivatives of the score by central differences."""
    eps = mp.mpf(10) ** -15

    def shifted(rows, index, delta):
        A, B = list(m.A), list(m.B)
        (A if rows else B)[index] += delta
        return model(A, B)

    dS_drho = (score_at(m, p, rho + eps) - score_at(m, p, rho - eps)) / (2 * eps)
    dS_da = [(score_at(shifted(True, i, eps), p, rho) - score_at(shifted(True, i, -eps), p, rho)) / (2 * eps)
             for i in range(1, m.r)]
    dS_db = [(score_at(shifted(False, j, eps), p, rho) - score_at(shifted(False, j, -eps), p, rho)) / (2 * eps)
             for j in range(1, m.c)]
    cells = m.cells(rho)
    d1 = m.slopes(rho)
    g = {}
    for k in range(m.r):
        for l in range(m.c):
            if p[k][l] == 0:
                continue
            v = d1[k][l] / cells[k][l]
            # a_i = Phi^-1(sum of the rows up to i): d a_i / d p_kl = 1 / phi(a_i) for k <= i.
            v += sum(dS_da[i - 1] / ref.phi(m.A[i]) for i in range(1, m.r) if k <= i - 1)
            v += sum(dS_db[j - 1] / ref.phi(m.B[j]) for j in range(1, m.c) if l <= j - 1)
            g[(k, l)] = -v / dS_drho
    mean = sum(p[k][l] * g[(k, l)] for (k, l) in g)
    var = sum(p[k][l] * (g[(k, l)] - mean) ** 2 for (k, l) in g) / total
    return mp.sqrt(var)


def quantile_of(below, above, total):
    if below == 0:
        return -INF
    if above == 0:
        return INF
    return ref.quantile(below / total) if below <= above else -ref.quantile(above / total)


def cumulative_thresholds(sums):
    total = sum(sums)
    return [quantile_of(sum(sums[:i + 1]), sum(sums[i + 1:]), total) for i in range(len(sums) - 1)]


def monotone(n):
    """Every positive count on one increasing or one decreasing path."""
    cells = [(i, j) for i in range(len(n)) for j in range(len(n[0])) if n[i][j] > 0]
    up = all(not (i < i2 and j > j2) for (i, j) in cells for (i2, j2) in cells)
    down = all(not (i < i2 and j < j2) for (i, j) in cells for (i2, j2) in cells)
    return up or down


def pearson_of_scores(n, A, B):
    """The correlation of the normal scores of the categories, a start."""
    total = sum(map(sum, n))

    def scores(T):
        out = []
        for i in range(len(T) - 1):
            w = lower_between(T[i], T[i + 1])
            out.append((ref.phi(T[i]) - ref.phi(T[i + 1])) / w if w > 0 else mp.mpf(0))
        return out
    x, y = scores(A), scores(B)
    mx = sum(n[i][j] * x[i] for i in range(len(x)) for j in range(len(y))) / total
    my = sum(n[i][j] * y[j] for i in range(len(x)) for j in range(len(y))) / total
    sxy = sum(n[i][j] * (x[i] - mx) * (y[j] - my) for i in range(len(x)) for j in range(len(y)))
    sxx = sum(n[i][j] * (x[i] - mx) ** 2 for i in range(len(x)) for j in range(len(y)))
    syy = sum(n[i][j] * (y[j] - my) ** 2 for i in range(len(x)) for j in range(len(y)))
    r = sxy / mp.sqrt(sxx * syy)
    return max(min(r, mp.mpf("0.99")), mp.mpf("-0.99"))


def solve(case):
    kind, rows, cols, convention, value, counts, given = case
    n = [[mp.mpf(counts[i * cols + j]) for j in range(cols)] for i in range(rows)]
    keep_rows = [i for i in range(rows) if sum(n[i]) > 0]
    keep_cols = [j for j in range(cols) if sum(n[i][j] for i in range(rows)) > 0]
    if kind == "pairwise":
        t = [[n[i][j] for j in keep_cols] for i in keep_rows]
    else:
        t = [row[:] for row in n]
    if convention == "replace":
        for i in range(len(t)):
            for j in range(len(t[0])):
                if t[i][j] == 0 and (kind == "pairwise" or (i in keep_rows and j in keep_cols)):
                    t[i][j] = mp.mpf(value)
    total = sum(map(sum, t))
    r, c = len(t), len(t[0])
    if kind == "pairwise":
        A = bounds(cumulative_thresholds([sum(row) for row in t]))
        B = bounds(cumulative_thresholds([sum(t[i][j] for i in range(r)) for j in range(c)]))
        # The thresholds of the table as written: those of the sums up to
        # each category (an empty category repeats its neighbour's).
        full_rows = [sum(row) for row in (n if convention == "keep" else expand(t, keep_rows, keep_cols, rows, cols))]
        full_cols = [sum(row[j] for row in (n if convention == "keep" else expand(t, keep_rows, keep_cols, rows, cols)))
                     for j in range(cols)]
        shown_a = cumulative_thresholds(full_rows)
        shown_b = cumulative_thresholds(full_cols)
    else:
        A = bounds([mp.mpf(x) for x in given[0]])
        B = bounds([mp.mpf(x) for x in given[1]])
        shown_a, shown_b = [mp.mpf(x) for x in given[0]], [mp.mpf(x) for x in given[1]]
    if r < 2 or c < 2 or (kind == "pairwise" and r == 2 and c == 2) or monotone(t):
        return None
    m = model(A, B)
    # Near the maximum at 20 digits, then to the working precision.
    with mp.workdps(20):
        near = maximise(m, t, pearson_of_scores(t, A, B), mp.mpf(10) ** -8)
    rho = maximise(m, t, +near)
    cells = m.cells(rho)
    check = m.cells_by_orthants(rho)
    in_y = m.cells_in_y(rho)
    for i in range(r):
        for j in range(c):
            if abs(cells[i][j] - check[i][j]) > mp.mpf(10) ** -25 * cells[i][j] + mp.mpf(10) ** -40:
                raise RuntimeError("the two evaluations disagree: %s %s" % (cells[i][j], check[i][j]))
            # A cell without counts enters only the information, where one
            # far below 1e-30 weighs nothing.
            agree = mp.mpf(10) ** (-14 if t[i][j] > 0 else -8)
            if abs(cells[i][j] - in_y[i][j]) > agree * cells[i][j]:
                raise RuntimeError("the integrals in x and y disagree: %s %s" % (cells[i][j], in_y[i][j]))
    d1 = m.slopes(rho)
    info = total * sum(d1[i][j] ** 2 / cells[i][j] for i in range(r) for j in range(c) if cells[i][j] > 0)
    se_known = 1 / mp.sqrt(info)
    p = [[t[i][j] / total for j in range(c)] for i in range(r)]
    se = delta_se(m, p, rho, total) if kind == "pairwise" else se_known
    c0 = m.cells(mp.mpf(0))
    d0 = m.slopes(mp.mpf(0))
    se0 = 1 / mp.sqrt(total * sum(d0[i][j] ** 2 / c0[i][j] for i in range(r) for j in range(c) if c0[i][j] > 0))
    p_value = mp.erfc(abs(rho / se0) / mp.sqrt(2))
    g2 = 2 * sum(t[i][j] * mp.log(t[i][j] / (total * cells[i][j]))
                 for i in range(r) for j in range(c) if t[i][j] > 0)
    g2 = max(g2, mp.mpf(0))  # an independent table fits exactly: 0 up to rounding
    df = r * c - r - c if kind == "pairwise" else rows * cols - 2
    fit_p = mp.gammainc(mp.mpf(df) / 2, g2 / 2, regularized=True)
    return shown_a, shown_b, [rho, se, se_known, se0, p_value, g2, fit_p]


def expand(t, keep_rows, keep_cols, rows, cols):
    """The replaced table back in the shape as written."""
    out = [[mp.mpf(0)] * cols for _ in range(rows)]
    for a, i in enumerate(keep_rows):
        for b, j in enumerate(keep_cols):
            out[i][j] = t[a][b]
    return out


def number(x):
    if x == INF:
        return "inf"
    if x == -INF:
        return "-inf"
    return mp.nstr(x, DIGITS, min_fixed=-4, max_fixed=4)


def run(case):
    kind, rows, cols, convention, value, counts, given = case
    print(kind, rows, cols, counts, file=sys.stderr, flush=True)
    got = solve(case)
    if got is None:
        return None
    a, b, values = got
    if abs(values[0]) > mp.mpf("0.9995"):
        return None
    fields = [kind, str(rows), str(cols), convention, str(value)] + [str(x) for x in counts]
    fields += [repr(float(x)) if kind == "given" else number(x) for x in a + b]
    fields += [number(x) for x in values]
    return " ".join(fields)


# ---------------------------------------------------------------- the corpus

def model_probabilities(a, b, rho):
    """Cell probabilities in double precision for drawing tables."""
    with mp.workdps(15):
        A, B = bounds([mp.mpf(x) for x in a]), bounds([mp.mpf(x) for x in b])
        return [float(rectangle(A[i], A[i + 1], B[j], B[j + 1], mp.mpf(rho), crowd=False))
                for i in range(len(A) - 1) for j in range(len(B) - 1)]


def draw(gen, probabilities, total):
    """Counts of `total` observations: multinomial below 1e5, a normal
    approximation of each cell above."""
    if total <= 100000:
        counts = [0] * len(probabilities)
        for i in gen.choices(range(len(probabilities)), weights=probabilities, k=total):
            counts[i] += 1
        return counts
    return [max(0, int(round(total * p + gen.gauss(0, 1) * (total * p) ** 0.5))) for p in probabilities]


def spaced(gen, k, skew):
    """k - 1 increasing thresholds: quantiles of a spread of categories,
    moved by `skew`."""
    cuts = sorted(gen.uniform(-1.6, 1.6) for _ in range(k - 1))
    while any(y - x < 0.15 for x, y in zip(cuts, cuts[1:])):
        cuts = sorted(gen.uniform(-1.6, 1.6) for _ in range(k - 1))
    return [x + skew for x in cuts]


def corpus():
    gen = random.Random(20261225)
    cases = []
    # Named: a strong correlation with single counts far out along one item,
    # whose cells cancel as differences of orthants.
    cases.append(("pairwise", 3, 5, "keep", 0.5, [5000, 300, 2, 0, 0, 120, 900, 40, 3, 1, 0, 10, 400, 600, 30], None))
    shapes = [(2, 3), (3, 2), (3, 3), (2, 5), (3, 4), (4, 3), (4, 4), (4, 5), (5, 5), (5, 3),
              (6, 6), (7, 7), (7, 4), (3, 7), (6, 2), (5, 7)]
    totals = [20, 50, 100, 300, 1000, 10000, 100000, 1000000, 100000000]
    rhos = [-0.999, -0.99, -0.95, -0.8, -0.5, -0.2, 0.0, 0.1, 0.3, 0.5, 0.7, 0.9, 0.97, 0.99, 0.999]
    # Tables drawn from the model, every shape with several totals and correlations.
    for index in range(66):
        r, c = shapes[index % len(shapes)]
        total = totals[(index * 5) % len(totals)]
        rho = rhos[(index * 7) % len(rhos)]
        skew = gen.choice([0.0, 0.0, 0.5, -0.8, 1.2])
        a, b = spaced(gen, r, skew), spaced(gen, c, -skew / 2)
        counts = draw(gen, model_probabilities(a, b, rho), total)
        cases.append(("pairwise", r, c, "keep", 0.5, counts, None))
        if 0 in counts and index % 3 == 0:
            cases.append(("pairwise", r, c, "replace", 0.5, counts, None))
    # Independent tables: the outer product of two margins, whose estimate is 0.
    for r, c, total in [(3, 3, 90), (4, 5, 1000), (2, 6, 600), (7, 7, 49 * 49), (5, 3, 10 ** 6)]:
        rows = [gen.randint(1, 9) for _ in range(r)]
        cols = [gen.randint(1, 9) for _ in range(c)]
        scale = total / (sum(rows) * sum(cols))
        cases.append(("pairwise", r, c, "keep", 0.5,
                      [rows[i] * cols[j] * scale if scale != int(scale) else rows[i] * cols[j] * int(scale)
                       for i in range(r) for j in range(c)], None))
    # Sparse tables: few observations over many cells.
    for r, c, total, rho in [(5, 5, 20, 0.5), (4, 6, 25, -0.3), (7, 7, 40, 0.8), (6, 4, 20, 0.0),
                             (5, 5, 30, 0.9), (3, 7, 20, -0.6)]:
        a, b = spaced(gen, r, 0.0), spaced(gen, c, 0.0)
        counts = draw(gen, model_probabilities(a, b, rho), total)
        cases.append(("pairwise", r, c, "keep", 0.5, counts, None))
        cases.append(("pairwise", r, c, "replace", 0.5, counts, None))
    # Empty rows and columns: inside and at the ends.
    for r, c, total, rho, empty_row, empty_col in [(4, 4, 500, 0.4, 1, None), (5, 4, 1000, -0.6, 0, 3),
                                                   (4, 6, 2000, 0.8, 3, 2), (6, 5, 300, 0.2, None, 0),
                                                   (5, 5, 10 ** 5, 0.95, 2, 2), (3, 5, 200, 0.3, 1, None)]:
        a, b = spaced(gen, r, 0.0), spaced(gen, c, 0.0)
        counts = draw(gen, model_probabilities(a, b, rho), total)
        for i in range(r):
            for j in range(c):
                if i == empty_row or j == empty_col:
                    counts[i * c + j] = 0
        cases.append(("pairwise", r, c, "keep", 0.5, counts, None))
    # Given thresholds, off the table's margins.
    for r, c, total, rho in [(3, 3, 200, 0.4), (4, 5, 5000, -0.7), (5, 5, 10 ** 6, 0.9), (2, 4, 100, 0.2),
                             (6, 6, 10 ** 4, 0.6), (3, 6, 500, -0.95), (7, 3, 10 ** 8, 0.3),
                             (4, 4, 60, 0.0)]:
        a, b = spaced(gen, r, 0.2), spaced(gen, c, -0.1)
        counts = draw(gen, model_probabilities(a, b, rho), total)
        given = ([round(x + gen.uniform(-0.1, 0.1), 6) for x in a],
                 [round(x + gen.uniform(-0.1, 0.1), 6) for x in b])
        cases.append(("given", r, c, "keep", 0.5, counts, given))
        if 0 in counts:
            cases.append(("given", r, c, "replace", 0.5, counts, given))
    # Strong correlation with half units in the empty cells: a long step
    # from the start lands where every derivative in rho underflows.
    cases.append(("pairwise", 2, 5, "replace", 0.5, [90, 498, 0, 0, 0, 0, 788, 60, 151, 3], None))
    # Near -0.95, where the far orthants of the corners below -0.925 decide
    # the estimate's last digits (Genz's integral from -1 moved it by 7e-9).
    cases.append(("pairwise", 4, 4, "replace", 0.5,
                  [0, 2, 425, 41, 51, 250, 119, 0, 646, 41, 0, 0, 21, 0, 0, 0], None))
    return cases


def main():
    cases = corpus()
    print(__doc__.split("\n")[0].replace("Writes ", "# Written by generate_polychoric_references.py: "))
    with multiprocessing.Pool(int(sys.argv[1]) if len(sys.argv) > 1 else 6, maxtasksperchild=4) as pool:
        pending = [pool.apply_async(run, (case,)) for case in cases]
        for case, job in zip(cases, pending):
            try:
                line = job.get(timeout=1800)
            except multiprocessing.TimeoutError:
                print("left out after 30 minutes:", case, file=sys.stderr, flush=True)
                continue
            except RuntimeError as e:
                print("left out:", case, e, file=sys.stderr, flush=True)
                continue
            if line is not None:
                print(line, flush=True)
        pool.terminate()


if __name__ == "__main__":
    main()
