// SPDX-License-Identifier: MIT
// Accuracy of the normal log-tails logP(u) = log Phi(u) and logQ(u) =
// log(1 - Phi(u)) against MPFR.
//
//   log_accuracy [--points N] [--seed S] [--impl public|<kernel>|naive|rmath]
//                [--threads T] [--check] [--structured-every K]
//                [--mode nearest|upward|downward|towardzero]
//
// For each range of u it evaluates N random points (uniform in u, or
// log-uniform in |u| for the wide ranges) and the structured points that fall
// in it (the kernels' region and interval edges with their neighbouring
// doubles, the underflow and overflow thresholds, runs of adjacent doubles),
// and prints for both functions the largest and the mean error in ulp, the
// share of correctly rounded results and the input of the worst error.
// Implementations: the exported functions, a kernel of the library's list by
// its name (src/kernel_list.hpp: portable, fma), log of the
// correctly rounded tails ("naive": what a user would write) and libRmath's
// pnorm(u, 0, 1, lower, 1) where the tool was built with it.
//
// The reference: MPFR at 200 bits (tools/exact_log_tail.hpp).
//
// --structured-every K takes every K-th structured point only (default 1:
// all of them, about 14,000, which cost far more than a short random sweep;
// the brief ctest sweeps take a fixed subset, the full set runs in CI).
//
// --mode calls the functions under that rounding mode (set around each call)
// and takes MPFR's value rounded in the same mode as the correct result.
//
// --check exits 1 unless every result is correctly rounded. The points, and
// the output, depend on the seed only, never on the threads.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exact_log_tail.hpp"
#include "kernel_list.hpp"
#include "rounding_mode.hpp"
#include "support/kernel_edges.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

#if defined(VEK_TOOLS_HAVE_RMATH)
#define MATHLIB_STANDALONE 1
#include <Rmath.h>
#endif

