// SPDX-License-Identifier: MIT
// Search for hard cases of the normal tail: doubles u whose Q(u) lies
// closest to a rounding boundary (the midpoint between two doubles).
//
//   hard_cases [--runs R] [--run-length L] [--seed S] [--threads T] [--keep K]
//
// For each region of u it scans R runs of L consecutive doubles from random
// starts. The cheap evaluation is the library's own fast path (the portable
// kernel) with its derived bound doubled: a double whose Q lies within the
// bound of a midpoint fails that widened rounding test, so every double
// nearer a midpoint than the bound (2^-23 ulp or more) reaches the second
// step, the accurate phase's fixed-point value (within 2^-120 relative, not
// rounded). Its distance to the nearest midpoint in ulps ranks the double;
// the K nearest per region are confirmed with MPFR at 256 bits (the tool
// fails if MPFR's distance or correctly rounded value disagrees). Prints "u P(u) Q(u)" rows for
// tests/data/ugaussian_hard_cases.txt with the distance as a comment, and the number of doubles
// scanned. Runs and their starting points depend on the seed only, never on the threads.
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exact_tail.hpp"
#include "ugaussian_accurate.hpp"
#include "ugaussian_kernel.hpp"

namespace {

struct Region {
  const char* name;
  double lo, hi;
};
const Region kRegions[] = {
    {"-8.3 .. -4", -8.3, -4.0},
    {"-4 .. 0", -4.0, 0.0},
    {"0 .. 4", 0.0, 4.0},
    {"4 .. 8", 4.0, 8.0},
    {"8 .. 20", 8.0, 20.0},
    {"20 .. 37.5", 20.0, 37.5},
    {"37.5 .. 38.48 (subnormal)", 37.5, 38.48},
};

struct Case {
  double u;
  double dist;  // |Q - midpoint| in ulps of the result
};

// Distance in ulps of the result from Q(u) to the nearest rounding midpoint,
// from the fixed-point value r 2^(e - 126).
double midpoint_distance(double u) {
  uint64_t hi, lo;
  int e;
  vek_detail_ugaussian_Q_accurate_fixed(u, &hi, &lo, &e);
  const int p = hi >> 62 ? 126 : hi >> 61 ? 125 : 124;
  const int top = p + e - 126;
  const int keep = top >= -1022 ? 53 : top + 1075;
  const int drop = p + 1 - keep;  // 72 .. 127 bits below the last kept one
  // The dropped bits as a fraction of one ulp, in double: enough to rank.
  long double frac;
  if (drop >= 64) {
    const uint64_t h = drop == 64 ? 0 : hi & ((uint64_t{1} << (drop - 64)) - 1);
    frac = (std::ldexp(static_cast<long double>(h), 64) + static_cast<long double>(lo)) /
           std::ldexp(1.0L, drop);
  } else {
    frac = static_cast<long double>(lo & ((uint64_t{1} << drop) - 1)) / std::ldexp(1.0L, drop);
  }
  return static_cast<double>(std::fabs(frac - 0.5L));
}

void exact_q(mpfr_t out, double u) {
  mpfr_t x;
  mpfr_init2(x, 64);
  mpfr_set_d(x, u, MPFR_RNDN);  // exact
  vek_tools::exact_q(out, x, 300);
  mpfr_clear(x);
}

// MPFR's distance to the nearest midpoint in ulps, and the rounded value.
double mpfr_distance(double u, double& rounded) {
  mpfr_t q, d;
  mpfr_inits2(256, q, d, static_cast<mpfr_ptr>(nullptr));
  exact_q(q, u);
  rounded = mpfr_get_d(q, MPFR_RNDN);
  const long e = mpfr_get_exp(q);
  const long ulp_exp = std::max(e - 53, -1074L);
  mpfr_mul_2si(d, q, -ulp_exp, MPFR_RNDN);  // Q in ulps
  mpfr_t f;
  mpfr_init2(f, 256);
  mpfr_floor(f, d);
  mpfr_sub(d, d, f, MPFR_RNDN);
  mpfr_sub_d(d, d, 0.5, MPFR_RNDN);
  const double r = std::fabs(mpfr_get_d(d, MPFR_RNDN));
  mpfr_clears(q, d, f, static_cast<mpfr_ptr>(nullptr));
  return r;
}

double step_up(double x) { return std::nextafter(x, INFINITY); }

// The kernel's fallback as a test double: every double the widened test
// cannot decide is ranked by its accurate distance to a midpoint.
thread_local std::vector<Case>* tl_best;
thread_local size_t tl_keep;
thread_local long tl_second;
struct Screen {
  static constexpr double kWiden = 2.0;
  static void observe(double, double, double, double, int, bool) {}
  static double fallback(double u) {
    ++tl_second;
    const double dist = midpoint_distance(u);
    std::vector<Case>& b = *tl_best;
    if (b.size() < tl_keep || dist < b.back().dist) {
      b.push_back({u, dist});
      std::sort(b.begin(), b.end(), [](const Case& x, const Case& y) { return x.dist < y.dist; });
      if (b.size() > tl_keep) b.pop_back();
    }
    return 0.0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  long runs = 1000, length = 100000;
  unsigned seed = 1;
  int threads = 4, keep = 40;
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
  std::printf("# Hard cases of the normal tails, found by\n");
  std::printf("#   tools/hard_cases --runs %ld --run-length %ld --seed %u --keep %d\n", runs,
              length, seed, keep);
  std::printf("# Columns: u, P(u), Q(u) correctly rounded (MPFR, 256 bits), hex;\n");
  std::printf("# the comment gives |Q(u) - midpoint| in ulps.\n");
  bool ok = true;
  long scanned = 0;
  for (const Region& reg : kRegions) {
    // Run starts from the seed alone: uniform in the region.
    std::mt19937_64 rng(seed * 1000003u + static_cast<unsigned>(&reg - kRegions));
    std::uniform_real_distribution<double> pick(reg.lo, reg.hi);
    std::vector<double> starts(runs);
    for (double& s : starts) s = pick(rng);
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
          for (long k = 0; k < length; ++k, u = step_up(u))
            sink += vek_detail::upper<vek_detail::WithoutFma, Screen>(u);
        }
        second[t] = tl_second + (sink == -1.0);  // sink keeps the calls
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
    std::printf("# region %s: %ld doubles, %ld (%.3f%%) to the accurate step; nearest 2^%.1f ulp\n",
                reg.name, runs * length, n2, 100.0 * n2 / (runs * length),
                all.empty() ? 0.0 : std::log2(all[0].dist));
    for (const Case& c : all) {
      double q, p;
      const double md = mpfr_distance(c.u, q);
      mpfr_distance(-c.u, p);
      const double lib = vek_detail_ugaussian_Q_accurate(c.u);
      // The accurate phase is within 2^-120 relative (2^-67 ulp); the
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
