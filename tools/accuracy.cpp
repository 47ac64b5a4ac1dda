// SPDX-License-Identifier: MIT
// Accuracy of the normal and lognormal tails against MPFR.
//
//   accuracy [--points N] [--seed S] [--impl public|naive|KERNEL] [--threads T]
//            [--mode nearest|upward|downward|towardzero] [--table FILE]...
//            [--check] [--write-table FILE] [--plot-data FILE]
//
// --impl picks what is measured: the exported functions (public, the
// default), the hand-written erfc formula (naive), or one kernel of the
// library's list by its name (src/kernel_list.hpp: portable, fma); a kernel
// that this build lacks or this CPU cannot run exits 77 (skipped).
//
// For each range of |u| and each tail it evaluates N random points (uniform
// in |u|, random sign; the first range also log-uniform down to 2^-60) and
// the structured points of that range (the kernel's interval boundaries with
// their neighbouring doubles, runs of adjacent doubles), and prints the
// largest and the mean error in ulp (ulp_error() below), the share of
// correctly rounded results and the input of the worst error in hex.
//
// The lognormal tails are measured two ways on random (x, mu, sigma):
//   vs N(u)   against the exact normal tail at the double u the library forms:
//             what the kernel is responsible for;
//   vs exact  against the exact lognormal tail at the double inputs: this adds
//             the rounding of u itself, about u^2 ulp, which no kernel removes.
//
// --mode calls the functions under that rounding mode (set around each call,
// so MPFR and the tool's own arithmetic run to nearest) and takes the exact
// tails rounded in the same mode as the correct results. The fast path's
// error/bound table is measured in round-to-nearest only.
//
// --table adds the inputs u of a committed table (tests/data/ugaussian_*.txt:
// the reference table, the hard cases) to the structured points; their
// references come from MPFR here, in the mode measured, not from the file.
//
// --check exits 1 unless every normal-tail result and every "vs N(u)" result
// is correctly rounded (the subnormal range at the 2^-1074 grid).
// --write-table writes the reference table used by the unit tests.
// --plot-data writes, for 20000 u spread over [-38.5, 38.5], the ulp error of
// Q(u) for both kernels and the naive erfc formula, and of the lognormal
// tail against its exact value beside the best a double u allows, for
// tools/plot_accuracy.gp.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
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

#include "exact_tail.hpp"
#include "rounding_mode.hpp"
#include "support/kernel_edges.hpp"
#include "support/kernels.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"
#include "ugaussian_kernel.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::hex;

constexpr int kPrec = 160;

// The exact tails at a double u, kept as MPFR values.
struct Exact {
  mpfr_t p, q;
  Exact() { mpfr_inits2(kPrec, p, q, static_cast<mpfr_ptr>(nullptr)); }
  ~Exact() { mpfr_clears(p, q, static_cast<mpfr_ptr>(nullptr)); }
};

// Q(u) = erfc(u / sqrt 2) / 2 for an MPFR u.
void exact_q(mpfr_t out, const mpfr_t u) { vek_tools::exact_q(out, u, kPrec + 32); }

// A tail rounded to kPrec bits can land on a double that the exact value
// only approaches: 1 - Q(|u|) for Q(|u|) < 2^-kPrec, and 1/2 -+ phi(0) u for
// |u| < 2^-kPrec. Rounded to nearest that changes nothing, but a directed
// rounding depends on the side, so the value is moved off the double, to
// the side of the exact tail (Q(u) < 1/2 for u > 0, and neither tail
// reaches 1 for a finite u).
void keep_side(mpfr_t v, double u, bool upper) {
  if (mpfr_cmp_d(v, 1.0) == 0 && std::isfinite(u)) mpfr_nextbelow(v);
  if (mpfr_cmp_d(v, 0.5) == 0 && u != 0) {
    if ((u > 0) == upper)
      mpfr_nextbelow(v);
    else
      mpfr_nextabove(v);
  }
}

