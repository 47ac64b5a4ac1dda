// SPDX-License-Identifier: MIT
// Search for hard cases of the normal tail: doubles u whose Q(u) lies
// closest to a rounding boundary: the midpoint between two doubles
// (round-to-nearest, the default) or, with --boundary double, a double
// itself (the boundaries of the three directed modes).
//
//   hard_cases [--boundary midpoint|double] [--runs R] [--run-length L] [--seed S]
//              [--threads T] [--keep K]
//
// For each region of u it scans R runs of L consecutive doubles from random
// starts. The cheap evaluation is the library's own fast path (the portable
// kernel) with its derived bound doubled: a double whose Q lies within the
// bound of a midpoint fails that widened rounding test, so every double
// nearer a midpoint than the bound (2^-23 ulp or more) reaches the second
// step, the accurate phase's fixed-point value (within 2^-120 relative, not
// rounded). Its distance to the nearest midpoint in ulps ranks the double;
// the K nearest per region are confirmed with MPFR at 256 bits (the tool
// fails if MPFR's distance or correctly rounded value disagrees). For the
// doubles as boundaries the screen is the same fast path, run to nearest:
// its observed value and bound (doubled) tell whether a double lies near
// (near_double). Prints rows for
// tests/data/ugaussian_hard_cases.txt with the distance as a comment: "u P(u) Q(u)" rounded to
// nearest, and for --boundary double also P(u) and Q(u) rounded downward and upward (toward
// zero is downward: the tails are positive). Every kept case is also checked against the
// library's accurate phase in all four modes (and so its last phase where that one cannot
// decide), and each region reports how many doubles the accurate phase could not decide. Runs
// and their starting points depend on the seed only, never on the threads.
#include <mpfr.h>

#include <algorithm>
#include <cfenv>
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
  double dist;  // |Q - boundary| in ulps of the result
};

bool g_doubles = false;  // --boundary double

// The distance in ulps of the result from Q to the nearest boundary, given
// Q's position frac in [0, 1) between two doubles, in ulps.
// (in long double: 1 - frac keeps its low bits).
double boundary_distance(long double frac) {
  return static_cast<double>(g_doubles ? std::min(frac, 1.0L - frac) : std::fabs(frac - 0.5L));
}

// Q(u)'s position between two doubles in ulps of the result, from the
// accurate phase's fixed-point value r 2^(e - 126), and that value's error
// bound in the same units (2^-120 r, above the certified 2^-120.8).
long double accurate_position(double u, double& bound) {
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
  bound = std::ldexp(static_cast<double>((hi >> 56) + 1), -drop);
  return frac;
}

void exact_q(mpfr_t out, double u) {
  mpfr_t x;
  mpfr_init2(x, 64);
  mpfr_set_d(x, u, MPFR_RNDN);  // exact
  vek_tools::exact_q(out, x, 300);
  mpfr_clear(x);
}

// MPFR's distance to the nearest boundary in ulps, and the value rounded
// to nearest, downward and upward (rigorously: a 256-bit value rounded
// again would give 1 for 1 - 2^-262 rounded downward).
double mpfr_distance(double u, double (&rounded)[3]) {
  const mpfr_rnd_t rnd[3] = {MPFR_RNDN, MPFR_RNDD, MPFR_RNDU};
  vek_tools::rounded_q(u, rnd, 3, rounded);
  mpfr_t q, d;
  mpfr_inits2(256, q, d, static_cast<mpfr_ptr>(nullptr));
  exact_q(q, u);
  const long e = mpfr_get_exp(q);
  const long ulp_exp = std::max(e - 53, -1074L);
  mpfr_mul_2si(d, q, -ulp_exp, MPFR_RNDN);  // Q in ulps
  mpfr_t f;
  mpfr_init2(f, 256);
  mpfr_floor(f, d);
  mpfr_sub(d, d, f, MPFR_RNDN);  // the position in [0, 1), exact
  if (g_doubles && mpfr_cmp_d(d, 0.5) > 0) mpfr_ui_sub(d, 1, d, MPFR_RNDN);  // exact
  const double r = boundary_distance(mpfr_get_ld(d, MPFR_RNDN));
  mpfr_clears(q, d, f, static_cast<mpfr_ptr>(nullptr));
  return r;
}

double step_up(double x) { return std::nextafter(x, INFINITY); }

// The candidates of a run: the K nearest, ranked by the accurate distance to
// a boundary, and the count of those the accurate phase cannot decide (in
// the boundary's sense).
thread_local std::vector<Case>* tl_best;
thread_local size_t tl_keep;
thread_local long tl_second, tl_undecided;
void consider(double u) {
  ++tl_second;
  double bound;
  const double dist = boundary_distance(accurate_position(u, bound));
  if (dist <= bound) ++tl_undecided;
  std::vector<Case>& b = *tl_best;
  if (b.size() < tl_keep || dist < b.back().dist) {
    b.push_back({u, dist});
    std::sort(b.begin(), b.end(), [](const Case& x, const Case& y) { return x.dist < y.dist; });
    if (b.size() > tl_keep) b.pop_back();
  }
}

