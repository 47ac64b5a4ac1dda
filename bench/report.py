#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Run tails_bench in interleaved rounds and print the tables of docs/performance.md.

    /usr/bin/python3 bench/report.py build-bench/bench/tails_bench --rounds 30 \\
        --cpu 6 --thread-cpus 6,7 --save build-bench/rounds.json

One round runs every single-thread row once, in the program's order (each row
beside the hand-written erfc it is compared with), pinned to --cpu, then the
thread rows pinned to
--thread-cpus; each round's inputs come in an order of their own
(VEK_BENCH_ROUND, the round's number). Every ratio is taken within its round; the tables give the
median over the rounds and the spread: the middle half of the rounds
(quartiles) and the lowest and highest round.

The core flips between a quiet and a contended state. The floor row,
(log x - mu) / sigma, runs first and last in each round as a probe: when the
probes of all rounds fall into two groups (a gap of more than 1.3x between
them, each group holding at least a tenth of the probes), a round is quiet if all four of its probes lie below the gap,
contended if all lie above, and mixed otherwise; quiet and contended rounds
are reported apart. --load re-prints the tables from a saved run.
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys

N = 65536  # calls per benchmark iteration: the distinct values of a mix
MIXES = ((0, "typical, z ~ N(0, 1)"), (1, "tail-heavy, z ~ U[-38, 38]"))
FLOOR = ("BM_lognormal<log_only>", "BM_lognormal<log_only_again>")
BOOST = "bm::policies::policy<>"
ROWS = [  # (row, the hand-written erfc it is compared with, label)
    ("BM_lognormal<vek_cdf_lognormal_P>", "BM_lognormal<erfc_by_hand_P>", "vek_cdf_lognormal_P"),
    ("BM_lognormal<erfc_by_hand_P>", "BM_lognormal<erfc_by_hand_P>",
     "hand-written erfc P: log, then 0.5 erfc(-u sqrt(1/2))"),
    ("BM_lognormal<rmath_P>", "BM_lognormal<erfc_by_hand_P>", "libRmath plnorm, lower"),
    ("BM_lognormal<boost_P<%s>>" % BOOST, "BM_lognormal<erfc_by_hand_P>",
     "Boost.Math cdf, default policy"),
    ("BM_lognormal<boost_P<NoPromote>>", "BM_lognormal<erfc_by_hand_P>",
     "Boost.Math cdf, promote_double<false>"),
    ("BM_lognormal_array<vek_cdf_lognormal_P_array>", "BM_lognormal<erfc_by_hand_P>",
     "vek_cdf_lognormal_P_array"),
    ("BM_lognormal_array<sleef_lognormal_P>", "BM_lognormal<erfc_by_hand_P>",
     "SLEEF AVX2 loop P: Sleef_logd4_u10, 0.5 Sleef_erfcd4_u15"),
    ("BM_lognormal<vek_cdf_lognormal_Q>", "BM_lognormal<erfc_by_hand_Q>", "vek_cdf_lognormal_Q"),
    ("BM_lognormal<erfc_by_hand_Q>", "BM_lognormal<erfc_by_hand_Q>",
     "hand-written erfc Q: log, then 0.5 erfc(u sqrt(1/2))"),
    ("BM_lognormal<rmath_Q>", "BM_lognormal<erfc_by_hand_Q>", "libRmath plnorm, upper"),
    ("BM_lognormal<boost_Q<%s>>" % BOOST, "BM_lognormal<erfc_by_hand_Q>",
     "Boost.Math cdf(complement), default policy"),
    ("BM_lognormal<boost_Q<NoPromote>>", "BM_lognormal<erfc_by_hand_Q>",
     "Boost.Math cdf(complement), promote_double<false>"),
    ("BM_lognormal_array<vek_cdf_lognormal_Q_array>", "BM_lognormal<erfc_by_hand_Q>",
     "vek_cdf_lognormal_Q_array"),
    ("BM_lognormal_array<sleef_lognormal_Q>", "BM_lognormal<erfc_by_hand_Q>",
     "SLEEF AVX2 loop Q: Sleef_logd4_u10, 0.5 Sleef_erfcd4_u15"),
    ("BM_lognormal<log_only>", "BM_lognormal<erfc_by_hand_P>",
     "(log x - mu) / sigma alone (the floor)"),
    ("BM_normal<vek_cdf_ugaussian_P>", "BM_normal<normal_erfc_by_hand_P>", "vek_cdf_ugaussian_P"),
    ("BM_normal<vek_cdf_ugaussian_Q>", "BM_normal<normal_erfc_by_hand_P>", "vek_cdf_ugaussian_Q"),
    ("BM_normal<normal_erfc_by_hand_P>", "BM_normal<normal_erfc_by_hand_P>",
     "hand-written erfc, normal: 0.5 erfc(-u sqrt(1/2))"),
    ("BM_normal_array<vek_cdf_ugaussian_P_array>", "BM_normal<normal_erfc_by_hand_P>",
     "vek_cdf_ugaussian_P_array"),
    ("BM_normal_array<vek_cdf_ugaussian_Q_array>", "BM_normal<normal_erfc_by_hand_P>",
     "vek_cdf_ugaussian_Q_array"),
    ("BM_normal_array<sleef_ugaussian_P>", "BM_normal<normal_erfc_by_hand_P>",
     "SLEEF AVX2 loop: 0.5 Sleef_erfcd4_u15(-u sqrt(1/2))"),
    ("BM_lognormal_latency<vek_cdf_lognormal_P>", "BM_lognormal_latency<erfc_by_hand_P>",
     "latency: vek_cdf_lognormal_P"),
    ("BM_lognormal_latency<erfc_by_hand_P>", "BM_lognormal_latency<erfc_by_hand_P>",
     "latency: hand-written erfc P"),
]
THREADS = "BM_lognormal<vek_cdf_lognormal_P>/0/real_time/threads:%d"
GAP = 1.3
MIN_SHARE = 0.1


def run_json(cmd, env):
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, env=env).stdout
    return json.loads(out)


