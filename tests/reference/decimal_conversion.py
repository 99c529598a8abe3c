#!/usr/bin/python3
# Exact model of the free-form reader's decimal conversion, for
# tests/dialogue/decimal_conversion_test.cpp.  Rerun with:
#   /usr/bin/python3 tests/reference/decimal_conversion.py > tests/reference/decimal_conversion.txt
# (standard library only).
#
# The conversion is not correctly rounded: it is a fixed sequence of
# operations with a 64-bit significand, each rounded to nearest (ties to
# even), and one final rounding to double.  The model performs the same
# sequence on exact rationals, so it names the bits the program must give,
# including where they differ from the correctly rounded double:
#   M  up to 18 digits exactly, then per digit M * 10 rounded, + d rounded;
#   P  10^|k| (|k| at most 511) as the product of the double constants
#      10^(2^bit) for the bits of |k|, lowest first, each product rounded;
#      10^32, 10^64 and 10^128 are 1, 2 and 4 units below their doubles;
#   V  M * P for k > 0, M * round(1/P) for k < 0, rounded;
#   an overflow when |V| >= 2^1024 - 2^970, else V rounded to double
#   (subnormals with the fixed quantum 2^-1074).
#
# Output: one line per case, "DIGITS K RESULT": an optional sign and up to
# 30 digits, the power of ten, and the double in C's hex notation or
# "overflow".  The first cases are chosen by hand; the rest are drawn with a
# fixed seed, so the file is the same on every run.
import random
from fractions import Fraction

TEN_POWERS = [Fraction(10), Fraction(100), Fraction(10000), Fraction(100000000),
              Fraction(10 ** 16),
              Fraction(float.fromhex('0x1.3b8b5b5056e16p+106')),
              Fraction(float.fromhex('0x1.84f03e93ff9f3p+212')),
              Fraction(float.fromhex('0x1.27748f9301d2ep+425')),
              Fraction(1e256)]
OVERFLOW = Fraction(2) ** 1024 - Fraction(2) ** 970


def floor_log2(x):
    """floor(log2(x)) of a positive rational, exactly."""
    e = x.numerator.bit_length() - x.denominator.bit_length()
    if Fraction(2) ** e > x:
        e -= 1
    elif Fraction(2) ** (e + 1) <= x:
        e += 1
    return e


def round_to_quantum(x, quantum):
    """x rounded to a multiple of quantum, to nearest, ties to even."""
    n = x / quantum
    whole = n.numerator // n.denominator
    rest = n - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    return whole * quantum


def round_bits(x, bits, smallest_quantum=None):
    if x == 0:
        return x
    sign = -1 if x < 0 else 1
    quantum = Fraction(2) ** (floor_log2(abs(x)) - bits + 1)
    if smallest_quantum is not None and quantum < smallest_quantum:
        quantum = smallest_quantum
    return sign * round_to_quantum(abs(x), quantum)


def extended(x):
    return round_bits(x, 64)


def significand(signed_digits):
    negative = signed_digits.startswith('-')
    digits = signed_digits.lstrip('+-')
    m = Fraction(int(digits[:18]))
    for d in digits[18:]:
        m = extended(m * 10)
        m = extended(m + int(d))
    return m, negative


def convert(signed_digits, k):
    m, negative = significand(signed_digits)
    magnitude = min(abs(k), 511)
    power = Fraction(1)
    for bit in range(9):
        if magnitude & (1 << bit):
            power = extended(power * TEN_POWERS[bit])
    value = m
    if k > 0:
        value = extended(m * power)
    elif k < 0:
        value = extended(m * extended(1 / power))
    if value >= OVERFLOW:
        return 'overflow'
    result = float(round_bits(value, 53, Fraction(2) ** -1074))  # exact: already a double
    return (-result if negative else result).hex()


HAND_PICKED = [
    ('1', 32), ('1', -32), ('1', 64), ('1', 128), ('1', -300),
    ('17976931348623157', 292), ('17976931348623158', 292), ('17976931348623159', 292),
    ('22250738585072014', -324), ('1', 308), ('1', 309), ('1', 224),
    ('24703282292062327', -340), ('24703282292062328', -340), ('1', -400), ('0', 999),
    ('79542917', 40), ('621', 150), ('8219594134164', -314), ('9819', -126),
    ('617534572715478515858535421788', 0), ('-12345678901234567890123456789', 0),
    ('12345678901234567890', 0), ('-0', 0), ('+5', 0), ('999999999999999999999999999999', 279),
    ('999999999999999999999999999999', -353), ('1', 511), ('1', -511), ('1', 32767),
]


def main():
    generator = random.Random(20261223)
    cases = list(HAND_PICKED)
    while len(cases) < 3000:
        count = generator.choice([1, 2, 5, 9, 16, 17, 18, 19, 20, 25, 29, 30])
        sign = generator.choice(['', '', '-', '+'])
        if sign and count == 30:
            count = 29  # the reader keeps 30 characters, a sign among them
        digits = str(generator.randint(1, 9)) + ''.join(
            str(generator.randint(0, 9)) for _ in range(count - 1))
        scale = generator.choice(['any', 'any', 'top', 'bottom', 'small'])
        if scale == 'any':
            k = generator.randint(-340, 310) - len(digits)
        elif scale == 'top':  # around the largest double
            k = 308 - len(digits) + generator.randint(-1, 1)
        elif scale == 'bottom':  # the subnormals
            k = generator.randint(-345, -307) - len(digits)
        else:
            k = generator.randint(-25, 25)
        cases.append((sign + digits, k))
    for digits, k in cases:
        print('%s %d %s' % (digits, k, convert(digits, k)))


if __name__ == '__main__':
    main()
