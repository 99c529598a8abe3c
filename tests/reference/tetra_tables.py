#!/usr/bin/python3
# Reference results of TETRA for tests/estimation/tetra_test.cpp, from the
# model rather than from the program.  Rerun with:
#   /usr/bin/python3 tests/reference/tetra_tables.py > tests/reference/tetra_tables.txt
# (Debian's python3-mpmath).
#
# For each table, after the half-unit correction of empty cells and with the
# columns exchanged when the association is negative:
#   r        the exact tetrachoric correlation: the rho at which the
#            bivariate normal P(X < h, Y < k) equals the first cell's
#            proportion, with h, k the exact normal quantiles of the column
#            and row margins, P from Plackett's identity
#            P = Phi(h) Phi(k) + integral from 0 to rho of phi2(h, k; t) dt;
#            or the bound 0.9999 (a float) when the solution lies beyond it;
#   sd_r     the asymptotic standard error of r (the program's formula) at
#            that r, with exact normal areas;
#   sd_zero  the standard error at zero correlation,
#            sqrt((a+b)(a+c)(b+d)(c+d) / n) / (n^2 phi(h) phi(k));
#   terms    the series' counter when the estimator's stopping rule ends it
#            at r (two successive terms below 1e-8, at least five terms):
#            the method code of an estimate from the series;
#   newton   whether Newton's method on the exact series, run by TETRA's
#            rules from Yule's coefficient (first step halved, estimate held
#            in [0, 0.9999], 25 tests, quadrature above 0.95), meets the
#            tolerance 1e-6 on the probability: "converges", "fails", or
#            "quadrature" when it leaves the series.
# Output: one line per table, "a b c d r sd_r sd_zero terms newton".
import struct

import mpmath
from mpmath import mp, mpf

mp.dps = 30


def widened(x):
    """The single-precision value nearest to x, as the estimator's constants."""
    return mpf(struct.unpack('f', struct.pack('f', x))[0])


SWITCH, CAP, TOLERANCE, NITER = widened(0.95), widened(0.9999), widened(1e-6), 25

TABLES = [
    (5, 0, 3, 4),
    (1000, 10, 20, 1000),
    (50, 5, 5, 40),
    (2733, 8818, 172, 0),
    (1e17, 1, 2, 1e17),
]


def oriented(a, b, c, d):
    a, b, c, d = map(mpf, (a, b, c, d))
    shift = mpf(0)
    if a == 0 or d == 0:
        shift = mpf('0.5')
    elif b == 0 or c == 0:
        shift = mpf('-0.5')
    a, b, c, d = a + shift, b - shift, c - shift, d + shift
    sign = 1
    if a * d - b * c < 0:  # columns exchanged
        a, b, c, d, sign = b, a, d, c, -1
    return (a, b, c, d), sign


def quantile(p):
    return mpmath.sqrt(2) * mpmath.erfinv(2 * p - 1)


def density2(h, k, t):
    return mpmath.exp(-(h * h - 2 * t * h * k + k * k) / (2 * (1 - t * t))) / (
        2 * mp.pi * mpmath.sqrt(1 - t * t))


def lower_quadrant(h, k, rho):
    return mpmath.ncdf(h) * mpmath.ncdf(k) + mpmath.quad(lambda t: density2(h, k, t), [0, rho])


def series_terms(h, k, rho):
    """Terms of the tetrachoric series until the estimator's rule stops."""
    coef = mpmath.npdf(h) * mpmath.npdf(k)
    he_h_prev, he_h, he_k_prev, he_k = mpf(1), h, mpf(1), k
    counter, small_run, total, derivative = 1, 0, mpmath.ncdf(h) * mpmath.ncdf(k), mpf(0)
    while True:
        derivative += coef * he_h_prev * he_k_prev
        coef = coef * rho / counter
        term = coef * he_h_prev * he_k_prev
        total += term
        small_run = 0 if abs(term) > mpf(1e-8) else small_run + 1
        he_h_prev, he_h = he_h, h * he_h - counter * he_h_prev
        he_k_prev, he_k = he_k, k * he_k - counter * he_k_prev
        counter += 1
        if small_run >= 2 and counter >= 6:
            return total, derivative, counter


def newton(h, k, p_cell, a, b, c, d):
    ad, bc = a * d, b * c
    rho = (mpmath.sqrt(ad) - mpmath.sqrt(bc)) ** 2 / abs(ad - bc)
    if rho >= 1:
        rho = CAP
    iteration = 0
    while not rho > SWITCH:
        total, derivative, _ = series_terms(h, k, rho)
        if not abs(total - p_cell) > TOLERANCE:
            return 'converges'
        iteration += 1
        if iteration >= NITER:
            return 'fails'
        step = (total - p_cell) / derivative
        rho = rho - step
        if iteration == 1:
            rho = step / 2 + rho
        rho = min(max(rho, mpf(0)), CAP)
    return 'quadrature'


def standard_error(a, b, c, d, r, h, k):
    n = a + b + c + d
    root = mpmath.sqrt(1 - r * r)
    density = density2(h, k, r)
    u_col = mpmath.ncdf((h - r * k) / root) - mpf('0.5')
    u_row = mpmath.ncdf((k - r * h) / root) - mpf('0.5')
    var = ((a + d) * (b + c) / 4 + u_row ** 2 * (a + c) * (b + d) + u_col ** 2 * (a + b) * (c + d)
           + 2 * u_row * u_col * (a * d - b * c) + u_row * (c * d - a * b) + u_col * (b * d - a * c))
    return mpmath.sqrt(max(var, 0)) / (n * density * mpmath.sqrt(n))


def reference(table):
    (a, b, c, d), sign = oriented(*table)
    n = a + b + c + d
    h, k = quantile((a + c) / n), quantile((a + b) / n)
    p_cell = a / n
    if lower_quadrant(h, k, CAP) < p_cell:
        r = CAP  # beyond the bound of the estimate: the estimator stops at it
    else:
        r = mpmath.findroot(lambda rho: lower_quadrant(h, k, rho) - p_cell, (mpf(0), CAP),
                            solver='illinois')
    sd_r = standard_error(a, b, c, d, r, h, k)
    sd_zero = mpmath.sqrt((a + b) * (a + c) * (b + d) * (c + d) / n) / (
        n * n * mpmath.npdf(h) * mpmath.npdf(k))
    _, _, terms = series_terms(h, k, r)
    return sign * r, sd_r, sd_zero, terms, newton(h, k, p_cell, a, b, c, d)


def main():
    for table in TABLES:
        r, sd_r, sd_zero, terms, outcome = reference(table)
        print('%s %s %s %s %d %s' % (' '.join(repr(float(x)) for x in table), mpmath.nstr(r, 12),
                                      mpmath.nstr(sd_r, 12), mpmath.nstr(sd_zero, 12), terms, outcome))


if __name__ == '__main__':
    main()
