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
C array call the benchmark's ufunc rows are compared with. The median of
seven repeats of the fastest of three runs of 20000 calls. Prints Markdown.
A benchmark, not a test.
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
    ]
    print("| call, one element | ns per call |\n|---|---:|")
    for label, f in rows:
        runs = [min(timeit.repeat(f, number=20000, repeat=3)) / 20000 * 1e9 for _ in range(7)]
        print("| `%s` | %.0f |" % (label, statistics.median(runs)))


if __name__ == "__main__":
    main()
