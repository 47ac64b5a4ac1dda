#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Time two or more builds of tails_bench in alternation, ratios within a round.

    python3 bench/compare_builds.py [--rounds 20] [--cpu 7] [--filter REGEX]
        [--base ROW] NAME=PATH/TO/tails_bench NAME=PATH/TO/tails_bench ...

Each round runs every build's tails_bench once on the same pinned CPU, in
an order reversed every other round, with the round's number in
VEK_BENCH_ROUND (a fresh order of the inputs, the same for every build
within a round). Every row is divided by the base row (by default the
hand-written erfc of the normal tails) of the same run, so that a change in
the core's speed between runs cancels; the table gives, per build and row,
the median ns per call and the median ratio with the lowest and highest
round. Prints Markdown. Builds with the AVX-512 kernel left out
(-DCMAKE_CXX_FLAGS=-DVEK_NO_AVX512_KERNEL) time the AVX2 arrays. A
benchmark, not a test.
"""
import argparse
import json
import os
import statistics
import subprocess

N = 1 << 16  # inputs per pass in tails_bench


def run(binary, cpu, pattern, number):
    env = dict(os.environ, VEK_BENCH_ROUND=str(number))
    out = subprocess.run(["taskset", "-c", cpu, binary, "--benchmark_format=json",
                          "--benchmark_filter=" + pattern, "--benchmark_min_time=0.05"],
                         check=True, stdout=subprocess.PIPE, env=env).stdout
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        rows[b["name"]] = b["cpu_time"] * scale / N
    return rows


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("builds", nargs="+", help="NAME=path to a tails_bench binary")
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--cpu", default="7")
    p.add_argument("--filter", default="BM_normal", help="Google Benchmark filter")
    p.add_argument("--base", default="BM_normal<normal_erfc_by_hand_P>",
                   help="the row every row of its mix is divided by")
    a = p.parse_args()
    builds = [b.split("=", 1) for b in a.builds]
    pattern = "%s|%s" % (a.filter, a.base.replace("<", ".").replace(">", "."))
    times, ratios = {}, {}
    for r in range(a.rounds):
        for name, binary in (builds if r % 2 == 0 else builds[::-1]):
            rows = run(binary, a.cpu, pattern, r)
            for row, ns in rows.items():
                base = "%s/%s" % (a.base, row.rsplit("/", 1)[1])
                if row == base or base not in rows:
                    continue
                times.setdefault((row, name), []).append(ns)
                ratios.setdefault((row, name), []).append(ns / rows[base])
    print("%d rounds on CPU %s, each row over %s of the same run\n" % (a.rounds, a.cpu, a.base))
    print("| row | build | ns per call, median | ratio, median | lowest–highest round |")
    print("|---|---|---:|---:|---:|")
    for row, name in sorted(times, key=lambda k: (k[0], [b[0] for b in builds].index(k[1]))):
        t, q = times[(row, name)], ratios[(row, name)]
        print("| %s | %s | %.3f | %.3f | %.3f–%.3f |" % (row, name, statistics.median(t),
                                                       statistics.median(q), min(q), max(q)))


if __name__ == "__main__":
    main()
