// SPDX-License-Identifier: MIT
// Search for hard cases of the normal log-tails: doubles x whose logQ(x)
// lies closest to a rounding boundary (the midpoint between two doubles).
// logP(u) = logQ(-u) bit for bit, so each double x scanned is also the
// double -x of logP.
//
//   log_hard_cases [--runs R] [--run-length L] [--seed S] [--threads T] [--keep K]
//
// For each region of x it scans R runs of L consecutive doubles from random
// starts (uniform in x, or log-uniform for the wide regions). The cheap
// evaluation is the library's fast path (portable kernel) with its derived
// bound doubled: every double nearer a midpoint than that bound reaches the
// second step, the accurate phase's unrounded value (within 2^-119.5
// relative), whose distance to the nearest midpoint in ulps ranks it. The K
// nearest per region are confirmed with MPFR at 300 bits (the tool fails if
// MPFR's distance or correctly rounded value disagrees). Prints
// "u logP(u) logQ(u)" rows for tests/data/ugaussian_log_hard_cases.txt with
// the distance as a comment, and the number of doubles scanned. Runs and
// their starting points depend on the seed only, never on the threads.
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exact_log_tail.hpp"
#include "ugaussian_log_kernel.hpp"

namespace {

struct Region {
  const char* name;
  double lo, hi;
  bool log_uniform;
};
const Region kRegions[] = {
    {"-38.5 .. -8.3", -38.5, -8.3, false},
    {"-8.3 .. -4", -8.3, -4.0, false},
    {"-4 .. 0", -4.0, 0.0, false},
    {"0 .. 4", 0.0, 4.0, false},
    {"4 .. 38.5", 4.0, 38.5, false},
    {"38.5 .. 2^15", 38.5, 32768.0, true},
    {"2^15 .. 1.89e154", 32768.0, 1.89e154, true},
};

struct Case {
  double u;
  double dist;  // |logQ - midpoint| in ulps of the result
};

// Distance in ulps from logQ(x) to the nearest rounding midpoint, from the
// accurate phase's unrounded value.
double midpoint_distance(double x) {
  uint64_t hi, lo;
  int e, neg;
  vek_detail_ugaussian_logQ_accurate_wide(x, &hi, &lo, &e, &neg);
  const int keep = e >= -1022 ? 53 : e + 1075;
  if (keep <= 0) return 0.5;    // rounds to zero, far from any midpoint
  const int drop = 128 - keep;  // 75 .. 127
  const uint64_t h = hi & ((uint64_t{1} << (drop - 64)) - 1);
  const long double frac =
      (std::ldexp(static_cast<long double>(h), 64) + static_cast<long double>(lo)) /
      std::ldexp(1.0L, drop);
  return static_cast<double>(std::fabs(frac - 0.5L));
}

// MPFR's distance to the nearest midpoint in ulps, and the rounded value.
double mpfr_distance(double u, double& rounded) {
  mpfr_t q, d, f;
  mpfr_init2(q, 300);
  vek_tools::exact_logq(q, u, 300);  // raises the precision of q where u^2/2 needs it
  mpfr_inits2(mpfr_get_prec(q), d, f, static_cast<mpfr_ptr>(nullptr));
  rounded = mpfr_get_d(q, MPFR_RNDN);
  const long e = mpfr_get_exp(q);
  mpfr_abs(d, q, MPFR_RNDN);
  mpfr_mul_2si(d, d, -std::max(e - 53, -1074L), MPFR_RNDN);  // |logQ| in ulps
  mpfr_floor(f, d);
  mpfr_sub(d, d, f, MPFR_RNDN);
  mpfr_sub_d(d, d, 0.5, MPFR_RNDN);
  const double r = std::fabs(mpfr_get_d(d, MPFR_RNDN));
  mpfr_clears(q, d, f, static_cast<mpfr_ptr>(nullptr));
  return r;
}

thread_local std::vector<Case>* tl_best;
thread_local size_t tl_keep;
thread_local long tl_second;
struct Screen {
  static constexpr double kWiden = 2.0;
  static double fallback(double x) {
    ++tl_second;
    const double dist = midpoint_distance(x);
    std::vector<Case>& b = *tl_best;
    if (b.size() < tl_keep || dist < b.back().dist) {
      b.push_back({x, dist});
      std::sort(b.begin(), b.end(), [](const Case& p, const Case& q) { return p.dist < q.dist; });
      if (b.size() > tl_keep) b.pop_back();
    }
    return 0.0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  long runs = 1000, length = 100000;
  unsigned seed = 1;
  int threads = 4, keep = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--runs")
      runs = std::atol(argv[i + 1]);
    else if (a == "--run-length")
      length = std::atol(argv[i + 1]);
    else if (a == "--seed")
      seed = static_cast<unsigned>(std::atol(argv[i + 1]));
    else if (a == "--threads")
      threads = std::atoi(argv[i + 1]);
    else if (a == "--keep")
      keep = std::atoi(argv[i + 1]);
  }
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  std::printf("# Hard cases of the normal log-tails, found by\n");
  std::printf("#   tools/log_hard_cases --runs %ld --run-length %ld --seed %u --keep %d\n", runs,
              length, seed, keep);
  std::printf("# Columns: u, logP(u), logQ(u) correctly rounded (MPFR, 300 bits), hex;\n");
  std::printf("# the comment gives |logQ(u) - midpoint| in ulps.\n");
  bool ok = true;
  long scanned = 0;
  for (const Region& reg : kRegions) {
    std::mt19937_64 rng(seed * 1000003u + static_cast<unsigned>(&reg - kRegions));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> starts(runs);
    for (double& s : starts)
      s = reg.log_uniform ? reg.lo * std::exp(std::log(reg.hi / reg.lo) * unit(rng))
                          : reg.lo + (reg.hi - reg.lo) * unit(rng);
    std::vector<std::vector<Case>> best(runs);
    std::vector<long> second(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        tl_keep = static_cast<size_t>(keep);
        tl_second = 0;
        double sink = 0;
        for (long r = t; r < runs; r += threads) {
          tl_best = &best[r];
          double u = starts[r];
          for (long k = 0; k < length; ++k, u = std::nextafter(u, INFINITY))
            sink += vek_detail::log_upper<vek_detail::WithoutFma, Screen>(u);
        }
        second[t] = tl_second + (sink == 1.0);  // sink keeps the calls
        mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
      });
    for (std::thread& th : pool) th.join();
    std::vector<Case> all;
    for (const auto& b : best) all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end(), [](const Case& x, const Case& y) {
      return x.dist < y.dist || (x.dist == y.dist && x.u < y.u);
    });
    all.resize(std::min(all.size(), static_cast<size_t>(keep)));
    scanned += runs * length;
    long n2 = 0;
    for (long v : second) n2 += v;
    std::printf("# region %s: %ld doubles, %ld (%.4f%%) to the accurate step; nearest 2^%.1f ulp\n",
                reg.name, runs * length, n2, 100.0 * n2 / (runs * length),
                all.empty() ? 0.0 : std::log2(all[0].dist));
    for (const Case& c : all) {
      double q, p;
      const double md = mpfr_distance(c.u, q);
      mpfr_distance(-c.u, p);
      const double lib = vek_detail_ugaussian_logQ_accurate(c.u);
      // The accurate phase is within 2^-119.5 relative (2^-66.5 ulp); the
      // ranking keeps about 64 bits: agreement to 2^-60 ulp.
      const bool agree = std::fabs(md - c.dist) <= 0x1p-60 && lib == q;
      if (!agree) ok = false;
      std::printf("%a %a %a  # 2^%.1f ulp%s\n", c.u, p, q, std::log2(md),
                  agree ? "" : "  MISMATCH");
    }
    std::fflush(stdout);
  }
  std::printf("# scanned %ld doubles in all\n", scanned);
  return ok ? 0 : 1;
}