namespace {

using vek_test::hex;

constexpr int kPrec = 200;

// The rounding mode of the calls measured (--mode).
vek_tools::RoundingMode g_rounding;

// f(u) under the rounding mode measured.
double in_mode(double (*f)(double), double u) {
  return vek_tools::called_in(g_rounding.fe, [&] { return f(u); });
}

// logQ(u) to kPrec bits.
void exact_logq(mpfr_t out, double u) { vek_tools::exact_logq(out, u, kPrec); }

// |computed - exact| / ulp(exact), ulp(y) = 2^(e - 53) for 2^(e-1) <= |y| < 2^e,
// 2^-1074 below 2^-1022; 0 where both are the same infinity.
double ulp_error(double computed, const mpfr_t exact, double rounded) {
  if (std::isnan(computed)) return INFINITY;
  if (std::isinf(computed)) return computed == rounded ? 0.0 : INFINITY;
  mpfr_t d;
  mpfr_init2(d, kPrec + 64);
  mpfr_sub_d(d, exact, computed, MPFR_RNDN);
  mpfr_abs(d, d, MPFR_RNDN);
  const long e = mpfr_zero_p(exact) ? -2000 : mpfr_get_exp(exact);
  mpfr_mul_2si(d, d, -std::max(e - 53, -1074L), MPFR_RNDN);
  const double r = mpfr_get_d(d, MPFR_RNDN);
  mpfr_clear(d);
  return r;
}

struct Stats {
  long n = 0, exact = 0;
  double max = 0, sum = 0;
  std::string worst;
  void add(double err, bool cr, double u) {
    ++n;
    exact += cr;
    if (std::isfinite(err)) sum += err;
    if (err > max || worst.empty()) {
      max = std::max(max, err);
      worst = hex(u);
    }
  }
  void merge(const Stats& o) {
    n += o.n;
    exact += o.exact;
    sum += o.sum;
    if (o.max > max || (worst.empty() && !o.worst.empty())) {
      max = std::max(max, o.max);
      worst = o.worst;
    }
  }
};

struct Range {
  const char* name;
  double lo, hi;
  bool log_uniform;  // in |u|
};

const Range kRanges[] = {
    {"-40 .. -8.3", -40.0, -8.3, false},
    {"-8.3 .. -4", -8.3, -4.0, false},
    {"-4 .. 0", -4.0, 0.0, false},
    {"0 .. 4", 0.0, 4.0, false},
    {"4 .. 38.5", 4.0, 38.5, false},
    {"38.5 .. 2^15", 38.5, 32768.0, true},
    {"2^15 .. 2.1e154", 32768.0, 2.1e154, true},
};
constexpr int kNumRanges = sizeof kRanges / sizeof kRanges[0];

int range_of(double u) {
  for (int i = 0; i < kNumRanges; ++i)
    if (u < kRanges[i].hi) return i;
  return kNumRanges - 1;
}

typedef double (*Tail)(double);
struct Impl {
  Tail logp, logq;
};

double naive_logp(double u) { return std::log(vek_cdf_ugaussian_P(u)); }
double naive_logq(double u) { return std::log(vek_cdf_ugaussian_Q(u)); }
#if defined(VEK_TOOLS_HAVE_RMATH)
double rmath_logp(double u) { return pnorm(u, 0.0, 1.0, 1, 1); }
double rmath_logq(double u) { return pnorm(u, 0.0, 1.0, 0, 1); }
#endif

// A kernel of the library's list by its name, if this build has it and this
// CPU can run it.
bool pick_impl(const std::string& name, Impl& impl) {
  for (int i = 0; i < vek_detail_kernel_count(); ++i) {
    const vek_detail_kernel* k = vek_detail_kernel_at(i);
    if (name == k->name) {
      if (!k->available()) return false;
      impl = {k->ugaussian_logP, k->ugaussian_logQ};
      return true;
    }
  }
  if (name == "public")
    impl = {vek_cdf_ugaussian_logP, vek_cdf_ugaussian_logQ};
  else if (name == "naive")
    impl = {naive_logp, naive_logq};
#if defined(VEK_TOOLS_HAVE_RMATH)
  else if (name == "rmath")
    impl = {rmath_logp, rmath_logq};
#endif
  else
    return false;
  return true;
}

// Region and interval edges of the kernels and the thresholds of the
// results, each with 8 neighbouring doubles on both sides, both signs; and
// runs of 64 adjacent doubles.
std::vector<double> structured_points() {
  std::vector<double> anchors = vek_test::interval_edges();
  for (double a : {0.0,     4.0,  4.015625,   8.3,        37.5,        37.519,    38.0,
                   38.4854, 38.5, 40.0,       0x1p-30,    0x1p-54,     0x1p-1022, 1e3,
                   1e8,     1e77, 0x1.8p+512, 1.8961e154, 1.89615e154, 0x1.0p512})
    anchors.push_back(a);
  std::vector<double> pts;
  for (double a : anchors) {
    double lo = a, hi = a;
    for (int k = 0; k < 8; ++k) {
      pts.push_back(lo);
      pts.push_back(hi);
      lo = std::nextafter(lo, 0.0);
      hi = std::nextafter(hi, INFINITY);
    }
  }
  for (double a : {0.3, 1.7, 3.3, 9.1, 27.0, 37.9, 39.5, 77.0, 1e6, 1.2e154}) {
    double x = a;
    for (int k = 0; k < 64; ++k, x = std::nextafter(x, INFINITY)) pts.push_back(x);
  }
  std::vector<double> both;
  for (double p : pts) {
    both.push_back(p);
    both.push_back(-p);
  }
  return both;
}

struct Cells {
  Stats p[kNumRanges], q[kNumRanges];
  void merge(const Cells& o) {
    for (int i = 0; i < kNumRanges; ++i) {
      p[i].merge(o.p[i]);
      q[i].merge(o.q[i]);
    }
  }
};

void measure(const Impl& impl, double u, Cells& c) {
  mpfr_t eq, ep;
  mpfr_inits2(kPrec, eq, ep, static_cast<mpfr_ptr>(nullptr));
  exact_logq(eq, u);
  exact_logq(ep, -u);  // logP(u) = logQ(-u)
  const int r = range_of(u);
  const double q = in_mode(impl.logq, u), p = in_mode(impl.logp, u);
  const double rq = mpfr_get_d(eq, g_rounding.mpfr), rp = mpfr_get_d(ep, g_rounding.mpfr);
  c.q[r].add(ulp_error(q, eq, rq), vek_test::bits(q) == vek_test::bits(rq), u);
  c.p[r].add(ulp_error(p, ep, rp), vek_test::bits(p) == vek_test::bits(rp), u);
  mpfr_clears(eq, ep, static_cast<mpfr_ptr>(nullptr));
}

constexpr int kChunks = 64;

struct Options {
  long points = 100000;
  uint64_t seed = 1;
  std::string impl = "public";
  int threads = 0;
  bool check = false;
  long structured_every = 1;
  std::string mode = "nearest";
};

void run_chunk(const Options& opt, const Impl& impl, int chunk, Cells& out) {
  std::mt19937_64 rng(opt.seed * 0x9e3779b97f4a7c15ull + chunk);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Range& rg : kRanges) {
    const long n = opt.points / kChunks + (chunk < opt.points % kChunks);
    for (long i = 0; i < n; ++i) {
      double u;
      if (rg.log_uniform)
        u = rg.lo * std::exp(std::log(rg.hi / rg.lo) * unit(rng));
      else
        u = rg.lo + (rg.hi - rg.lo) * unit(rng);
      measure(impl, u, out);
    }
  }
  const std::vector<double> pts = structured_points();
  const size_t step = static_cast<size_t>(kChunks) * static_cast<size_t>(opt.structured_every);
  for (size_t i = static_cast<size_t>(chunk) * static_cast<size_t>(opt.structured_every);
       i < pts.size(); i += step)
    measure(impl, pts[i], out);
}