void exact_tails(Exact& e, double u) {
  mpfr_t m;
  mpfr_init2(m, 64);
  mpfr_set_d(m, u, MPFR_RNDN);
  exact_q(e.q, m);
  mpfr_neg(m, m, MPFR_RNDN);
  exact_q(e.p, m);
  mpfr_clear(m);
  keep_side(e.q, u, true);
  keep_side(e.p, u, false);
}

// |computed - exact| / ulp(exact), with ulp(y) = 2^(e - 53) for
// 2^(e-1) <= |y| < 2^e, and 2^-1074 below 2^-1022.
double ulp_error(double computed, const mpfr_t exact) {
  if (std::isnan(computed)) return INFINITY;
  mpfr_t d;
  mpfr_init2(d, kPrec + 64);
  mpfr_sub_d(d, exact, computed, MPFR_RNDN);
  mpfr_abs(d, d, MPFR_RNDN);
  long e = mpfr_zero_p(exact) ? -2000 : mpfr_get_exp(exact);
  long ulp_exp = std::max(e - 53, -1074L);
  mpfr_mul_2si(d, d, -ulp_exp, MPFR_RNDN);
  const double r = mpfr_get_d(d, MPFR_RNDN);
  mpfr_clear(d);
  return r;
}

// The inputs of the --table files.
std::vector<double> g_table_points;

// The rounding mode of the calls measured (--mode).
vek_tools::RoundingMode g_rounding;
const int& g_mode = g_rounding.fe;

bool correctly_rounded(double computed, const mpfr_t exact) {
  return vek_test::bits(computed) == vek_test::bits(mpfr_get_d(exact, g_rounding.mpfr));
}

// f(args...) under the rounding mode measured.
template <class F>
auto in_mode(F f) {
  return vek_tools::called_in(g_mode, f);
}

struct Stats {
  long n = 0, exact = 0;
  double max = 0, sum = 0;
  std::string worst;
  void add(double err, bool cr, const std::string& where) {
    ++n;
    exact += cr;
    sum += err;
    if (err > max || worst.empty()) {
      if (err > max) max = err;
      if (err >= max) worst = where;
    }
  }
  void merge(const Stats& o) {
    n += o.n;
    exact += o.exact;
    sum += o.sum;
    if (o.max > max) {
      max = o.max;
      worst = o.worst;
    } else if (worst.empty()) {
      worst = o.worst;
    }
  }
  double cr_percent() const { return n ? 100.0 * exact / n : 100.0; }
};

struct Range {
  const char* name;
  double lo, hi;
};

const Range kRanges[] = {
    {"0 - 0.7", 0.0, 0.7},
    {"0.7 - 5", 0.7, 5.0},
    {"5 - 20", 5.0, 20.0},
    {"20 - 37.5", 20.0, 37.5},
    {"37.5 - 38.5 (subnormal)", 37.5, 38.5},
};
constexpr int kNumRanges = sizeof kRanges / sizeof kRanges[0];

int range_of(double u) {
  const double t = std::fabs(u);
  for (int i = 0; i < kNumRanges; ++i)
    if (t < kRanges[i].hi) return i;
  return kNumRanges - 1;
}

typedef double (*Tail)(double);
struct Impl {
  Tail p, q;
};

// What a user would write by hand, for comparison.
double naive_p(double u) { return 0.5 * std::erfc(-u / std::sqrt(2.0)); }
double naive_q(double u) { return 0.5 * std::erfc(u / std::sqrt(2.0)); }

// The implementation named, or p = q = nullptr where it is a kernel that this
// build lacks or this CPU cannot run.
Impl pick_impl(const std::string& name) {
  if (name == "naive") return {naive_p, naive_q};
  if (name == "public") return {vek_cdf_ugaussian_P, vek_cdf_ugaussian_Q};
  for (int i = 0; i < vek_detail_kernel_count(); ++i) {
    const vek_detail_kernel* k = vek_detail_kernel_at(i);
    if (name == k->name && k->available()) return {k->ugaussian_P, k->ugaussian_Q};
  }
  return {nullptr, nullptr};
}

