#!/usr/bin/python3
"""Writes tests/reference/polychoric_interval_reference.txt: 40-digit
profile-likelihood bounds of the polychoric correlation of r x c tables,
for tests/estimation/polychoric_interval_test.cpp.

Rerun from the top of the tree (Debian's python3-mpmath; about ten minutes
on 3 processes, the number given as the argument):

    /usr/bin/python3 tests/reference/generate_polychoric_interval_references.py 3 > tests/reference/polychoric_interval_reference.txt

One line per case:
    kind level rows cols n_11 .. n_rc [a_1 .. a_(rows-1) b_1 .. b_(cols-1)] lower upper
kind is "pairwise" (the thresholds fitted again at every rho, no
thresholds on the line) or "given" (the line's thresholds held fixed).
lower and upper are the ends of
    { rho : G2(rho) <= z^2 },  z = Phi^-1((1 + level) / 2),
    G2(rho) = 2 (max l - max over the free thresholds of l(a, b; rho)),
    l = sum_ij n_ij log pi_ij(a, b; rho),
for the table as given (nothing added to an empty cell; for pairwise
thresholds without its empty rows and columns, which leave l unchanged);
-1 or +1 where G2 stays below z^2 up to that end.  max l is, pairwise, the
maximum over rho and every threshold, and with given thresholds the
maximum over rho in [-1, 1].

The mathematics is written afresh here, at 50 digits.  A cell is the
inclusion-exclusion of the bivariate normal distribution F(x, y; rho) at
its four corners (F from Plackett's integral, bivariate_reference.py), and
its derivatives the same sums of F's:
    F_x = phi(x) Phi((y - rho x) / s),  F_rho = phi2(x, y),  F_xy = phi2,
    F_xx = -x F_x - rho phi2,  F_x,rho = -phi2 (x - rho y) / s^2,
    F_rho,rho = phi2 ((rho + x y) / s^2 - rho Q / s^4),
s^2 = 1 - rho^2, Q = x^2 - 2 rho x y + y^2 (y likewise).  The fits are
Newton's method with this Hessian (the expected information where it is
not negative definite), steps halved while l would fall or the thresholds
leave their order; each bound is Newton's method on G2 - z^2 (its slope by
the envelope theorem) kept in a bracket.  A table whose counts lie on one
monotone path is fitted best at rho = +-1 (the saturated table).
"""

import multiprocessing
import sys

import mpmath as mp

import bivariate_reference as ref

DIGITS = 40
TOL = mp.mpf(10) ** -32
INF = mp.inf


class corner:
    """F(x, y; rho) and its first and second derivatives in (x, y, rho),
    x and y possibly infinite; keys 'x', 'y', 'r', 'xx', 'xy', ... ."""

    def __init__(self, x, y, rho):
        d = {}
        finite_x, finite_y = x not in (INF, -INF), y not in (INF, -INF)
        s2 = 1 - rho * rho
        s = mp.sqrt(s2)
        if x == -INF or y == -INF:
            d['F'] = mp.mpf(0)
        elif x == INF and y == INF:
            d['F'] = mp.mpf(1)
        elif x == INF:
            d['F'] = ref.lower(y)
            d['y'] = ref.phi(y)
            d['yy'] = -y * ref.phi(y)
        elif y == INF:
            d['F'] = ref.lower(x)
            d['x'] = ref.phi(x)
            d['xx'] = -x * ref.phi(x)
        else:
            f2 = ref.density(x, y, rho)
            q = x * x - 2 * rho * x * y + y * y
            d['F'] = ref.bivariate(x, y, rho)
            d['x'] = ref.phi(x) * ref.lower((y - rho * x) / s)
            d['y'] = ref.phi(y) * ref.lower((x - rho * y) / s)
            d['r'] = f2
            d['xx'] = -x * d['x'] - rho * f2
            d['yy'] = -y * d['y'] - rho * f2
            d['xy'] = f2
            d['xr'] = -f2 * (x - rho * y) / s2
            d['yr'] = -f2 * (y - rho * x) / s2
            d['rr'] = f2 * ((rho + x * y) / s2 - rho * q / (s2 * s2))
        self.d = d
        del finite_x, finite_y

    def get(self, key):
        return self.d.get(key, mp.mpf(0))


