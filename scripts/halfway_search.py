#!/usr/bin/env python3
"""Finds the doubles whose 16-significant-digit rounding the fast digit
generation of src/text_io/decimal_digits.cpp comes closest to getting wrong.

    python3 scripts/halfway_search.py [COUNT]

The fast path scales |x| by 10^k, k = 15 - floor(e2 log10 2) for x in
[2^e2, 2^(e2 + 1)), into v = |x| 10^k in [10^15, 10^17), and rounds v to an
integer (v < 10^16) or to a multiple of ten (v >= 10^16): the rounding of x to
16 significant digits. It computes v as a 64.64 fixed-point number from the
128-bit table of scripts/pow10_table.py, with an error below 2 units of 2^-64.
Where 10^k is exact in the table and v needs at most 64 fractional bits for
every x of the binade, the fixed-point value is exact and nothing can go
wrong. For every other binade (normal or subnormal) this search finds,
exactly and on each side, the double nearest to a halfway point of that
rounding that is not on it (exact ties are always sent to the exact
fallback), with the distance of v from the halfway point in units of 2^-64.
It prints the COUNT closest (default 12), how many lie within the fast path's
margin of 4 units, and the range of |x| over which the value is exact.

Each minimum is the minimum of (a m + b) mod M over a range of mantissas m,
found by a Euclid-like recursion in O(log M) steps, so the whole search takes
a few seconds.
"""
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pow10_table import ceil_fraction, floor_log10_pow2, floor_log2_pow10  # noqa: E402

MARGIN = 4  # kSlack of decimal_digits.cpp


def min_mod(n, M, a, b):
    """(value, x) with value = min over 0 <= x < n of (a x + b) mod M, n >= 1."""
    a %= M
    b %= M
    if a == 0:
        return b, 0
    if 2 * a > M:
        # x = n - 1 - y turns the step a into M - a, below M / 2.
        value, y = min_mod(n, M, M - a, a * (n - 1) + b)
        return value, n - 1 - y
    best = (b, 0)
    # Between two wraps past M the values grow, so the minimum is at x = 0 or
    # just after a wrap. After wrap j (1-based) the value is (b - j M) mod a:
    # the same problem with modulus a over the wraps.
    wraps = (a * (n - 1) + b) // M
    if wraps >= 1:
        value, j = min_mod(wraps, a, -M, b - M)
        x = -(-((j + 1) * M - b) // a)
        assert (a * x + b) % M == value
        if value < best[0]:
            best = (value, x)
    return best


def min_mod_range(m0, m1, M, a, b):
    """(value, m) minimising (a m + b) mod M over m0 <= m < m1."""
    value, y = min_mod(m1 - m0, M, a, b + a * m0)
    return value, m0 + y


def binades():
    """(e2, ulp exponent q, first and end mantissa): x = m 2^q in [2^e2, 2^(e2+1))."""
    for j in range(52):  # subnormals: m in [2^j, 2^(j+1)), x = m 2^-1074
        yield j - 1074, -1074, 2**j, 2 ** (j + 1)
    for e2 in range(-1022, 1024):
        yield e2, e2 - 52, 2**52, 2**53


def search():
    """The nearest non-tie doubles of every inexact binade, and the exact range."""
    found = []  # (distance in units of 2^-64 of v, x)
    exact = []
    for e2, q, m_lo, m_hi in binades():
        k = 15 - floor_log10_pow2(e2)
        b = floor_log2_pow10(k) - 127
        table_exact = ceil_fraction(Fraction(10) ** k / Fraction(2) ** b) * Fraction(2) ** b == Fraction(10) ** k
        if table_exact and (Fraction(10) ** k * Fraction(2) ** (q + 64)).denominator == 1:
            exact.append(e2)
            continue
        # The 15-digit rounding of fixed notation is only ever needed for
        # |x| in [0.01, 2e15), all of it in exact binades.
        assert not -2 <= floor_log10_pow2(e2) <= 14, e2
        # v = m 2^q 10^k; below 10^16 rounded to integers, above to tens.
        scale = Fraction(2) ** q * Fraction(10) ** k
        split = ceil_fraction(Fraction(10) ** 16 / scale)
        for p, lo, hi in ((1, m_lo, min(m_hi, split)), (10, max(m_lo, split), m_hi)):
            if lo >= hi:
                continue
            # u = v / p = m N / D; u - 1/2 = s / (2 D) mod 1, s = (2 N m - D) mod 2D.
            c = scale / p
            N, D = c.numerator, c.denominator
            unit = Fraction(p * 2**64, 2 * D)  # one step of s in units of 2^-64 of v
            # Above the halfway point: the least s > 0; below: the least 2D - s > 0.
            s, m = min_mod_range(lo, hi, 2 * D, 2 * N, -D - 1)
            found.append(((s + 1) * unit, m, q))
            t, m = min_mod_range(lo, hi, 2 * D, -2 * N, D - 1)
            found.append((-(t + 1) * unit, m, q))
    found.sort(key=lambda f: abs(f[0]))
    return found, exact


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 12
    sys.setrecursionlimit(20000)
    found, exact = search()
    for distance, m, q in found[:count]:
        x = math.ldexp(m, q)
        print("%-24s %+6.1f  (%s)" % (x.hex(), float(distance), repr(x)))
    within = sum(1 for d, _, _ in found if abs(d) <= MARGIN)
    print("closest: %.2f units; within %d units: %d" % (float(abs(found[0][0])), MARGIN, within))
    print(
        "exact for 2^%d <= |x| < 2^%d (%.3g to %.3g)"
        % (min(exact), max(exact) + 1, math.ldexp(1, min(exact)), math.ldexp(1, max(exact) + 1))
    )
    assert exact == list(range(min(exact), max(exact) + 1))


if __name__ == "__main__":
    main()