// Interval boundaries of the kernel and other places where faults would
// show; each is taken with a few neighbouring doubles on both sides.
std::vector<double> structured_points() {
  std::vector<double> anchors = vek_test::interval_edges();
  for (double a : {37.5, 37.519, 38.0, 38.4854, 38.48540546, 38.5, 0x1p-30, 0x1p-54, 0x1p-60,
                   0x1p-126, 0x1p-1022, 0x1p-1074, 8.3})
    anchors.push_back(a);
  // Each anchor with its 7 neighbours on either side.
  std::vector<double> pts;
  for (double a : anchors) {
    if (a > 38.5) continue;
    pts.push_back(a);
    double lo = a, hi = a;
    for (int k = 1; k < 8; ++k) {
      lo = std::nextafter(lo, 0.0);
      hi = std::nextafter(hi, INFINITY);
      pts.push_back(lo);
      pts.push_back(hi);
    }
  }
  // Dense around the normal/subnormal boundary of the results (t = 37.519),
  // where a result rounded on the wrong grid would show.
  for (int k = 0; k <= 400; ++k) pts.push_back(37.509 + k * 5e-5);
  // Runs of adjacent doubles in each range.
  for (double a : {0.3, 1.7, 3.3, 9.1, 27.0, 37.9}) {
    double x = a;
    for (int k = 0; k < 64; ++k, x = std::nextafter(x, INFINITY)) pts.push_back(x);
  }
  // Each point once: a binade edge ends one binade and starts the next, and
  // some anchors are tail edges or lie on a run.
  std::sort(pts.begin(), pts.end());
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  std::vector<double> both;
  for (double p : pts) {
    both.push_back(p);
    both.push_back(-p);
  }
  return both;
}

struct Options {
  long points = 200000;
  uint64_t seed = 1;
  std::string impl = "public";
  int threads = 0;
  bool check = false;
  std::string table;
  std::string plot;
  std::string mode = "nearest";
};

// The fast path as a test double sees it: the last pre-rounding value and its
// bound (ugaussian_kernel.hpp, AccuratePhase), and whether it fell back.
// x is the argument the kernel evaluated at: the one it was given, or +-2^-60
// for a tiny one (tiny_lifted, ugaussian_kernel.hpp).
struct Seen {
  double x, hi, lo, bound;
  int m;
  bool relative, fell_back;
};
thread_local Seen tl_seen;
struct Observer {
  static constexpr double kWiden = 1.0;
  static void observe(double x, double hi, double lo, double bound, int m, bool relative) {
    tl_seen = {x, hi, lo, bound, m, relative, false};
  }
  static double fallback(double x) {
    tl_seen.fell_back = true;
    return vek_detail_ugaussian_Q_accurate(x);
  }
};

struct Bounds {
  long n = 0, fallbacks = 0;
  double worst_ratio = 0;  // measured pre-rounding error / stated bound
  std::string worst;
  void merge(const Bounds& o) {
    n += o.n;
    fallbacks += o.fallbacks;
    if (o.worst_ratio > worst_ratio || worst.empty()) {
      worst_ratio = std::max(worst_ratio, o.worst_ratio);
      if (o.worst_ratio >= worst_ratio) worst = o.worst;
    }
  }
};

struct Cells {
  Bounds bounds[kNumRanges];
  Stats p[kNumRanges], q[kNumRanges];
  Stats ln_p_u[kNumRanges], ln_q_u[kNumRanges];          // vs exact normal tail at u
  Stats ln_p_exact[kNumRanges], ln_q_exact[kNumRanges];  // vs exact lognormal tail
  void merge(const Cells& o) {
    for (int i = 0; i < kNumRanges; ++i) {
      bounds[i].merge(o.bounds[i]);
      p[i].merge(o.p[i]);
      q[i].merge(o.q[i]);
      ln_p_u[i].merge(o.ln_p_u[i]);
      ln_q_u[i].merge(o.ln_q_u[i]);
      ln_p_exact[i].merge(o.ln_p_exact[i]);
      ln_q_exact[i].merge(o.ln_q_exact[i]);
    }
  }
};