class problem:
    """l and its derivatives in theta = (rho, a_1 .. a_(r-1), b_1 .. b_(c-1))."""

    def __init__(self, n):
        self.n = [[mp.mpf(x) for x in row] for row in n]
        self.r, self.c = len(n), len(n[0])
        self.total = sum(map(sum, self.n))
        self.dim = 1 + (self.r - 1) + (self.c - 1)

    def bounds(self, theta):
        A = [-INF] + list(theta[1:self.r]) + [INF]
        B = [-INF] + list(theta[self.r:]) + [INF]
        return A, B

    def ordered(self, theta):
        A, B = self.bounds(theta)
        return abs(theta[0]) < 1 and all(A[i] < A[i + 1] for i in range(self.r)) and \
            all(B[j] < B[j + 1] for j in range(self.c))

    def cells(self, theta, second=True):
        """Each cell's probability, gradient and (if asked) Hessian in theta."""
        rho = theta[0]
        A, B = self.bounds(theta)
        F = [[corner(x, y, rho) for y in B] for x in A]
        out = []
        for i in range(self.r):
            row = []
            for j in range(self.c):
                p = mp.mpf(0)
                g = [mp.mpf(0)] * self.dim
                H = [[mp.mpf(0)] * self.dim for _ in range(self.dim)]
                for (ci, cj, sign) in ((i + 1, j + 1, 1), (i, j + 1, -1), (i + 1, j, -1), (i, j, 1)):
                    f = F[ci][cj]
                    p += sign * f.get('F')
                    # The parameters of this corner: rho, a_ci, b_cj (if inner).
                    names = [('r', 0)]
                    if 0 < ci < self.r:
                        names.append(('x', ci))
                    if 0 < cj < self.c:
                        names.append(('y', self.r - 1 + cj))
                    for (u, iu) in names:
                        g[iu] += sign * f.get(u)
                        if second:
                            for (v, iv) in names:
                                key = ''.join(sorted(u + v, key='xyr'.index))
                                H[iu][iv] += sign * f.get(key)
                row.append((p, g, H))
            out.append(row)
        return out

    def loglik(self, theta):
        if not self.ordered(theta):
            return -INF
        total = mp.mpf(0)
        for i, row in enumerate(self.cells(theta, second=False)):
            for j, (p, _, _) in enumerate(row):
                if self.n[i][j]:
                    if p <= 0:
                        return -INF
                    total += self.n[i][j] * mp.log(p)
        return total

    def derivatives(self, theta):
        """l, its gradient and Hessian, and minus the expected information."""
        grad = [mp.mpf(0)] * self.dim
        H = [[mp.mpf(0)] * self.dim for _ in range(self.dim)]
        info = [[mp.mpf(0)] * self.dim for _ in range(self.dim)]
        l = mp.mpf(0)
        for i, row in enumerate(self.cells(theta)):
            for j, (p, g, h) in enumerate(row):
                n = self.n[i][j]
                if p <= 0:
                    # A cell without probability (near rho = +-1): l is
                    # -infinity if it is counted, and it adds nothing otherwise.
                    if n:
                        raise ArithmeticError("a counted cell without probability")
                    continue
                if n:
                    l += n * mp.log(p)
                for u in range(self.dim):
                    if n:
                        grad[u] += n * g[u] / p
                    for v in range(self.dim):
                        if n:
                            H[u][v] += n * (h[u][v] / p - g[u] * g[v] / (p * p))
                        info[u][v] -= self.total * g[u] * g[v] / p
        return l, grad, H, info

    def fit(self, theta, free):
        """The maximum of l over the parameters `free` (indices), from theta."""
        theta = list(theta)
        for _ in range(200):
            l, grad, H, info = self.derivatives(theta)
            g = mp.matrix([grad[u] for u in free])
            step = None
            for M in (H, info):
                m = mp.matrix([[-M[u][v] for v in free] for u in free])
                try:
                    mp.cholesky(m)
                except ValueError:
                    continue
                step = mp.lu_solve(m, g)
                break
            if step is None:
                raise ArithmeticError("no definite matrix")
            size = max(abs(x) for x in step)
            t = mp.mpf(1)
            while True:
                trial = list(theta)
                for k, u in enumerate(free):
                    trial[u] += t * step[k]
                # In the quadratic region the step is Newton's, taken
                # without the cost of another likelihood.
                if size * t < mp.mpf("1e-6") and self.ordered(trial):
                    break
                if self.loglik(trial) >= l:
                    break
                t /= 2
                if t < mp.mpf(10) ** -30:
                    raise ArithmeticError("no ascent")
            theta = trial
            if size < TOL:
                return theta
        raise ArithmeticError("the fit did not settle")


