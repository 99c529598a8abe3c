#!/usr/bin/python3
"""Writes tests/reference/interval_reference.txt: 40-digit profile-likelihood
bounds of the tetrachoric correlation, for tests/estimation/profile_interval_test.cpp.

Rerun from the top of the tree (Debian's python3-mpmath; a few minutes on
4 processes):

    /usr/bin/python3 tests/reference/generate_interval_references.py > tests/reference/interval_reference.txt

One line per case:
    kind level a b c d h k lower upper
kind is "margins" (the thresholds fitted again at every rho; h and k are
then "-") or "given" (h and k held fixed).  lower and upper are the ends of
    { rho : G2(rho) <= z^2 },  z = Phi^-1((1 + level) / 2),
    G2(rho) = 2 (max l - max over the free thresholds of l(h, k; rho)),
    l = sum over the four cells of n_i log P_i(h, k; rho),
for the table as given (no correction of an empty cell): -1 or +1 where
G2 stays below z^2 up to that end.

The mathematics is written afresh here, at 50 digits: the cells from one
bivariate normal integral (bivariate_reference.py) and the margins, the fit
of the thresholds by Newton's method with the analytic gradient and
Hessian, each bound by Newton's method on G2 - z^2 (its slope by the
envelope theorem) kept in a bracket, the estimate by the root of
Phi2(h, k; rho) = a / n at the table's own thresholds (or, with given
thresholds, the zero of the score).
"""

import multiprocessing
import sys

import mpmath as mp

import bivariate_reference as ref

DIGITS = 40
TOL = mp.mpf(10) ** -32


def model(h, k, rho):
    """The four cells at (h, k; rho), rho in [-1, 1]."""
    if rho == 1:
        pa = ref.lower(min(h, k))
    elif rho == -1:
        pa = max(mp.mpf(0), ref.lower(h) - ref.upper(k))
    else:
        pa = ref.bivariate(h, k, rho)
    ph, pk = ref.lower(h), ref.lower(k)
    return [pa, ph - pa, pk - pa, 1 - ph - pk + pa]


def loglik(n, p):
    total = mp.mpf(0)
    for ni, pi in zip(n, p):
        if ni == 0:
            continue
        if pi <= 0:
            return -mp.inf
        total += ni * mp.log(pi)
    return total


def rho_slope(n, h, k, rho, p):
    """dl/drho at fixed thresholds."""
    return ref.density(h, k, rho) * (n[0] / p[0] - n[1] / p[1] - n[2] / p[2] + n[3] / p[3])


def fit(n, rho, h, k):
    """The thresholds maximising l at rho, by Newton's method from (h, k)."""
    s = mp.sqrt(1 - rho * rho)
    for _ in range(100):
        p = model(h, k, rho)
        zh, zk = (k - rho * h) / s, (h - rho * k) / s
        u, v = ref.lower(zh), ref.lower(zk)
        fh, fk = ref.phi(h), ref.phi(k)
        f2 = ref.density(h, k, rho)
        dh = [fh * u, fh * (1 - u), -fh * u, -fh * (1 - u)]
        dk = [fk * v, -fk * v, fk * (1 - v), -fk * (1 - v)]
        ahh = -h * fh * u - rho * f2
        akk = -k * fk * v - rho * f2
        hh = [ahh, -h * fh - ahh, -ahh, h * fh + ahh]
        kk = [akk, -akk, -k * fk - akk, k * fk + akk]
        hk = [f2, -f2, -f2, f2]
        gh = sum(n[i] / p[i] * dh[i] for i in range(4) if n[i])
        gk = sum(n[i] / p[i] * dk[i] for i in range(4) if n[i])
        xhh = sum(n[i] / p[i] * (hh[i] - dh[i] ** 2 / p[i]) for i in range(4) if n[i])
        xkk = sum(n[i] / p[i] * (kk[i] - dk[i] ** 2 / p[i]) for i in range(4) if n[i])
        xhk = sum(n[i] / p[i] * (hk[i] - dh[i] * dk[i] / p[i]) for i in range(4) if n[i])
        if not (xhh < 0 and xhh * xkk - xhk * xhk > 0):
            # Outside the concave region: Fisher scoring, minus the
            # expected information.
            t = sum(n)
            xhh = -t * sum(dh[i] ** 2 / p[i] for i in range(4))
            xkk = -t * sum(dk[i] ** 2 / p[i] for i in range(4))
            xhk = -t * sum(dh[i] * dk[i] / p[i] for i in range(4))
        det = xhh * xkk - xhk * xhk
        step_h = -(xkk * gh - xhk * gk) / det
        step_k = -(xhh * gk - xhk * gh) / det
        # Halve a step that would lower the likelihood.
        base = loglik(n, p)
        t = mp.mpf(1)
        while abs(step_h) * t > mp.mpf("1e-6") or abs(step_k) * t > mp.mpf("1e-6"):
            if loglik(n, model(h + t * step_h, k + t * step_k, rho)) >= base:
                break
            t /= 2
        h, k = h + t * step_h, k + t * step_k
        if abs(step_h) < TOL and abs(step_k) < TOL:
            p = model(h, k, rho)
            return h, k, p
    raise ArithmeticError("the fit did not settle")