// The portable kernel's pre-rounding value of Q(x) against the exact tails:
// records error / bound and whether the accurate phase ran.
void measure_bound(double x, const Exact& e, bool x_is_u, Bounds& b) {
  tl_seen = {x, 0, 0, 0, 0, false, false};
  tl_seen.bound = -1;  // nothing observed (constant results: 0, 1, NaN)
  vek_detail::upper<vek_detail::WithoutFma, Observer>(x);
  if (tl_seen.bound < 0) return;
  ++b.n;
  b.fallbacks += tl_seen.fell_back;
  // Direct region: Q(x) = hi + lo within bound. Tail: Q(|x|) = 2^m (hi + lo)
  // within bound (hi + lo) 2^m.
  mpfr_srcptr qx = x_is_u ? e.q : e.p;         // Q(x); Q(-u) = P(u)
  mpfr_srcptr q_minus_x = x_is_u ? e.p : e.q;  // Q(-x)
  Exact lifted;  // the tails at the argument evaluated, where that is not x
  if (tl_seen.x != x) {
    mpfr_t a;
    mpfr_init2(a, 64);
    mpfr_set_d(a, tl_seen.x, MPFR_RNDN);
    exact_q(lifted.q, a);
    mpfr_neg(a, a, MPFR_RNDN);
    exact_q(lifted.p, a);
    mpfr_clear(a);
    qx = lifted.q;
    q_minus_x = lifted.p;
    x = tl_seen.x;
  }
  mpfr_srcptr qt = x >= 0 ? qx : q_minus_x;  // Q(|x|)
  mpfr_t v;
  mpfr_init2(v, kPrec);
  mpfr_set_d(v, tl_seen.hi, MPFR_RNDN);
  mpfr_add_d(v, v, tl_seen.lo, MPFR_RNDN);
  mpfr_mul_2si(v, v, tl_seen.m, MPFR_RNDN);
  double bound = tl_seen.bound;
  if (tl_seen.relative) {
    mpfr_sub(v, v, qt, MPFR_RNDN);
    bound *= tl_seen.hi + tl_seen.lo;
    mpfr_mul_2si(v, v, -tl_seen.m, MPFR_RNDN);  // compare unscaled
  } else {
    mpfr_sub(v, v, qx, MPFR_RNDN);
  }
  const double ratio = std::fabs(mpfr_get_d(v, MPFR_RNDN)) / bound;
  mpfr_clear(v);
  if (ratio > b.worst_ratio || b.worst.empty()) {
    b.worst_ratio = std::max(b.worst_ratio, ratio);
    b.worst = hex(x);
  }
}

void measure_normal(const Impl& impl, double u, Cells& c) {
  Exact e;
  exact_tails(e, u);
  const int r = range_of(u);
  const double p = in_mode([&] { return impl.p(u); }), q = in_mode([&] { return impl.q(u); });
  c.p[r].add(ulp_error(p, e.p), correctly_rounded(p, e.p), hex(u));
  c.q[r].add(ulp_error(q, e.q), correctly_rounded(q, e.q), hex(u));
  if (g_mode != FE_TONEAREST) return;
  measure_bound(u, e, true, c.bounds[r]);
  measure_bound(-u, e, false, c.bounds[r]);
}