def end_cells(A, B, end):
    """The cells at rho = +1 (X = Y) or -1 (X = -Y)."""
    out = []
    for i in range(len(A) - 1):
        row = []
        for j in range(len(B) - 1):
            lo, hi = (B[j], B[j + 1]) if end > 0 else (-B[j + 1], -B[j])
            x0, x1 = max(A[i], lo), min(A[i + 1], hi)
            if x0 >= x1:
                row.append(mp.mpf(0))
            elif x0 > 0:
                row.append(ref.upper(x0) - (ref.upper(x1) if x1 != INF else 0))
            else:
                row.append((ref.lower(x1) if x1 != INF else 1) - (ref.lower(x0) if x0 != -INF else 0))
        out.append(row)
    return out


def loglik_of(n, p):
    total = mp.mpf(0)
    for nr, pr in zip(n, p):
        for x, q in zip(nr, pr):
            if x:
                if q <= 0:
                    return -INF
                total += x * mp.log(q)
    return total


def monotone(n):
    """+1 (-1) when every positive count lies on one increasing (decreasing) path."""
    cells = [(i, j) for i in range(len(n)) for j in range(len(n[0])) if n[i][j] > 0]
    if all(not (i < i2 and j > j2) for (i, j) in cells for (i2, j2) in cells):
        return 1
    if all(not (i < i2 and j < j2) for (i, j) in cells for (i2, j2) in cells):
        return -1
    return 0


def quantiles(sums):
    total = sum(sums)
    out = []
    for i in range(len(sums) - 1):
        below = sum(sums[:i + 1])
        out.append(ref.quantile(below / total) if below <= total / 2 else -ref.quantile((total - below) / total))
    return out


class profile:
    def __init__(self, n, given):
        self.pr = problem(n)
        self.given = given
        r, c = self.pr.r, self.pr.c
        if given is None:
            start = [mp.mpf(0)] + quantiles([sum(row) for row in self.pr.n]) + \
                quantiles([sum(self.pr.n[i][j] for i in range(r)) for j in range(c)])
        else:
            start = [mp.mpf(0)] + [mp.mpf(x) for x in given]
        self.theta0 = start

    def maximum(self):
        """rho at the maximum of l, and max l."""
        pr = self.pr
        direction = monotone(pr.n)
        if self.given is None:
            if direction != 0:
                best = sum(x * mp.log(x / pr.total) for row in pr.n for x in row if x)
                return mp.mpf(direction), best
            # The joint maximum from the thresholds' quantiles at the rho
            # that maximises l with them fixed.
            theta = pr.fit(self.theta0, [0])
            theta = pr.fit(theta, list(range(pr.dim)))
            self.theta0 = theta
            return theta[0], pr.loglik(theta)
        A, B = pr.bounds(self.theta0)
        for end in (1, -1):
            le = loglik_of(pr.n, end_cells(A, B, end))
            if le > -INF:
                # l is finite at this end: the maximum is there if the
                # score keeps its sign up to it.
                near = list(self.theta0)
                near[0] = mp.mpf(end) * (1 - mp.mpf("1e-12"))
                _, grad, _, _ = pr.derivatives(near)
                if grad[0] * end > 0:
                    return mp.mpf(end), le
        theta = pr.fit(self.theta0, [0])
        return theta[0], pr.loglik(theta)

    def g2(self, rho):
        pr = self.pr
        theta = list(self.theta)
        theta[0] = rho
        if self.given is None:
            theta = pr.fit(theta, list(range(1, pr.dim)))
            self.theta = theta
        l, grad, _, _ = pr.derivatives(theta)
        return 2 * (self.best - l), -2 * grad[0]

    def end_value(self, end):
        pr = self.pr
        if self.given is None:
            return 0 if monotone(pr.n) == end else INF
        A, B = pr.bounds(self.theta0)
        return 2 * (self.best - loglik_of(pr.n, end_cells(A, B, end)))

    def bound(self, inside, end, q):
        if self.end_value(end) <= q:
            return end
        self.theta = list(self.theta0)
        lo, hi = inside, end
        rho = inside + (end - inside) / 4
        for _ in range(300):
            value, slope = self.g2(rho)
            f = value - q
            if f < 0:
                lo = rho
            else:
                hi = rho
            nxt = rho - f / slope
            if not (min(lo, hi) < nxt < max(lo, hi)):
                nxt = (lo + hi) / 2
            if abs(nxt - rho) < TOL * (1 - abs(rho)):
                return nxt
            rho = nxt
        raise ArithmeticError("a bound did not settle")


def reduced(n):
    """The table without its empty rows and columns."""
    rows = [row for row in n if any(row)]
    keep = [j for j in range(len(n[0])) if any(row[j] for row in rows)]
    return [[row[j] for j in keep] for row in rows]


