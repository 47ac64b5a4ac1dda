#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The cost of one ufunc call on one element, beside NumPy's and SciPy's own.

    taskset -c 6 python3 bench/ufunc_call_cost.py

(with the vek package installed). Each row is one call on a one-element
float64 array with out= given, so that it times the dispatch and not the
arithmetic: vek's lognormal tail with mu and sigma as Python floats, as 0-d
arrays and as one-element arrays; NumPy's own three-argument ufunc
numpy.core.umath.clip and SciPy's scipy.special.btdtr with the same kinds of
argument; the normal tail and scipy.special.ndtr; and vek._clib.c_loop, the
C array call the benchmark's ufunc rows are compared with. The last rows
take an element whose result underflows (a subnormal P, as on the
tail-heavy mix, where nearly every call of 10^3 elements has one), beside
NumPy's own exp on an argument whose result underflows and one whose does
not: after a loop that raised any flag but inexact NumPy reads its error
state, whatever that state says. The median of seven repeats of the fastest
of three runs of 20000 calls. Prints Markdown. A benchmark, not a test.
"""
import statistics
import timeit

import numpy as np
from numpy.core import umath
from scipy import special

import vek
from vek._clib import c_loop


def main():
    x, out = np.full(1, 3.0), np.empty(1)
    # u = -37.8: P(u) = 5.7e-313; exp(-740) = 4.2e-322
    x_sub, x_exp_sub = np.full(1, np.exp(0.5 + 1.25 * -37.8)), np.full(1, -740.0)
    mu0, sigma0 = np.array(0.5), np.array(1.25)
    mu1, sigma1 = np.array([0.5]), np.array([1.25])
    rows = [
        ("vek._clib.c_loop('array_P', x, 0.5, 1.25, out)",
         lambda: c_loop("array_P", x, 0.5, 1.25, out)),
        ("vek.cdf_lognormal_P(x, 0.5, 1.25, out=out), Python floats",
         lambda: vek.cdf_lognormal_P(x, 0.5, 1.25, out=out)),
        ("vek.cdf_lognormal_P(x, mu0, sigma0, out=out), 0-d arrays",
         lambda: vek.cdf_lognormal_P(x, mu0, sigma0, out=out)),
        ("vek.cdf_lognormal_P(x, mu1, sigma1, out=out), shape (1,)",
         lambda: vek.cdf_lognormal_P(x, mu1, sigma1, out=out)),
        ("numpy.core.umath.clip(x, 0.5, 1.25, out=out), Python floats",
         lambda: umath.clip(x, 0.5, 1.25, out=out)),
        ("numpy.core.umath.clip(x, mu1, sigma1, out=out), shape (1,)",
         lambda: umath.clip(x, mu1, sigma1, out=out)),
        ("scipy.special.btdtr(0.5, 1.25, x, out=out), Python floats",
         lambda: special.btdtr(0.5, 1.25, x, out=out)),
        ("vek._clib.c_loop('normal_array_P', x, 0.0, 1.0, out)",
         lambda: c_loop("normal_array_P", x, 0.0, 1.0, out)),
        ("vek.cdf_ugaussian_P(x, out=out)", lambda: vek.cdf_ugaussian_P(x, out=out)),
        ("scipy.special.ndtr(x, out=out)", lambda: special.ndtr(x, out=out)),
        ("vek._clib.c_loop('array_P', x_sub, 0.5, 1.25, out), P subnormal",
         lambda: c_loop("array_P", x_sub, 0.5, 1.25, out)),
        ("vek.cdf_lognormal_P(x_sub, 0.5, 1.25, out=out), P subnormal",
         lambda: vek.cdf_lognormal_P(x_sub, 0.5, 1.25, out=out)),
        ("numpy.exp(x, out=out)", lambda: np.exp(x, out=out)),
        ("numpy.exp(x_exp_sub, out=out), the result subnormal",
         lambda: np.exp(x_exp_sub, out=out)),
    ]
    print("| call, one element | ns per call |\n|---|---:|")
    for label, f in rows:
        runs = [min(timeit.repeat(f, number=20000, repeat=3)) / 20000 * 1e9 for _ in range(7)]
        print("| `%s` | %.0f |" % (label, statistics.median(runs)))


if __name__ == "__main__":
    main()