void measure_lognormal(double x, double mu, double sigma, Cells& c) {
  // u as the library forms it, in the same mode.
  const double u = in_mode([&] { return (std::log(x) - mu) / sigma; });
  if (!std::isfinite(u) || std::fabs(u) > 38.5) return;
  const int r = range_of(u);
  const double p = in_mode([&] { return vek_cdf_lognormal_P(x, mu, sigma); });
  const double q = in_mode([&] { return vek_cdf_lognormal_Q(x, mu, sigma); });
  const std::string where = "x=" + hex(x) + " mu=" + hex(mu) + " sigma=" + hex(sigma);
  Exact e;
  exact_tails(e, u);
  c.ln_p_u[r].add(ulp_error(p, e.p), correctly_rounded(p, e.p), where);
  c.ln_q_u[r].add(ulp_error(q, e.q), correctly_rounded(q, e.q), where);
  // The exact lognormal tail: u from the exact logarithm of the double x.
  mpfr_t ue, tmp, tail;
  mpfr_inits2(kPrec, ue, tmp, tail, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(ue, x, MPFR_RNDN);
  mpfr_log(ue, ue, MPFR_RNDN);
  mpfr_sub_d(ue, ue, mu, MPFR_RNDN);
  mpfr_div_d(ue, ue, sigma, MPFR_RNDN);
  exact_q(tail, ue);
  c.ln_q_exact[r].add(ulp_error(q, tail), correctly_rounded(q, tail), where);
  mpfr_neg(tmp, ue, MPFR_RNDN);
  exact_q(tail, tmp);
  c.ln_p_exact[r].add(ulp_error(p, tail), correctly_rounded(p, tail), where);
  mpfr_clears(ue, tmp, tail, static_cast<mpfr_ptr>(nullptr));
}

// The work is cut into kChunks pieces, each with its own generator seeded from
// the seed and the chunk: the points, and the merged results (merged in chunk
// order), are the same whatever the number of threads.
constexpr int kChunks = 64;

void run_chunk(const Options& opt, const Impl& impl, int worker, Cells& out) {
  constexpr int workers = kChunks;
  std::mt19937_64 rng(opt.seed * 0x9e3779b97f4a7c15ull + worker);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int r = 0; r < kNumRanges; ++r) {
    const long n = opt.points / workers + (worker < opt.points % workers);
    for (long i = 0; i < n; ++i) {
      double t;
      if (r == 0 && (i & 3) == 0)
        t = std::exp2(-60.0 * unit(rng)) * kRanges[0].hi;  // log-uniform near 0
      else
        t = kRanges[r].lo + (kRanges[r].hi - kRanges[r].lo) * unit(rng);
      const double u = (rng() & 1) ? t : -t;
      measure_normal(impl, u, out);
      // A lognormal point with its u near this one.
      const double mu = 20.0 * unit(rng) - 10.0;
      const double sigma = std::exp2(8.0 * unit(rng) - 4.0);
      const double x = std::exp(mu + sigma * u);
      if (x > 0 && std::isfinite(x)) measure_lognormal(x, mu, sigma, out);
    }
  }
  std::vector<double> pts = structured_points();
  pts.insert(pts.end(), g_table_points.begin(), g_table_points.end());
  for (size_t i = worker; i < pts.size(); i += workers) measure_normal(impl, pts[i], out);
}

void print_row(const char* range, const char* tail, const Stats& s) {
  std::printf("| %-24s | %-16s | %8ld | %8.3f | %8.5f | %8.3f%% | %-24s |\n", range, tail, s.n,
              s.max, s.n ? s.sum / s.n : 0.0, s.cr_percent(), s.worst.c_str());
}

void print_header(const char* worst) {
  std::printf("| %-24s | %-16s | %8s | %8s | %8s | %9s | %-24s |\n", "abs(u)", "tail", "points",
              "max ulp", "mean ulp", "CR", worst);
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(26, '-').c_str(),
              std::string(18, '-').c_str(), std::string(10, '-').c_str(),
              std::string(10, '-').c_str(), std::string(10, '-').c_str(),
              std::string(11, '-').c_str(), std::string(26, '-').c_str());
}

bool meets_targets(const Stats& s) { return s.exact == s.n; }  // every result correctly rounded