def bounds(case):
    kind, level, n, given = case
    mp.mp.dps = 50
    try:
        pf = profile(reduced(n) if given is None else n, given)
        rho_hat, pf.best = pf.maximum()
        z = -ref.quantile((1 - mp.mpf(level)) / 2)
        q = z * z
        lower = pf.bound(rho_hat, -1, q) if rho_hat > -1 else mp.mpf(-1)
        upper = pf.bound(rho_hat, 1, q) if rho_hat < 1 else mp.mpf(1)
    except (ArithmeticError, ZeroDivisionError, ValueError) as e:
        sys.stderr.write(f"left out {kind} {n} {given}: {e}\n")
        return None
    fields = [kind, level, str(len(n)), str(len(n[0]))] + [str(x) for row in n for x in row]
    if given is not None:
        fields += [str(x) for x in given]
    fields += [mp.nstr(mp.mpf(lower), DIGITS), mp.nstr(mp.mpf(upper), DIGITS)]
    return " ".join(fields)


PAIRWISE = [
    ("0.95", [[20, 10, 5], [10, 30, 10], [5, 10, 20]]),
    ("0.90", [[20, 10, 5], [10, 30, 10], [5, 10, 20]]),
    ("0.99", [[20, 10, 5], [10, 30, 10], [5, 10, 20]]),
    # Empty cells on the diagonal: a negative association.
    ("0.95", [[0, 5, 3], [4, 0, 6], [7, 2, 0]]),
    # Sparse, with empty cells off the diagonal.
    ("0.95", [[10, 5, 0, 0], [3, 8, 2, 0], [0, 1, 9, 4], [0, 0, 2, 12]]),
    ("0.95", [[2, 1, 0, 0, 0], [1, 3, 2, 0, 0], [0, 2, 5, 3, 1], [0, 0, 2, 4, 2], [0, 0, 1, 2, 3]]),
    # Many counts.
    ("0.95", [[200, 100, 50], [100, 300, 120], [40, 110, 210]]),
    ("0.95", [[21000, 9100, 2300], [8800, 30500, 10200], [2050, 10900, 19700]]),
    # On a monotone path: fitted best at +1.
    ("0.95", [[10, 5, 0], [0, 8, 2], [0, 0, 9]]),
    # Near one: a single count off the path.
    ("0.95", [[12, 3, 0, 0], [0, 9, 4, 0], [1, 0, 8, 2], [0, 0, 0, 11]]),
    # An empty row, dropped; an uneven shape.
    ("0.95", [[5, 3, 1], [0, 0, 0], [2, 6, 3], [1, 2, 7]]),
    ("0.95", [[6, 4, 2, 1, 0], [2, 5, 6, 3, 1], [0, 1, 3, 6, 9]]),
    # A table that reduces to 2 x 2 (an empty row and column).
    ("0.95", [[30, 0, 20], [0, 0, 0], [10, 0, 40]]),
    # A strong negative association, a skewed margin.
    ("0.95", [[1, 2, 5, 14], [2, 6, 9, 4], [8, 11, 3, 1], [15, 2, 1, 0]]),
    # Near independence, fractional counts.
    ("0.95", [[8.5, 7, 6.25], [9, 10.5, 8], [7, 6.75, 9]]),
    # A rare category.
    ("0.95", [[40, 22, 9], [18, 35, 21], [0, 1, 2]]),
    ("0.80", [[3, 1, 0], [1, 2, 1], [0, 1, 4]]),
]
GIVEN = [
    ("0.95", [[20, 10, 5], [10, 30, 10], [5, 10, 20]], ["-0.5", "0.4", "-0.3", "0.6"]),
    ("0.95", [[5, 3, 1], [0, 0, 0], [2, 6, 3], [1, 2, 7]], ["-0.6", "-0.4", "0.3", "-0.2", "0.5"]),
    ("0.95", [[10, 5, 0], [0, 8, 2], [0, 0, 9]], ["-0.4", "0.5", "-0.7", "0.45"]),
    ("0.90", [[2, 1, 0, 0, 0], [1, 3, 2, 0, 0], [0, 2, 5, 3, 1], [0, 0, 2, 4, 2], [0, 0, 1, 2, 3]],
     ["-1.2", "-0.4", "0.3", "1.0", "-1.1", "-0.5", "0.4", "1.2"]),
]


def main():
    processes = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    cases = [("pairwise", level, n, None) for level, n in PAIRWISE]
    cases += [("given", level, n, given) for level, n, given in GIVEN]
    print("# kind level rows cols n_11 .. n_rc [a_1 .. b_(c-1)] lower upper "
          "(generate_polychoric_interval_references.py)", flush=True)
    with multiprocessing.Pool(processes) as pool:
        for line in pool.imap(bounds, cases):
            if line is not None:
                print(line, flush=True)


if __name__ == "__main__":
    main()
