// SPDX-License-Identifier: MIT
// Search for hard cases of the normal quantile and density: doubles whose
// Pinv(p) or phi(u) lies closest to a rounding midpoint.
//
//   hard_cases_inv [--density] [--share] [--runs R] [--run-length L] [--seed S]
//                  [--threads T] [--keep K]
//
// --share keeps the library's own bounds (not doubled): the share "to the
// accurate step" is then how often the portable kernel's fast path hands a
// double of these runs to the accurate phase, and the rows are only the
// nearest of those.
//
// For each region it scans R runs of L consecutive doubles from random
// starts (the runs depend on the seed only). The cheap evaluation is the
// library's own fast path (the portable kernel) with its derived bound
// doubled: every double nearer a midpoint than that bound (2^-8 ulp or more)
// reaches the accurate phase's margin form, which gives the distance of its
// unrounded value from the nearest midpoint and its own bound, in ulps. The
// K nearest per region are confirmed with MPFR: the quantile by the midpoint
// bracket Q(t + h) < q < Q(t - h') at up to 1024 bits, the density against
// MPFR's value rounded to the double grid. A double whose margin does not
// exceed the accurate phase's bound, or a confirmation that fails, makes the
// tool exit 1. Prints "input output" rows for
// tests/data/ugaussian_inv_hard_cases.txt and ugaussian_pdf_hard_cases.txt
// (selected by --density), with the margin as a comment.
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

#include "exact_tail.hpp"
#include "ugaussian_accurate.hpp"
#include "ugaussian_inv_kernel.hpp"
#include "ugaussian_pdf_kernel.hpp"
#include "vek/cdf.h"