def one_round(args, number):
    """ns per call for every single-thread row; calls per second for the thread rows.
    The round's number orders the inputs afresh (VEK_BENCH_ROUND)."""
    env = dict(os.environ, VEK_BENCH_ROUND=str(number))
    single = run_json(["taskset", "-c", args.cpu, args.binary, "--benchmark_format=json",
                       "--benchmark_filter=-threads", "--benchmark_min_time=%g" % args.min_time],
                      env)
    threads = run_json(["taskset", "-c", args.thread_cpus, args.binary, "--benchmark_format=json",
                        "--benchmark_filter=threads", "--benchmark_min_time=%g" % args.min_time],
                       env)
    row = {}
    for b in single["benchmarks"]:
        scale = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        row[b["name"]] = b["cpu_time"] * scale / N  # CPU time: descheduling is not counted
    for b in threads["benchmarks"]:
        row[b["name"]] = b["items_per_second"]
    return {"context": single["context"], "row": row}


def key(name, mix):
    return "%s/tail_heavy:%d" % (name, mix)


def states(rounds):
    """Label each round quiet, contended or mixed from its four floor probes."""
    probes = [[r["row"][key(f, m)] for f in FLOOR for m in (0, 1)] for r in rounds]
    values = sorted(v for p in probes for v in p)
    least = max(1, math.ceil(MIN_SHARE * len(values)))  # a state holds this many probes
    gaps = [(values[i + 1] / values[i], math.sqrt(values[i] * values[i + 1]))
            for i in range(least - 1, len(values) - least)]
    ratio, cut = max(gaps) if gaps else (1.0, None)
    if ratio < GAP:
        return ["all"] * len(rounds), None
    labels = []
    for p in probes:
        below = sum(v < cut for v in p)
        labels.append("quiet" if below == len(p) else "contended" if below == 0 else "mixed")
    return labels, cut


def spread(values):
    """Median, middle half (quartiles) and extremes over the rounds."""
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q2, q1, q3, min(values), max(values)


