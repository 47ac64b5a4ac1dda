#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Write the reference table of the lognormal and normal tails with mpmath.

    /usr/bin/python3 python/tests/make_reference_table.py > python/tests/data/reference.txt

For each input (x, mu, sigma) the table holds the double u the library forms,
u = (log(x) - mu) / sigma with each step rounded once to nearest (log from
mpmath, correctly rounded; the subtraction and the division in IEEE double,
which is what Python floats are), and the tails P(u) = Pr(Z <= u) and
Q(u) = Pr(Z > u) of the standard normal at that u, correctly rounded to
double (subnormals included) from 60-digit mpmath values. All columns in hex.
No part of vek is used.
"""
import math

import mpmath

mpmath.mp.dps = 60
MU, SIGMA = 0.5, 1.25  # the benchmark's parameters


def nearest_double(v):
    """v (an mpf) rounded to the nearest double, ties to even, subnormals exact."""
    if v == 0:
        return 0.0
    _, e = mpmath.frexp(v)  # |v| = m 2^e, 1/2 <= m < 1
    e = max(int(e), -1021)  # below 2^-1022 the spacing stays 2^-1074
    n = int(mpmath.nint(mpmath.ldexp(v, 53 - e)))  # nint rounds half to even
    return math.ldexp(n, e - 53)


def log_rounded(x):
    return nearest_double(mpmath.log(mpmath.mpf(x)))


def tails(u):
    t = mpmath.mpf(u) / mpmath.sqrt(2)
    return nearest_double(mpmath.erfc(-t) / 2), nearest_double(mpmath.erfc(t) / 2)


def inputs():
    """Typical and far-tail points of the benchmark's parameters, then other
    parameters, x near 1, and x at the ends of the double range."""
    for z in [-38.4, -38.0, -37.5, -30.0, -20.0, -12.0, -8.0, -5.0, -3.0, -2.0, -1.0, -0.5,
              -0.1, -1e-3, 1e-3, 0.1, 0.5, 1.0, 1.5, 2.0, 3.0, 5.0, 8.0, 8.5, 9.0, 12.0, 20.0,
              27.0, 30.0, 37.5, 38.0]:
        yield math.exp(MU + SIGMA * z), MU, SIGMA
    for x, mu, sigma in [(0.25, -3.0, 0.1), (3e5, 10.0, 3.0), (1.0 + 2**-52, 0.0, 1.0),
                         (1.0 - 2**-53, 0.0, 1.0), (1.0 + 2**-30, 0.0, 2**-20),
                         (1e-300, -600.0, 40.0), (5e-324, 0.0, 20.0), (1.7e308, 0.0, 20.0),
                         (1.7e308, 700.0, 2.0), (2.2250738585072014e-308, -700.0, 1.0),
                         (7.0, 2.0, 1e-3), (7.0, 1.9, 1e-2), (42.0, 1.0, 0.5), (0.9, -0.2, 0.75)]:
        yield x, mu, sigma


def main():
    print("# Lognormal and normal tails, correctly rounded, made with mpmath (60 digits) by")
    print("#   /usr/bin/python3 python/tests/make_reference_table.py")
    print("# Columns: x, mu, sigma, u = (log(x) - mu) / sigma, P(u), Q(u); all hex.")
    for x, mu, sigma in inputs():
        u = (log_rounded(x) - mu) / sigma
        p, q = tails(u)
        print(" ".join(v.hex() for v in (x, mu, sigma, u, p, q)))


if __name__ == "__main__":
    main()