class Profile:
    def __init__(self, n, given):
        self.n = [mp.mpf(x) for x in n]
        self.total = sum(self.n)
        self.given = given
        if given is None:
            self.h = ref.quantile((self.n[0] + self.n[1]) / self.total)
            self.k = ref.quantile((self.n[0] + self.n[2]) / self.total)
            self.best = sum(x * mp.log(x / self.total) for x in self.n if x)
        else:
            self.h, self.k = [mp.mpf(x) for x in given]
        self.h0, self.k0 = self.h, self.k

    def g2(self, rho):
        """G2 at rho and its slope."""
        if self.given is None:
            self.h, self.k, p = fit(self.n, rho, self.h, self.k)
        else:
            p = model(self.h, self.k, rho)
        value = 2 * (self.best - loglik(self.n, p))
        return value, -2 * rho_slope(self.n, self.h, self.k, rho, p)

    def estimate(self):
        n = self.n
        if self.given is None:
            if n[0] == 0 or n[3] == 0:
                return mp.mpf(-1)
            if n[1] == 0 or n[2] == 0:
                return mp.mpf(1)
            # Phi2(h, k; rho) rises with rho: bisection, then Newton with
            # the density as the slope.
            target = n[0] / self.total
            lo, hi = mp.mpf(-1), mp.mpf(1)
            for _ in range(60):
                mid = (lo + hi) / 2
                if ref.bivariate(self.h, self.k, mid) < target:
                    lo = mid
                else:
                    hi = mid
            r = (lo + hi) / 2
            for _ in range(20):
                step = (ref.bivariate(self.h, self.k, r) - target) / ref.density(self.h, self.k, r)
                r -= step
                if abs(step) < mp.mpf(10) ** -45:
                    break
            return r
        # Given thresholds: the maximum of l over [-1, 1], by bisection and
        # then Newton on the score; at an end when the score keeps its sign.
        def score(r):
            # A positive cell without probability drives the score to the
            # infinity of its sign.
            p = model(self.h, self.k, r)
            total = mp.mpf(0)
            for ni, pi, sign in zip(n, p, (1, -1, -1, 1)):
                if ni:
                    if pi <= 0:
                        return sign * mp.inf
                    total += sign * ni / pi
            return total
        edge = mp.mpf("1e-8")
        if score(1 - edge) > 0:
            return mp.mpf(1)
        if score(-1 + edge) < 0:
            return mp.mpf(-1)
        lo, hi = -1 + edge, 1 - edge
        for _ in range(160):  # to 2^-160, below the working precision's 1e-45
            mid = (lo + hi) / 2
            if score(mid) > 0:
                lo = mid
            else:
                hi = mid
        return (lo + hi) / 2

    def bound(self, inside, end, q):
        """The root of G2 = q between the estimate and the end -1 or +1."""
        self.h, self.k = self.h0, self.k0
        if self.given is not None:
            value = 2 * (self.best - loglik(self.n, model(self.h, self.k, end)))
            if value <= q:
                return end
        elif (end == 1 and (self.n[1] == 0 or self.n[2] == 0)) or \
             (end == -1 and (self.n[0] == 0 or self.n[3] == 0)):
            return end
        lo, hi = inside, end  # G2 - q < 0 at lo, > 0 at hi (by the sign of end)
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