def table(rounds, mix):
    print("| function | ns per call, median | ratio to the hand-written erfc, median | middle half of rounds |"
          " lowest–highest round |")
    print("|---|---:|---:|---:|---:|")
    for name, base, label in ROWS:
        k, bk = key(name, mix), key(base, mix)
        if k not in rounds[0]["row"]:
            continue
        ns = statistics.median(r["row"][k] for r in rounds)
        med, q1, q3, lo, hi = spread([r["row"][k] / r["row"][bk] for r in rounds])
        if k == bk:
            print("| %s | %.2f | 1.00 | | |" % (label, ns))
        else:
            print("| %s | %.2f | %.2f | %.2f–%.2f | %.2f–%.2f |" % (label, ns, med, q1, q3, lo, hi))


def report(data):
    rounds = data["rounds"]
    ctx = rounds[0]["context"]
    labels, cut = states(rounds)
    print("%d rounds; Google Benchmark reports %d CPUs at %.0f MHz; single-thread rows on CPU %s,"
          " thread rows on CPUs %s; %s." % (len(rounds), ctx["num_cpus"], ctx["mhz_per_cpu"],
                                            data["cpu"], data["thread_cpus"], ctx.get("date", "")))
    groups = [("all", "All rounds")]
    if cut is not None:
        count = {s: labels.count(s) for s in ("quiet", "contended", "mixed")}
        print()
        print("Core state from the floor probes (split at %.2f ns per call): %d quiet, %d contended,"
              " %d mixed rounds." % (cut, count["quiet"], count["contended"], count["mixed"]))
        groups = [(s, "%s rounds" % s.capitalize()) for s in ("quiet", "contended") if count[s]]
    else:
        probes = [r["row"][key(f, m)] for r in rounds for f in FLOOR for m in (0, 1)]
        print()
        print("Core state from the floor probes: one state throughout (%.2f–%.2f ns per call, no"
              " gap of %.1fx between two groups)." % (min(probes), max(probes), GAP))
    for state, title in groups:
        sel = [r for r, s in zip(rounds, labels) if state == "all" or s == state]
        for mix, mix_label in MIXES:
            print()
            print("%s (%d), mix: %s" % (title, len(sel), mix_label))
            print()
            table(sel, mix)
    print()
    print("Threads, typical mix, vek_cdf_lognormal_P, every thread running the whole loop"
          " (all rounds):")
    print()
    print("| threads | total calls per second, median | per thread, ratio to 1 thread: median |"
          " middle half of rounds | lowest–highest round |")
    print("|---:|---:|---:|---:|---:|")
    for t in (1, 2):
        if THREADS % t not in rounds[0]["row"]:
            continue
        total = statistics.median(r["row"][THREADS % t] for r in rounds)
        med, q1, q3, lo, hi = spread([r["row"][THREADS % t] / t / r["row"][THREADS % 1]
                                      for r in rounds])
        print("| %d | %.3g | %.2f | %.2f–%.2f | %.2f–%.2f |" % (t, total, med, q1, q3, lo, hi))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("binary", nargs="?", help="path to tails_bench")
    p.add_argument("--rounds", type=int, default=30)
    p.add_argument("--cpu", default="6", help="CPU for the single-thread rows")
    p.add_argument("--thread-cpus", default="6,7", help="CPUs for the thread rows")
    p.add_argument("--min-time", type=float, default=0.05, help="seconds per row and round")
    p.add_argument("--save", help="write the raw rounds to this JSON file")
    p.add_argument("--load", help="print the tables from a saved run instead of running")
    a = p.parse_args()
    if a.load:
        data = json.load(open(a.load))
    else:
        if not a.binary:
            p.error("give the tails_bench binary or --load")
        data = {"cpu": a.cpu, "thread_cpus": a.thread_cpus,
                "rounds": [one_round(a, i + 1) for i in range(a.rounds)]}
        if a.save:
            json.dump(data, open(a.save, "w"))
    report(data)


if __name__ == "__main__":
    sys.exit(main())
