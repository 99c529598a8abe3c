#!/usr/bin/python3
# Reference value of the 32-point Gauss-Legendre cell probability, for
# tests/estimation/cell_probabilities_test.cpp.  Rerun with:
#   /usr/bin/python3 tests/reference/cell_probabilities.py
# (Debian's python3-mpmath).
#
# The routine's result is the rule as it is computed, not the exact
# integral, so the model is that rule evaluated in 50 digits: nodes and
# weights computed here from the Legendre polynomial and rounded to single
# precision (the estimator's constants are floats widened to double), the
# same cut of the points whose deviate is below -6, the AS 66 normal area
# of normal_formulas.py, and sqrt(2 pi) as a float.  What
# remains is the double rounding of the routine itself, about 1e-17.
import mpmath
from mpmath import mp, mpf

from normal_formulas import alnorm  # sets its own precision: set ours after it

mp.dps = 50
N = 32


def to_float32(x):
    """x rounded to the nearest single-precision value."""
    with mp.workprec(24):
        return +x


def legendre_and_derivative(x):
    p_prev, p = mpf(1), x
    for n in range(1, N):
        p_prev, p = p, ((2 * n + 1) * x * p - n * p_prev) / (n + 1)
    return p, N * (x * p - p_prev) / (x * x - 1)


def positive_nodes_and_weights():
    """From the node nearest 1 down to the node nearest 0, as the routine."""
    rule = []
    for i in range(1, N // 2 + 1):
        x = mpmath.cos(mp.pi * (i - mpf(1) / 4) / (N + mpf(1) / 2))
        for _ in range(100):
            p, dp = legendre_and_derivative(x)
            step = p / dp
            x -= step
            if abs(step) < mpf(10) ** -45:
                break
        _, dp = legendre_and_derivative(x)
        rule.append((to_float32(x), to_float32(2 / ((1 - x * x) * dp * dp))))
    return rule


def quadrature_probability(rho, x_col, x_row):
    rho, x_col, x_row = mpf(rho), mpf(x_col), mpf(x_row)  # the doubles, exactly
    root = mpmath.sqrt(1 - rho * rho)
    centre = (5 + x_col) / 2
    half_width = 5 - centre
    total = mpf(0)
    for node, weight in positive_nodes_and_weights():
        for x in (node * half_width + centre, centre - node * half_width):
            z = (x_row - rho * x) / root
            if not z < -6:
                total += mpmath.exp(-(x * x / 2)) * weight * alnorm(z, False)
    return total * half_width / to_float32(mpmath.sqrt(2 * mp.pi))


if __name__ == '__main__':
    value = quadrature_probability(0.96, 0.0, 0.0)
    print('quadrature_probability(0.96, 0, 0) = %s' % mpmath.nstr(value, 20))
    print('as a double: %r' % float(value))
    exact = mpf(1) / 4 - mpmath.asin(mpf(0.96)) / (2 * mp.pi)
    print('the exact integral: %s' % mpmath.nstr(exact, 20))