def bounds(case):
    kind, level, cells, given = case
    mp.mp.dps = 50
    try:
        pr = Profile(cells, given)
        rho_hat = pr.estimate()
        if given is not None:
            pr.best = loglik(pr.n, model(pr.h, pr.k, rho_hat))
        z = -ref.quantile((1 - mp.mpf(level)) / 2)
        q = z * z
        lower = pr.bound(rho_hat, mp.mpf(-1), q) if rho_hat > -1 else mp.mpf(-1)
        upper = pr.bound(rho_hat, mp.mpf(1), q) if rho_hat < 1 else mp.mpf(1)
    except (ArithmeticError, ZeroDivisionError, ValueError, TypeError) as e:
        sys.stderr.write(f"left out {kind} {cells} {given}: {e}\n")
        return None
    h, k = ("-", "-") if given is None else (str(given[0]), str(given[1]))
    fields = [kind, level] + [str(x) for x in cells] + [h, k,
              mp.nstr(lower, DIGITS), mp.nstr(upper, DIGITS)]
    return " ".join(fields)


MARGINS = [
    ("0.95", (30, 20, 10, 40)), ("0.90", (30, 20, 10, 40)), ("0.99", (30, 20, 10, 40)),
    ("0.5", (30, 20, 10, 40)),
    ("0.95", (0, 20, 20, 60)), ("0.95", (20, 0, 20, 60)), ("0.95", (5, 0, 3, 4)),
    ("0.95", (10, 0, 0, 10)), ("0.95", (0, 10, 10, 20)), ("0.95", (2733, 8818, 172, 0)),
    ("0.95", (25, 25, 25, 24)), ("0.95", (40, 10, 10, 40)), ("0.95", (1, 2, 3, 4)),
    ("0.95", (1000, 10, 20, 1000)), ("0.95", (50, 5, 5, 40)), ("0.95", (0.5, 7, 3, 9.25)),
    ("0.95", (3, 1, 1, 3)), ("0.95", (200, 100, 50, 150)), ("0.95", (7, 13, 2, 28)),
    ("0.95", (12, 3, 4, 1)), ("0.95", (100, 1, 1, 100)), ("0.99", (9, 1, 0, 10)),
    ("0.95", (5000, 40, 30, 2)), ("0.95", (1, 1, 1, 1)),
]
GIVEN = [
    ("0.95", (30, 20, 10, 40), ("0.1", "-0.2")), ("0.95", (0, 20, 20, 60), ("-0.8", "-0.8")),
    ("0.95", (10, 5, 5, 30), ("0", "0")), ("0.90", (12, 4, 0, 9), ("0.3", "0.5")),
    ("0.95", (100, 50, 60, 90), ("0.05", "-0.1")), ("0.95", (20, 0, 0, 20), ("0", "0")),
]


def main():
    cases = [("margins", level, cells, None) for level, cells in MARGINS]
    cases += [("given", level, cells, given) for level, cells, given in GIVEN]
    print("# kind level a b c d h k lower upper (generate_interval_references.py)", flush=True)
    with multiprocessing.Pool(4) as pool:
        for line in pool.imap(bounds, cases):
            if line is not None:
                print(line, flush=True)


if __name__ == "__main__":
    main()