int write_table(const std::string& path, uint64_t seed) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    return 1;
  }
  std::fprintf(f,
               "# Correctly rounded standard normal tails, made with MPFR (%d bits) by\n"
               "#   tools/accuracy --write-table tests/data/ugaussian_reference.txt --seed %" PRIu64
               "\n# Columns: u, P(u) = Pr(Z <= u), Q(u) = Pr(Z > u), all hex.\n",
               kPrec, seed);
  std::vector<double> pts = structured_points();
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Range& r : kRanges)
    for (int i = 0; i < 300; ++i) {
      const double t = r.lo + (r.hi - r.lo) * unit(rng);
      pts.push_back((i & 1) ? t : -t);
    }
  for (double u : pts) {
    Exact e;
    exact_tails(e, u);
    std::fprintf(f, "%a %a %a\n", u, mpfr_get_d(e.p, MPFR_RNDN), mpfr_get_d(e.q, MPFR_RNDN));
  }
  std::fclose(f);
  mpfr_free_cache();
  std::printf("wrote %zu rows to %s\n", pts.size(), path.c_str());
  return 0;
}

int write_plot_data(const std::string& path, uint64_t seed) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    return 1;
  }
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> wide(-38.5, 38.5), unit(0.0, 1.0);
  std::vector<double> us(20000);
  for (double& u : us) u = wide(rng);
  std::sort(us.begin(), us.end());
  // The slowest and the fastest kernel this CPU can run (the same one where
  // there is only one).
  const std::vector<const vek_detail_kernel*> ks = vek_test::library_kernels();
  const vek_detail_kernel *first = ks.front(), *last = ks.back();
  std::fprintf(f,
               "# u, ulp error of Q(u): the slowest and the fastest kernel this CPU runs\n"
               "# (portable and fma, or the one kernel twice), naive\n"
               "# 0.5 erfc(u/sqrt 2); then a lognormal point with this u: the error of\n"
               "# vek_cdf_lognormal_Q against the exact tail, and of the correctly rounded\n"
               "# Q at the double nearest the exact u (the best a double u allows)\n");
  for (double u : us) {
    Exact e;
    exact_tails(e, u);
    const double eg = ulp_error(first->ugaussian_Q(u), e.q);
    const double ef = ulp_error(last->ugaussian_Q(u), e.q);
    const double en = ulp_error(naive_q(u), e.q);
    const double mu = 20.0 * unit(rng) - 10.0, sigma = std::exp2(8.0 * unit(rng) - 4.0);
    const double x = std::exp(mu + sigma * u);
    mpfr_t ue, tail;
    mpfr_inits2(kPrec, ue, tail, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(ue, x, MPFR_RNDN);
    mpfr_log(ue, ue, MPFR_RNDN);
    mpfr_sub_d(ue, ue, mu, MPFR_RNDN);
    mpfr_div_d(ue, ue, sigma, MPFR_RNDN);
    exact_q(tail, ue);
    const double el = ulp_error(vek_cdf_lognormal_Q(x, mu, sigma), tail);
    Exact best;
    exact_tails(best, mpfr_get_d(ue, MPFR_RNDN));
    const double eb = ulp_error(mpfr_get_d(best.q, MPFR_RNDN), tail);
    mpfr_clears(ue, tail, static_cast<mpfr_ptr>(nullptr));
    std::fprintf(f, "%.17g %.6g %.6g %.6g %.6g %.6g\n", u, eg, ef, en, el, eb);
  }
  std::fclose(f);
  mpfr_free_cache();
  return 0;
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
    else if (a == "--mode") {
      const std::string m = value();
      if (!vek_tools::rounding_mode_named(m, g_rounding)) {
        std::fprintf(stderr, "--mode: nearest, upward, downward or towardzero\n");
        return 2;
      }
      opt.mode = m;
    } else if (a == "--table") {
      const std::string path = value();
      const std::vector<vek_test::TailRow> rows = vek_test::load_tail_table(path.c_str());
      if (rows.empty()) {
        std::fprintf(stderr, "--table: no rows in %s\n", path.c_str());
        return 2;
      }
      for (const vek_test::TailRow& r : rows) g_table_points.push_back(r.u);
    } else if (a == "--check")
      opt.check = true;
    else if (a == "--write-table")
      opt.table = value();
    else if (a == "--plot-data")
      opt.plot = value();
    else {
      std::fprintf(stderr,
                   "usage: accuracy [--points N] [--seed S] [--impl public|naive|KERNEL]\n"
                   "                [--threads T] [--mode nearest|upward|downward|towardzero]\n"
                   "                [--table FILE]... [--check] [--write-table FILE]\n"
                   "                [--plot-data FILE]\n");
      return 2;
    }
  }
  if (!opt.table.empty()) return write_table(opt.table, opt.seed);

  const Impl impl = pick_impl(opt.impl);
  if (!impl.p) {
    std::printf("no kernel named %s that this build has and this CPU can run\n", opt.impl.c_str());
    return 77;  // skipped
  }
  if (!opt.plot.empty()) return write_plot_data(opt.plot, opt.seed);
  int workers =
      opt.threads > 0 ? opt.threads : static_cast<int>(std::thread::hardware_concurrency());
  workers = std::max(1, workers);
  std::vector<Cells> cells(kChunks);
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w)
    pool.emplace_back([&] {
      for (int k; (k = next++) < kChunks;) run_chunk(opt, impl, k, cells[k]);
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);  // this thread's cached constants
    });
  for (auto& t : pool) t.join();
  Cells all;
  for (const Cells& c : cells) all.merge(c);

  std::printf(
      "normal tails (%s kernel), rounding %s, %ld random points per range and tail, "
      "seed %" PRIu64 ", plus structured points\n\n",
      opt.impl.c_str(), opt.mode.c_str(), opt.points, opt.seed);
  print_header("worst u");
  bool ok = true;
  for (int r = 0; r < kNumRanges; ++r) {
    print_row(kRanges[r].name, "P", all.p[r]);
    print_row(kRanges[r].name, "Q", all.q[r]);
    ok = ok && meets_targets(all.p[r]) && meets_targets(all.q[r]);
  }
  if (g_mode == FE_TONEAREST) {
    std::printf(
        "\nfast path of the portable kernel: largest measured pre-rounding error / stated bound,\n"
        "and the share of calls that went to the accurate phase (P and Q)\n\n");
    std::printf("| %-24s | %10s | %12s | %10s | %-24s |\n", "abs(u)", "calls", "error/bound",
                "fallback", "worst u");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(26, '-').c_str(), std::string(12, '-').c_str(),
                std::string(14, '-').c_str(), std::string(12, '-').c_str(),
                std::string(26, '-').c_str());
    for (int r = 0; r < kNumRanges; ++r) {
      const Bounds& b = all.bounds[r];
      std::printf("| %-24s | %10ld | %12.4f | %9.3f%% | %-24s |\n", kRanges[r].name, b.n,
                  b.worst_ratio, b.n ? 100.0 * b.fallbacks / b.n : 0.0, b.worst.c_str());
      ok = ok && b.worst_ratio <= 1.0;
    }
  }
  std::printf(
      "\nlognormal tails, random x = exp(mu + sigma u), mu in [-10, 10], sigma in [1/16, 16]\n\n");
  print_header("worst input");
  for (int r = 0; r < kNumRanges; ++r) {
    print_row(kRanges[r].name, "P vs N(u)", all.ln_p_u[r]);
    print_row(kRanges[r].name, "Q vs N(u)", all.ln_q_u[r]);
    print_row(kRanges[r].name, "P vs exact", all.ln_p_exact[r]);
    print_row(kRanges[r].name, "Q vs exact", all.ln_q_exact[r]);
    ok = ok && meets_targets(all.ln_p_u[r]) && meets_targets(all.ln_q_u[r]);
  }
  mpfr_free_cache();
  if (opt.check) {
    std::printf("\ntarget (every result correctly rounded, no error above its bound): %s\n",
                ok ? "met" : "MISSED");
    return ok ? 0 : 1;
  }
  return 0;
}