namespace {

struct Region {
  const char* name;
  double lo, hi;  // of p, or of u
};

const Region kQuantileRegions[] = {
    {"p subnormal", 0x1p-1074, 0x1p-1022},
    {"2^-1022 <= p < 1e-20", 0x1p-1022, 1e-20},
    {"1e-20 <= p < 3.2e-5", 1e-20, 3.2e-5},
    {"3.2e-5 <= p < 1/4", 3.2e-5, 0.25},
    {"1/4 <= p < 1/2 - 2^-7", 0.25, 0.5 - 0x1p-7},
    {"1/2 - 2^-7 <= p < 1/2 (series)", 0.5 - 0x1p-7, 0.5},
    {"1/2 < p <= 1/2 + 2^-7 (series)", 0.5, 0.5 + 0x1p-7},
    {"1/2 + 2^-7 < p < 1", 0.5 + 0x1p-7, 1.0},
};

const Region kDensityRegions[] = {
    {"0 <= u < 1", 0.0, 1.0},
    {"1 <= u < 4", 1.0, 4.0},
    {"4 <= u < 20", 4.0, 20.0},
    {"20 <= u < 37.5", 20.0, 37.5},
    {"37.5 <= u < 38.6 (subnormal)", 37.5, 38.6},
};

struct Case {
  double x;
  double margin, bound;
};

thread_local std::vector<Case>* tl_best;
thread_local size_t tl_keep;
thread_local long tl_second;
thread_local bool tl_unproven;
thread_local double tl_input;  // the p being evaluated

void keep_case(double x, double margin, double bound) {
  ++tl_second;
  if (!(margin > bound)) tl_unproven = true;
  std::vector<Case>& b = *tl_best;
  if (b.size() < tl_keep || margin < b.back().margin) {
    b.push_back({x, margin, bound});
    std::sort(b.begin(), b.end(), [](const Case& a, const Case& c) { return a.margin < c.margin; });
    if (b.size() > tl_keep) b.pop_back();
  }
}

template <int W>
struct InverseScreen {
  static constexpr double kWiden = W;
  static double fallback(double q, double t0) {
    double margin, bound;
    const double t = vek_detail_ugaussian_Qinv_accurate_margin(q, t0, &margin, &bound);
    keep_case(tl_input, margin, bound);
    return t;
  }
};

template <int W>
struct DensityScreen {
  static constexpr double kWiden = W;
  static double fallback(double t) {
    double margin, bound;
    const double v = vek_detail_ugaussian_pdf_accurate_margin(t, &margin, &bound);
    keep_case(t, margin, bound);
    return v;
  }
};

// Sign of Q(t + step) - q in MPFR (t + step exact), 0 if undecided at 1024 bits.
int compare_q(double t, double step, double q) {
  for (mpfr_prec_t prec : {256, 1024}) {
    mpfr_t m, v;
    mpfr_inits2(prec, m, v, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(m, t, MPFR_RNDN);
    mpfr_add_d(m, m, step, MPFR_RNDN);
    vek_tools::exact_q(v, m, prec + 32);
    const int c = mpfr_cmp_d(v, q);
    mpfr_clears(m, v, static_cast<mpfr_ptr>(nullptr));
    if (c != 0) return c > 0 ? 1 : -1;
  }
  return 0;
}

bool quantile_confirmed(double p, double z) {
  const bool upper = p >= 0.5;
  const double q = upper ? 1.0 - p : p;
  const double t = upper ? z : -z;
  if (!(t > 0.0)) return false;
  const double up = (std::nextafter(t, INFINITY) - t) / 2;
  const double down = (t - std::nextafter(t, 0.0)) / 2;
  return compare_q(t, up, q) < 0 && compare_q(t, -down, q) > 0;
}

// phi(u) rounded to the double grid by MPFR (exact rounding of a 512-bit value).
double density_mpfr(double u) {
  mpfr_t x, v;
  mpfr_inits2(512, x, v, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(x, u, MPFR_RNDN);
  vek_tools::exact_phi(v, x, 512);
  // Onto the grid: v 2^1074 rounded to an integer where v is subnormal.
  double r;
  if (mpfr_cmp_d(v, 0x1p-1022) < 0) {
    mpfr_mul_2ui(v, v, 1074, MPFR_RNDN);
    mpfr_rint(v, v, MPFR_RNDN);
    r = std::ldexp(mpfr_get_d(v, MPFR_RNDN), -1074);
  } else {
    r = mpfr_get_d(v, MPFR_RNDN);
  }
  mpfr_clears(x, v, static_cast<mpfr_ptr>(nullptr));
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 1000, length = 100000;
  unsigned seed = 1;
  int threads = 4, keep = 20;
  bool density = false, share = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--density" || a == "--share") {
      (a == "--density" ? density : share) = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (a == "--runs")
      runs = std::atol(argv[++i]);
    else if (a == "--run-length")
      length = std::atol(argv[++i]);
    else if (a == "--seed")
      seed = static_cast<unsigned>(std::atol(argv[++i]));
    else if (a == "--threads")
      threads = std::atoi(argv[++i]);
    else if (a == "--keep")
      keep = std::atoi(argv[++i]);
  }
  std::printf("# Hard cases of the normal %s, found by\n", density ? "density" : "quantile");
  std::printf("#   tools/hard_cases_inv%s%s --runs %ld --run-length %ld --seed %u --keep %d\n",
              density ? " --density" : "", share ? " --share" : "", runs, length, seed, keep);
  std::printf("# Columns: %s, correctly rounded (confirmed with MPFR), hex;\n",
              density ? "u, phi(u)" : "p, Pinv(p)");
  std::printf("# the comment gives the accurate phase's distance to a midpoint in ulps.\n");
  bool ok = true;
  long scanned = 0;
  const Region* regions = density ? kDensityRegions : kQuantileRegions;
  const int nreg = density ? sizeof kDensityRegions / sizeof *kDensityRegions
                           : sizeof kQuantileRegions / sizeof *kQuantileRegions;
  for (int ri = 0; ri < nreg; ++ri) {
    const Region& reg = regions[ri];
    std::mt19937_64 rng(seed * 1000003u + static_cast<unsigned>(ri) + (density ? 500u : 0u));
    std::uniform_real_distribution<double> lin(reg.lo, reg.hi),
        lg(std::log2(reg.lo), std::log2(reg.hi));
    // Starts log-uniform over the wide regions of p, uniform elsewhere.
    const bool log_spread = !density && reg.hi / reg.lo > 4.0;
    std::vector<double> starts(runs);
    for (double& s : starts) s = log_spread ? std::exp2(lg(rng)) : lin(rng);
    std::vector<std::vector<Case>> best(runs);
    std::vector<long> second(threads), done(threads);
    std::vector<char> unproven(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        tl_keep = static_cast<size_t>(keep);
        tl_second = 0;
        tl_unproven = false;
        double sink = 0;
        long n = 0;
        for (long r = t; r < runs; r += threads) {
          tl_best = &best[r];
          double x = starts[r];
          for (long k = 0; k < length; ++k, x = std::nextafter(x, INFINITY)) {
            if (!(x < reg.hi)) break;
            tl_input = x;
            ++n;
            using vek_detail::WithoutFma;
            if (share)
              sink += density ? vek_detail::density<WithoutFma, DensityScreen<1>>(x)
                              : vek_detail::lower_inverse<WithoutFma, InverseScreen<1>>(x);
            else
              sink += density ? vek_detail::density<WithoutFma, DensityScreen<2>>(x)
                              : vek_detail::lower_inverse<WithoutFma, InverseScreen<2>>(x);
          }
        }
        second[t] = tl_second + (sink == -1.0);
        done[t] = n;
        unproven[t] = tl_unproven;
        mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
      });
    for (std::thread& th : pool) th.join();
    std::vector<Case> all;
    for (const auto& b : best) all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end(), [](const Case& a, const Case& c) {
      return a.margin < c.margin || (a.margin == c.margin && a.x < c.x);
    });
    // Runs from random starts may overlap, across threads too: each double once.
    all.erase(std::unique(all.begin(), all.end(),
                          [](const Case& a, const Case& c) { return a.x == c.x; }),
              all.end());
    all.resize(std::min(all.size(), static_cast<size_t>(keep)));
    long n2 = 0, nd = 0;
    for (long v : second) n2 += v;
    for (long v : done) nd += v;
    scanned += nd;
    bool region_unproven = false;
    for (char u : unproven) region_unproven = region_unproven || u;
    if (region_unproven) ok = false;
    std::printf(
        "# region %s: %ld doubles, %ld (%.3f%%) to the accurate step; nearest 2^%.1f ulp%s\n",
        reg.name, nd, n2, 100.0 * n2 / nd, all.empty() ? 0.0 : std::log2(all[0].margin),
        region_unproven ? "  UNPROVEN (margin within the bound)" : "");
    for (const Case& c : all) {
      double out;
      bool agree;
      if (density) {
        out = vek_pdf_ugaussian(c.x);
        agree = out == density_mpfr(c.x);
      } else {
        out = vek_cdf_ugaussian_Pinv(c.x);
        agree = quantile_confirmed(c.x, out);
      }
      if (!agree) ok = false;
      std::printf("%a %a  # 2^%.1f ulp (bound 2^%.1f)%s\n", c.x, out, std::log2(c.margin),
                  std::log2(c.bound), agree ? "" : "  MISMATCH");
    }
    std::fflush(stdout);
  }
  std::printf("# scanned %ld doubles in all\n", scanned);
  return ok ? 0 : 1;
}
