#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turn tails_bench's JSON output into the tables of docs/performance.md.

    build-bench/bench/tails_bench --benchmark_repetitions=5 \\
        --benchmark_report_aggregates_only=true --benchmark_format=json > bench.json
    python3 bench/report.py bench.json
"""
import json
import re
import sys

N = 4096  # calls per benchmark iteration


def main(path):
    data = json.load(open(path))
    med = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        med[b["run_name"]] = b
    def ns(name):
        b = med[name]
        scale = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        return b["real_time"] * scale / N

    ctx = data["context"]
    print("Google Benchmark on %s: %d CPUs at %.0f MHz (as reported), %s." % (
        ctx.get("host_name", "?"), ctx["num_cpus"], ctx["mhz_per_cpu"], ctx.get("date", "")))
    for mix, label in ((0, "typical, z ~ N(0, 1)"), (1, "tail-heavy, z ~ U[-38, 38]")):
        print()
        print("Mix: %s" % label)
        print()
        print("| function | ns per call | ratio to the baseline |")
        print("|---|---:|---:|")
        rows = [
            ("BM_lognormal<vek_cdf_lognormal_P>", "BM_lognormal<baseline_P>", "vek_cdf_lognormal_P"),
            ("BM_lognormal<vek_cdf_lognormal_Q>", "BM_lognormal<baseline_Q>", "vek_cdf_lognormal_Q"),
            ("BM_lognormal<baseline_P>", "BM_lognormal<baseline_P>", "baseline P: log, then 0.5 erfc(-u/sqrt 2)"),
            ("BM_lognormal<baseline_Q>", "BM_lognormal<baseline_Q>", "baseline Q: log, then 0.5 erfc(u/sqrt 2)"),
            ("BM_lognormal<log_only>", "BM_lognormal<baseline_P>", "(log x - mu) / sigma alone (the floor)"),
            ("BM_normal<vek_cdf_ugaussian_P>", "BM_normal<normal_baseline_P>", "vek_cdf_ugaussian_P"),
            ("BM_normal<vek_cdf_ugaussian_Q>", "BM_normal<normal_baseline_P>", "vek_cdf_ugaussian_Q"),
            ("BM_normal<normal_baseline_P>", "BM_normal<normal_baseline_P>", "normal baseline: 0.5 erfc(-u/sqrt 2)"),
            ("BM_lognormal_latency<vek_cdf_lognormal_P>", "BM_lognormal_latency<baseline_P>", "latency: vek_cdf_lognormal_P"),
            ("BM_lognormal_latency<baseline_P>", "BM_lognormal_latency<baseline_P>", "latency: baseline P"),
        ]
        for name, base, label in rows:
            key, bkey = "%s/tail_heavy:%d" % (name, mix), "%s/tail_heavy:%d" % (base, mix)
            if key in med and bkey in med:
                print("| %s | %.2f | %.2f |" % (label, ns(key), ns(key) / ns(bkey)))
    print()
    print("Threads, typical mix, vek_cdf_lognormal_P (each thread runs the whole loop):")
    print()
    print("| threads | total calls per second | per thread |")
    print("|---:|---:|---:|")
    for name, b in sorted(med.items(), key=lambda kv: kv[1].get("threads", 0)):
        m = re.match(r"BM_lognormal<vek_cdf_lognormal_P>/0/real_time/threads:(\d+)", name)
        if m:
            t = int(m.group(1))
            rate = b["items_per_second"]
            print("| %d | %.3g | %.3g |" % (t, rate, rate / t))


if __name__ == "__main__":
    main(sys.argv[1])
