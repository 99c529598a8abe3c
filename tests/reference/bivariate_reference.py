"""40-digit reference values of the normal and bivariate normal functions.

The mathematics only, evaluated with mpmath at 60 significant digits, so
that the 40 digits written are right: every probability is a sum of
positive terms (Plackett's identity integrated up from rho = 0 for rho >= 0,
up from rho = -1 below), by tanh-sinh quadrature on pieces that crowd
towards the ends of the interval.
"""

import mpmath as mp

mp.mp.dps = 50


def phi(x):
    """The standard normal density."""
    x = mp.mpf(x)
    return mp.exp(-x * x / 2) / mp.sqrt(2 * mp.pi)


def lower(x):
    """Phi(x), relative in the lower tail."""
    return mp.erfc(-mp.mpf(x) / mp.sqrt(2)) / 2


def upper(x):
    """1 - Phi(x), relative in the upper tail."""
    return mp.erfc(mp.mpf(x) / mp.sqrt(2)) / 2


def quantile(p):
    """The z with Phi(z) = p, to the working precision."""
    p = mp.mpf(p)
    if p > mp.mpf(1) / 2:
        return -quantile(1 - p)
    z = mp.sqrt(2) * -mp.erfinv(1 - 2 * p) if p > mp.mpf("1e-20") else mp.mpf(-9)
    # Newton on log Phi, which converges from the tail too.
    for _ in range(200):
        step = (mp.log(lower(z)) - mp.log(p)) * lower(z) / phi(z)
        z -= step
        if abs(step) < mp.mpf(10) ** (-mp.mp.dps + 5) * (1 + abs(z)):
            break
    return z


def density(h, k, rho):
    """The bivariate normal density at (h, k) for correlation rho."""
    h, k, rho = mp.mpf(h), mp.mpf(k), mp.mpf(rho)
    s = 1 - rho * rho
    return mp.exp(-(h * h - 2 * rho * h * k + k * k) / (2 * s)) / (2 * mp.pi * mp.sqrt(s))


def _pieces(t0, t1):
    # Points crowding towards both ends, where the integrand can turn sharply.
    fractions = [mp.mpf(0)]
    for j in range(1, 14):
        fractions.append(mp.mpf(1) - mp.mpf(2) ** -j)
    inner = [t0 + (t1 - t0) * f / 2 for f in fractions]
    outer = [t1 - (t1 - t0) * f / 2 for f in reversed(fractions)]
    return inner + outer[1:]


def _plackett(h, k, t0, t1):
    def integrand(t):
        s = mp.sin(t)
        return mp.exp(-(h * h - 2 * s * h * k + k * k) / (2 * mp.cos(t) ** 2))
    return mp.quad(integrand, _pieces(t0, t1)) / (2 * mp.pi)


def bivariate(h, k, rho):
    """P(X < h, Y < k) for correlation rho, -1 < rho < 1."""
    h, k, rho = mp.mpf(h), mp.mpf(k), mp.mpf(rho)
    if rho >= 0:
        return lower(h) * lower(k) + _plackett(h, k, mp.mpf(0), mp.asin(rho))
    # P(-k < X < h) at rho = -1.
    base = lower(h) - lower(-k) if h > -k else mp.mpf(0)
    if h > 0 and -k > 0:
        base = upper(-k) - upper(h) if h > -k else mp.mpf(0)
    return base + _plackett(h, k, -mp.pi / 2, mp.asin(rho))


def cells(h, k, rho):
    """The four model cells a b / c d, first row X < h, first column Y < k."""
    return (bivariate(h, k, rho), bivariate(h, -k, -rho),
            bivariate(-h, k, -rho), bivariate(-h, -k, rho))
