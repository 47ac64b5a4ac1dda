#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The log-tail ufuncs against SciPy: vek.cdf_ugaussian_logQ(u) against
scipy.special.log_ndtr(-u), and vek.cdf_lognormal_logQ(x, mu, sigma) against
scipy.stats.lognorm.logsf(x, sigma, scale=exp(mu)), on 2^20 elements.

Run:  python3 bench/log_ufunc_bench.py [--rounds R]

Mixes: u ~ N(0, 1) (typical) and u ~ U[-38, 38] (tail-heavy), x = exp(mu +
sigma u) with mu = 0.5, sigma = 1.25. Each round draws a new order of the
inputs, times every row once (rows in a new order too) and takes the ratios
within the round; the median and range over the rounds are printed.
"""
import argparse
import time

import numpy as np
from scipy import special, stats

import vek

MU, SIGMA, N = 0.5, 1.25, 1 << 20


def timed(f):
    t0 = time.perf_counter()
    f()
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=31)
    rounds = ap.parse_args().rounds
    rng = np.random.default_rng(20261224)
    for mix, u0 in (("typical", rng.standard_normal(N)), ("tail-heavy", rng.uniform(-38, 38, N))):
        x0 = np.exp(MU + SIGMA * u0)
        out = np.empty(N)
        scale = np.exp(MU)
        rows = {
            "vek.cdf_ugaussian_logQ": lambda u, x: vek.cdf_ugaussian_logQ(u, out=out),
            "special.log_ndtr(-u)": lambda u, x: special.log_ndtr(np.negative(u, out=out), out=out),
            "vek.cdf_lognormal_logQ": lambda u, x: vek.cdf_lognormal_logQ(x, MU, SIGMA, out=out),
            "stats.lognorm.logsf": lambda u, x: stats.lognorm.logsf(x, SIGMA, scale=scale),
        }
        names = list(rows)
        times = {k: [] for k in names}
        ratios = {"normal": [], "lognormal": []}
        for r in range(rounds + 1):
            order = rng.permutation(N)
            u, x = u0[order], x0[order]
            t = {}
            for k in rng.permutation(names):
                t[k] = timed(lambda: rows[k](u, x))
            if r == 0:
                continue  # warm-up
            for k in names:
                times[k].append(t[k])
            ratios["normal"].append(t[names[0]] / t[names[1]])
            ratios["lognormal"].append(t[names[2]] / t[names[3]])
        print("%s mix, %d elements, %d rounds" % (mix, N, rounds))
        print("| row | ns/element |")
        print("|---|---|")
        for k in names:
            print("| %s | %.2f |" % (k, np.median(times[k]) / N * 1e9))
        for k, v in ratios.items():
            print("%s: vek / SciPy median %.3f (range %.3f .. %.3f)"
                  % (k, np.median(v), min(v), max(v)))
        print()


if __name__ == "__main__":
    main()