void print_row(const char* range, const char* f, const Stats& s) {
  std::printf("| %-18s | %-5s | %9ld | %9.3f | %9.5f | %8.3f%% | %-24s |\n", range, f, s.n, s.max,
              s.n ? s.sum / s.n : 0.0, s.n ? 100.0 * s.exact / s.n : 100.0, s.worst.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--points")
      opt.points = std::stol(value());
    else if (a == "--seed")
      opt.seed = std::stoull(value());
    else if (a == "--impl")
      opt.impl = value();
    else if (a == "--threads")
      opt.threads = std::stoi(value());
    else if (a == "--check")
      opt.check = true;
    else if (a == "--structured-every")
      opt.structured_every = std::max(1L, std::stol(value()));
    else if (a == "--mode") {
      opt.mode = value();
      if (!vek_tools::rounding_mode_named(opt.mode, g_rounding)) {
        std::fprintf(stderr, "--mode: nearest, upward, downward or towardzero\n");
        return 2;
      }
    } else {
      std::fprintf(stderr,
                   "usage: log_accuracy [--points N] [--seed S]\n"
                   "                    [--impl public|<kernel>|naive|rmath]\n"
                   "                    [--threads T] [--check] [--structured-every K]\n"
                   "                    [--mode nearest|upward|downward|towardzero]\n");
      return 2;
    }
  }
  Impl impl;
  if (!pick_impl(opt.impl, impl)) {
    std::printf("no implementation named %s that this build has and this CPU can run\n",
                opt.impl.c_str());
    return 77;  // skipped
  }
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  const int workers = std::max(
      1, opt.threads > 0 ? opt.threads : static_cast<int>(std::thread::hardware_concurrency()));
  std::vector<Cells> cells(kChunks);
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w)
    pool.emplace_back([&] {
      for (int k; (k = next++) < kChunks;) run_chunk(opt, impl, k, cells[k]);
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    });
  for (auto& t : pool) t.join();
  Cells all;
  for (const Cells& c : cells) all.merge(c);
  std::printf("normal log-tails (%s), rounding %s, %ld random points per range, seed %" PRIu64
              ", plus structured points\n\n",
              opt.impl.c_str(), opt.mode.c_str(), opt.points, opt.seed);
  std::printf("| %-18s | %-5s | %9s | %9s | %9s | %9s | %-24s |\n", "u", "f", "points", "max ulp",
              "mean ulp", "CR", "worst u");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(20, '-').c_str(), std::string(7, '-').c_str(),
              std::string(11, '-').c_str(), std::string(11, '-').c_str(),
              std::string(11, '-').c_str(), std::string(11, '-').c_str(),
              std::string(26, '-').c_str());
  bool ok = true;
  long total = 0, exact = 0;
  for (int r = 0; r < kNumRanges; ++r) {
    print_row(kRanges[r].name, "logP", all.p[r]);
    print_row(kRanges[r].name, "logQ", all.q[r]);
    ok = ok && all.p[r].exact == all.p[r].n && all.q[r].exact == all.q[r].n;
    total += all.p[r].n + all.q[r].n;
    exact += all.p[r].exact + all.q[r].exact;
  }
  std::printf("\nall: %ld results, %.5f%% correctly rounded\n", total, 100.0 * exact / total);
  mpfr_free_cache();
  if (opt.check) {
    std::printf("target (every result correctly rounded): %s\n", ok ? "met" : "MISSED");
    return ok ? 0 : 1;
  }
  return 0;
}
