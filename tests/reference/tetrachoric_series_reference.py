"""Orthants for the tetrachoric series' test (tests/estimation/tetrachoric_series_test.cpp).

P(X < h, Y < k; r) at corners where the series is used (both thresholds
at or below 0, |r| up to its limit of about 0.72), by the Plackett
integral of bivariate_reference.py: printed as C++ initialisers.
"""

import mpmath as mp

from bivariate_reference import bivariate

CASES = [
    (-1.3, -1.3, 0.5), (-0.4, -1.3, 0.5), (-0.4, -1.3, -0.5), (0.0, 0.0, 0.7),
    (-2.5, -0.1, 0.3), (-0.2, -0.2, -0.7), (-1.0, -2.0, 0.71), (-3.0, -3.0, 0.2),
    (0.0, -1.5, 0.0), (-0.8, -0.6, -0.28), (-1.7, -0.9, 0.64), (-0.05, -2.2, -0.6),
]

for h, k, r in CASES:
    print("    {%r, %r, %r, %s}," % (h, k, r, mp.nstr(bivariate(h, k, r), 17)))
