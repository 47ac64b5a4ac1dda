#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The quantile and density ufuncs beside SciPy, 2^20 elements.

Run:  python bench/ufunc_inv_bench.py [--rounds R] [--seed S]   (vek installed)

Each round draws fresh inputs (p uniform in (0, 1), u ~ N(0, 1)) and times
the rows in a new random order, three passes each, keeping a row's fastest
pass; ratios are taken within the round, the median and range printed.
"""
import argparse
import time

import numpy as np
from scipy import special, stats

import vek

N = 1 << 20


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = np.random.default_rng(args.seed)
    rows = {
        "vek.cdf_ugaussian_Pinv": (lambda a: vek.cdf_ugaussian_Pinv(a), "p"),
        "scipy.special.ndtri": (lambda a: special.ndtri(a), "p"),
        "vek.pdf_ugaussian": (lambda a: vek.pdf_ugaussian(a), "u"),
        "scipy.stats.norm.pdf": (lambda a: stats.norm.pdf(a), "u"),
    }
    pairs = [("vek.cdf_ugaussian_Pinv", "scipy.special.ndtri"), ("vek.pdf_ugaussian", "scipy.stats.norm.pdf")]
    times = {k: [] for k in rows}
    ratios = {a: [] for a, _ in pairs}
    for _ in range(args.rounds):
        data = {"p": rng.random(N), "u": rng.standard_normal(N)}
        data["p"][data["p"] == 0.0] = 0.5
        order = list(rows)
        rng.shuffle(order)
        best = {}
        for _ in range(3):
            for k in order:
                f, which = rows[k]
                t0 = time.perf_counter()
                f(data[which])
                dt = (time.perf_counter() - t0) / N * 1e9
                best[k] = min(best.get(k, dt), dt)
        for k in rows:
            times[k].append(best[k])
        for a, b in pairs:
            ratios[a].append(best[a] / best[b])
    print("ufunc_inv_bench --rounds %d --seed %d: %d elements" % (args.rounds, args.seed, N))
    for k in rows:
        line = "%-24s %7.2f ns/element" % (k, np.median(times[k]))
        for a, b in pairs:
            if a == k:
                r = ratios[a]
                line += "   %.3f (%.3f .. %.3f) of %s" % (np.median(r), min(r), max(r), b)
        print(line)


if __name__ == "__main__":
    main()