// Whether a double lies within twice the fast path's bound of its value,
// from what the kernel observes (run to nearest, its proven mode): Q(x) or
// Q(|x|) ~ 2^m (hi + lo) within err, absolute (m = 0) or relative. The value
// is scaled to units of its result's ulp (2^-53 for 1 - Q(|x|), x < 0 in
// the tail; 2^-1074 where subnormal), exactly, and its distance to the
// nearest integer taken in double-double; 2^-50 ulp more covers the
// roundings of this test.
bool near_double(double x, double hi, double lo, double err, int m, bool rel) {
  const auto ulp_log2 = [](int top) { return std::max(top - 52, -1074); };
  int s;
  double e;
  if (!rel) {
    s = -ulp_log2(std::ilogb(hi));
    e = std::ldexp(err, s);
  } else {
    s = x < 0 ? m + 53 : m - ulp_log2(std::ilogb(hi) + m);
    e = err * std::ldexp(std::fabs(hi), s);
  }
  const double yh = std::ldexp(hi, s), yl = std::ldexp(lo, s);
  double d = (yh - std::nearbyint(yh)) + yl;  // the subtraction is exact
  d -= std::nearbyint(d);
  return std::fabs(d) <= 2 * e + 0x1p-50;
}

// The kernel's observer and fallback as test doubles, with the bound
// doubled: midpoints are what the kernel's own rounding test looks for, so
// every double it cannot decide is a candidate; doubles are looked for in
// what it observes.
struct Screen {
  static constexpr double kWiden = 2.0;
  static void observe(double x, double hi, double lo, double err, int m, bool rel) {
    // The direct region passes its bound widened, the tail its own.
    if (g_doubles && near_double(x, hi, lo, rel ? err : err / kWiden, m, rel)) consider(x);
  }
  static double fallback(double u) {
    if (!g_doubles) consider(u);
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
    else if (a == "--boundary")
      g_doubles = std::string(argv[i + 1]) == "double";
  }
  const char* kind = g_doubles ? "a double" : "a midpoint";
  std::printf("# Hard cases of the normal tails, found by\n");
  std::printf(
      "#   tools/hard_cases --boundary %s --runs %ld --run-length %ld --seed %u --keep %d\n",
      g_doubles ? "double" : "midpoint", runs, length, seed, keep);
  std::printf("# Columns: u, P(u), Q(u) correctly rounded (MPFR, 256 bits), hex%s;\n",
              g_doubles ? ", then P(u) downward, upward, Q(u) downward, upward" : "");
  std::printf("# the comment gives the distance from Q(u) to %s in ulps.\n", kind);
  bool ok = true;
  long scanned = 0;
  for (const Region& reg : kRegions) {
    // Run starts from the seed alone: uniform in the region.
    std::mt19937_64 rng(seed * 1000003u + static_cast<unsigned>(&reg - kRegions));
    std::uniform_real_distribution<double> pick(reg.lo, reg.hi);
    std::vector<double> starts(runs);
    for (double& s : starts) s = pick(rng);
    std::vector<std::vector<Case>> best(runs);
    std::vector<long> second(threads), undecided(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        tl_keep = static_cast<size_t>(keep);
        tl_second = tl_undecided = 0;
        double sink = 0;
        for (long r = t; r < runs; r += threads) {
          tl_best = &best[r];
          double u = starts[r];
          for (long k = 0; k < length; ++k, u = step_up(u))
            sink += vek_detail::upper<vek_detail::WithoutFma, Screen>(u);
        }
        second[t] = tl_second + (sink == -1.0);  // sink keeps the calls
        undecided[t] = tl_undecided;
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
    long n2 = 0, n3 = 0;
    for (long v : second) n2 += v;
    for (long v : undecided) n3 += v;
    std::printf(
        "# region %s: %ld doubles, %ld (%.3f%%) to the accurate step, %ld to the last; "
        "nearest 2^%.1f ulp\n",
        reg.name, runs * length, n2, 100.0 * n2 / (runs * length), n3,
        all.empty() ? 0.0 : std::log2(all[0].dist));
    for (const Case& c : all) {
      double q[3], p[3];
      const double md = mpfr_distance(c.u, q);
      mpfr_distance(-c.u, p);
      // The library in each mode: the accurate phase, and the last phase
      // where that one cannot decide.
      constexpr int kModes[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
      bool same = true;
      for (int m = 0; m < 4; ++m) {
        std::fesetround(kModes[m]);
        const double lib = vek_detail_ugaussian_Q_accurate(c.u);
        std::fesetround(FE_TONEAREST);
        same = same && lib == q[m == 3 ? 1 : m];
      }
      // The accurate phase is within 2^-120 relative (2^-67 ulp); the
      // ranking keeps about 64 bits: agreement to 2^-60 ulp.
      const bool agree = std::fabs(md - c.dist) <= 0x1p-60 && same;
      if (!agree) ok = false;
      if (g_doubles)
        std::printf("%a %a %a %a %a %a %a  # 2^%.1f ulp%s\n", c.u, p[0], q[0], p[1], p[2], q[1],
                    q[2], std::log2(md), agree ? "" : "  MISMATCH");
      else
        std::printf("%a %a %a  # 2^%.1f ulp%s\n", c.u, p[0], q[0], std::log2(md),
                    agree ? "" : "  MISMATCH");
    }
    std::fflush(stdout);
  }
  std::printf("# scanned %ld doubles in all\n", scanned);
  return ok ? 0 : 1;
}
