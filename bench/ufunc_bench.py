#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Time vek's NumPy ufuncs against SciPy, NumPy and the C library's own calls.

    taskset -c 13 python3 bench/ufunc_bench.py [--rounds 15] [--log2n 20]

(with the vek package installed). Inputs as in bench/tails_bench.cpp, from a
fixed seed: x = exp(mu + sigma z), mu = 0.5, sigma = 1.25, with z ~ N(0, 1)
(typical) or z ~ U[-38, 38] (tail-heavy); the normal tails get u = z. Every
round shuffles the inputs afresh (so no predictor learns their order), then
runs every row once, in an order drawn afresh (seeded), on 2^20 elements;
the last rows time the ufunc and the C array call on the first 10^3
elements (n / 1000 calls each): the lognormal tail with mu and sigma as
Python floats and as 0-d arrays (NumPy converts a Python float to such an
array on every call), and the normal tail, which has no such argument.
Ratios are taken within a round, and the table gives the median over rounds
with the spread (lowest to highest). Prints Markdown. A benchmark, not a
test.
"""
import argparse
import math
import platform
import statistics
import time

import numpy as np
import scipy
from scipy import special, stats

import vek
from vek._clib import c_loop

MU, SIGMA = 0.5, 1.25


def make_mix(kind, n):
    rng = np.random.default_rng(12345 + kind)
    z = rng.standard_normal(n) if kind == 0 else rng.uniform(-38.0, 38.0, n)
    return np.exp(MU + SIGMA * z), z


def rows(x, u, neg_u):
    """(label, callable) pairs; each callable computes one row on the mix."""
    out = np.empty_like(x)
    x_small, u_small, out_small = x[:1000], u[:1000], np.empty(1000)
    # mu and sigma as 0-d arrays, which NumPy takes as they are (Python
    # floats it converts to such arrays on every call)
    mu0, sigma0 = np.array(MU), np.array(SIGMA)
    repeat = len(x) // 1000
    dist = stats.lognorm(s=SIGMA, scale=math.exp(MU))
    r2 = 1 / math.sqrt(2)
    return [
        ("vek.cdf_lognormal_P(x, mu, sigma)", lambda: vek.cdf_lognormal_P(x, MU, SIGMA)),
        ("vek.cdf_lognormal_Q(x, mu, sigma)", lambda: vek.cdf_lognormal_Q(x, MU, SIGMA)),
        ("vek.cdf_lognormal_P(..., out=out)", lambda: vek.cdf_lognormal_P(x, MU, SIGMA, out=out)),
        ("vek.cdf_lognormal_Q(..., out=out)", lambda: vek.cdf_lognormal_Q(x, MU, SIGMA, out=out)),
        ("scipy.stats.lognorm.cdf", lambda: dist.cdf(x)),
        ("scipy.stats.lognorm.sf", lambda: dist.sf(x)),
        ("NumPy naive P: 0.5*erfc(-(log(x)-mu)/sigma/sqrt 2)",
         lambda: 0.5 * special.erfc(-((np.log(x) - MU) / SIGMA) * r2)),
        ("C scalar loop vek_cdf_lognormal_P", lambda: c_loop("scalar_P", x, MU, SIGMA, out)),
        ("C scalar loop vek_cdf_lognormal_Q", lambda: c_loop("scalar_Q", x, MU, SIGMA, out)),
        ("C vek_cdf_lognormal_P_array", lambda: c_loop("array_P", x, MU, SIGMA, out)),
        ("C vek_cdf_lognormal_Q_array", lambda: c_loop("array_Q", x, MU, SIGMA, out)),
        ("C vek_cdf_ugaussian_P_array", lambda: c_loop("normal_array_P", u, 0.0, 1.0, out)),
        ("C vek_cdf_ugaussian_Q_array", lambda: c_loop("normal_array_Q", u, 0.0, 1.0, out)),
        ("vek.cdf_ugaussian_P(u)", lambda: vek.cdf_ugaussian_P(u)),
        ("vek.cdf_ugaussian_Q(u)", lambda: vek.cdf_ugaussian_Q(u)),
        ("scipy.special.ndtr(u)", lambda: special.ndtr(u)),
        ("scipy.special.ndtr(-u), -u precomputed", lambda: special.ndtr(neg_u)),
        ("1000 x vek.cdf_lognormal_P(x[:1000], ..., out=)", lambda: small(
            repeat, lambda: vek.cdf_lognormal_P(x_small, MU, SIGMA, out=out_small))),
        ("1000 x C vek_cdf_lognormal_P_array, 10^3 elements", lambda: small(
            repeat, lambda: c_loop("array_P", x_small, MU, SIGMA, out_small))),
        ("1000 x vek.cdf_lognormal_P(x[:1000], mu0, sigma0, out=), 0-d arrays", lambda: small(
            repeat, lambda: vek.cdf_lognormal_P(x_small, mu0, sigma0, out=out_small))),
        ("1000 x vek.cdf_ugaussian_P(u[:1000], out=)", lambda: small(
            repeat, lambda: vek.cdf_ugaussian_P(u_small, out=out_small))),
        ("1000 x C vek_cdf_ugaussian_P_array, 10^3 elements", lambda: small(
            repeat, lambda: c_loop("normal_array_P", u_small, 0.0, 1.0, out_small))),
    ]


def small(repeat, f):
    """Runs f (a call on 10^3 elements) n / 1000 times, so that its time per
    element compares with the rows on all n."""
    for _ in range(repeat):
        f()


# (row, reference row) pairs whose ratio the table reports.
RATIOS = [
    ("vek.cdf_lognormal_P(x, mu, sigma)", "scipy.stats.lognorm.cdf"),
    ("vek.cdf_lognormal_Q(x, mu, sigma)", "scipy.stats.lognorm.sf"),
    ("vek.cdf_ugaussian_P(u)", "scipy.special.ndtr(u)"),
    ("vek.cdf_ugaussian_Q(u)", "scipy.special.ndtr(-u), -u precomputed"),
    ("vek.cdf_lognormal_P(..., out=out)", "C vek_cdf_lognormal_P_array"),
    ("vek.cdf_lognormal_Q(..., out=out)", "C vek_cdf_lognormal_Q_array"),
    ("vek.cdf_ugaussian_P(u)", "C vek_cdf_ugaussian_P_array"),
    ("vek.cdf_ugaussian_Q(u)", "C vek_cdf_ugaussian_Q_array"),
    ("C vek_cdf_lognormal_P_array", "C scalar loop vek_cdf_lognormal_P"),
    ("C vek_cdf_lognormal_Q_array", "C scalar loop vek_cdf_lognormal_Q"),
    ("1000 x vek.cdf_lognormal_P(x[:1000], ..., out=)",
     "1000 x C vek_cdf_lognormal_P_array, 10^3 elements"),
    ("1000 x vek.cdf_lognormal_P(x[:1000], mu0, sigma0, out=), 0-d arrays",
     "1000 x C vek_cdf_lognormal_P_array, 10^3 elements"),
    ("1000 x vek.cdf_ugaussian_P(u[:1000], out=)",
     "1000 x C vek_cdf_ugaussian_P_array, 10^3 elements"),
    ("vek.cdf_lognormal_P(x, mu, sigma)", "NumPy naive P: 0.5*erfc(-(log(x)-mu)/sigma/sqrt 2)"),
]


def measure(n, rounds):
    """{mix: {label: [ns per element, one per round]}}"""
    results = {}
    for kind, name in enumerate(("typical", "tail-heavy")):
        x, u = make_mix(kind, n)
        neg_u = -u
        table = rows(x, u, neg_u)
        for _, f in table:  # warm-up: page in, allocate, load SciPy's code
            f()
        times = {label: [] for label, _ in table}
        order = np.random.default_rng(777 + kind)
        shuffle = np.random.default_rng(555 + kind)
        for r in range(rounds):
            # x and u keep their pairing; the arrays are shuffled in place,
            # where the rows' callables see them.
            perm = shuffle.permutation(n)
            x[:] = x[perm]
            u[:] = u[perm]
            np.negative(u, out=neg_u)
            # A fresh order each round, so that no row always follows the
            # same one: a row that runs after others have swept 16 MiB of
            # other arrays finds its input out of cache, and a fixed order
            # (or a rotation of it, which keeps the neighbours) would charge
            # that to the same rows every round.
            for i in order.permutation(len(table)):
                label, f = table[i]
                t0 = time.perf_counter_ns()
                f()
                times[label].append((time.perf_counter_ns() - t0) / n)
        results[name] = times
    return results


def spread(values):
    return "%.3f (%.3f–%.3f)" % (statistics.median(values), min(values), max(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--log2n", type=int, default=20)
    args = ap.parse_args()
    n = 1 << args.log2n
    results = measure(n, args.rounds)
    print("%d elements, %d rounds; Python %s, NumPy %s, SciPy %s, vek %s" %
          (n, args.rounds, platform.python_version(), np.__version__, scipy.__version__,
           getattr(vek, "__version__", "")))
    for mix, times in results.items():
        print("\nMix: %s\n" % mix)
        print("| row | ns per element, median (lowest–highest) |\n|---|---:|")
        for label, t in times.items():
            print("| %s | %s |" % (label, spread(t)))
        print("\n| ratio, within each round | median (lowest–highest) |\n|---|---:|")
        for a, b in RATIOS:
            ratios = [ta / tb for ta, tb in zip(times[a], times[b])]
            print("| %s / %s | %s |" % (a, b, spread(ratios)))


if __name__ == "__main__":
    main()
