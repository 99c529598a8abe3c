#!/usr/bin/python3
# The normal quantile (AS 111, PPND) and the normal integral (AS 66, ALNORM)
# as published, evaluated in 80-digit decimal arithmetic from their decimal
# constants, for tests/normal/ppnd_test.cpp and alnorm_test.cpp.  Rerun with:
#   /usr/bin/python3 tests/reference/normal_formulas.py
# (Debian's python3-mpmath); it rewrites tests/reference/ppnd.txt and
# tests/reference/alnorm.txt.
#
# The routines' results are these approximations, not the exact functions,
# so the reference is each formula itself at the double argument, exactly;
# what remains against the program is its own double rounding, a few units
# in the last place.  The branches are decided as the program decides them:
# on the doubles it compares (p - 0.5 and 1 - p rounded to double, the
# split points 0.42, 1.28, 7 and 18.66 as doubles), since the double 1.28
# lies above the decimal 1.28 and would otherwise take the other formula.
import os

import mpmath
from mpmath import mp, mpf

mp.dps = 80
HERE = os.path.dirname(os.path.abspath(__file__))


def ppnd(p):
    q = mpf(p - 0.5)  # rounded to double, as the program's q
    if abs(q) <= mpf(0.42):
        s = q * q
        return ((((mpf('-25.44106049637') * s + mpf('41.39119773534')) * s
                  + mpf('-18.61500062529')) * s + mpf('2.50662823884')) * q
                / ((((mpf('3.13082909833') * s + mpf('-21.06224101826')) * s
                     + mpf('23.08336743743')) * s + mpf('-8.4735109309')) * s + 1))
    m = mpf(1.0 - p) if q > 0 else mpf(p)
    w = mpmath.sqrt(-mpmath.log(m))
    value = ((((mpf('2.32121276858') * w + mpf('4.85014127135')) * w + mpf('-2.29796479134')) * w
              + mpf('-2.78718931138'))
             / ((mpf('1.63706781897') * w + mpf('3.54388924762')) * w + 1))
    return -value if q < 0 else value


def alnorm(x, upper):
    up = upper
    z = mpf(x)
    if z < 0:
        up, z = not up, -z
    if z > 7 and (not up or z > mpf(18.66)):
        t = mpf(0)
    else:
        y = z * z / 2
        if z <= mpf(1.28):
            t = mpf('0.5') - z * (mpf('0.398942280444') - mpf('0.39990348504') * y / (
                y + mpf('5.75885480458') + mpf('-29.8213557807') / (
                    y + mpf('2.62433121679') + mpf('48.6959930692') / (y + mpf('5.92885724438')))))
        else:
            t = mpf('0.398942280385') * mpmath.exp(-y) / (
                z + mpf('-3.8052e-8') + mpf('1.00000615302') / (
                    z + mpf('3.98064794e-4') + mpf('1.98615381364') / (
                        z + mpf('-0.151679116635') + mpf('5.29330324926') / (
                            z + mpf('4.8385912808') + mpf('-15.1508972451') / (
                                z + mpf('0.742380924027') + mpf('30.789933034') / (
                                    z + mpf('3.99019417011')))))))
    return t if up else 1 - t


# Arguments: every branch of each formula, both sides of its split, and the
# far tails.
PPND_ARGUMENTS = [0.08, 0.2, 0.35, 0.45, 0.6, 0.75, 0.92, 0.001, 0.03, 1e-10, 1e-300,
                  0.975, 0.999]
ALNORM_ARGUMENTS = [0.3, 0.9, 1.28, 1.29, 1.35, 1.5, 2.5, 4.0, 7.0, 10.0, 18.0,
                    -0.3, -0.9, -1.28, -1.35, -2.5, -4.0, -6.5]


def write(name, header, rows):
    with open(os.path.join(HERE, name), 'w') as out:
        out.write(header)
        for row in rows:
            out.write(' '.join(row) + '\n')


def main():
    write('ppnd.txt',
          '# Written by normal_formulas.py: p, then AS 111 at p in 80 digits.\n',
          [(repr(p), mpmath.nstr(ppnd(p), 20, min_fixed=1, max_fixed=0)) for p in PPND_ARGUMENTS])
    write('alnorm.txt',
          '# Written by normal_formulas.py: x, then AS 66 at x in 80 digits, upper and lower area.\n',
          [(repr(x), mpmath.nstr(alnorm(x, True), 20, min_fixed=1, max_fixed=0),
            mpmath.nstr(alnorm(x, False), 20, min_fixed=1, max_fixed=0)) for x in ALNORM_ARGUMENTS])


if __name__ == '__main__':
    main()
