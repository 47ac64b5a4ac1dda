// SPDX-License-Identifier: MIT
// Accuracy of the normal quantiles and the normal density against MPFR.
//
//   accuracy_inv [--points N] [--seed S] [--impl public|KERNEL] [--threads T] [--check]
//                [--mode nearest|upward|downward|towardzero]
//
// --impl: the exported functions (public, the default) or one kernel of the
// library's list by name (portable, fma); a kernel this build lacks or this
// CPU cannot run exits 77 (skipped).
//
// Quantiles: for each range of p, N random p (log-uniform within the range,
// on either side of 1/2 where the range allows), and for each the results
// z = Pinv(p) and Qinv(p). The check needs no root finding: with q = p,
// t = -z for p < 1/2 and q = 1 - p (exact), t = z for p >= 1/2, the double t
// is the correctly rounded Q^-1(q) exactly when the midpoints around it
// bracket the root, Q(t + h) < q < Q(t - h') (h, h' half the gaps to the
// neighbours; Q decreasing), evaluated with MPFR's erfc at 192 bits, and at
// 384 where a value rounds to q itself. Qinv must be -Pinv, bit for bit.
// The round trip is reported beside it: among the p where phi(z) ulp(z) <=
// ulp(p) (one step of z moves Phi by at most one ulp of p), the share with
// P(Pinv(p)) within 1 ulp of p, and how many points that was.
//
// Density: N random u per range of |u| (random sign), each result against
// exp(-u^2/2)/sqrt(2 pi) in MPFR at 192 bits, rounded to the double grid
// (2^-1074 below 2^-1022); phi(-u) must equal phi(u) bit for bit.
//
// --mode calls the functions under that rounding mode (set around each
// call). A directed result is checked against its neighbour on the side
// the mode rounds from: z = Pinv(p) rounded upward is the least double with
// Phi(z) >= p, so Phi(z) >= p > Phi(z - ulp) (Phi(z) = Q(-z) in MPFR as
// above; Q decreasing for Qinv), downward the mirror, toward zero by the
// sign of z. Qinv = -Pinv holds there to nearest and toward zero only, so
// only those modes count it. The density's results against MPFR's value
// rounded in the mode.
//
// Per range: points, correctly rounded share, the largest error in ulp (for
// the density) and the first failing input in hex. --check exits 1 unless
// every result is correctly rounded.
#include <mpfr.h>

#include <atomic>
#include <cfenv>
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
#include "support/kernels.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::hex;

// The rounding mode of the calls measured (--mode).
vek_tools::RoundingMode g_rounding;
const int& g_mode = g_rounding.fe;

// f(x) under the rounding mode measured.
double in_mode(double (*f)(double), double x) {
  return vek_tools::called_in(g_mode, [&] { return f(x); });
}

struct Impl {
  std::string name;
  double (*pinv)(double);
  double (*qinv)(double);
  double (*pdf)(double);
};

// sign of Q(m) - q for the exact midpoint m (a double-precision value needs
// at most 54 bits): 1, -1, or 0 when undecided at the precision tried.
int compare_q(double t, double step, double q) {
  for (mpfr_prec_t prec : {192, 384, 1024}) {
    mpfr_t m, v;
    mpfr_inits2(prec, m, v, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(m, t, MPFR_RNDN);
    mpfr_add_d(m, m, step, MPFR_RNDN);  // exact: 54 bits at most
    vek_tools::exact_q(v, m, prec + 32);
    const int c = mpfr_cmp_d(v, q);
    mpfr_clears(m, v, static_cast<mpfr_ptr>(nullptr));
    if (c != 0) return c > 0 ? 1 : -1;
  }
  return 0;
}

// sign of F(z) - p, F = Phi (lower) or Q: 1, -1, or 0 when undecided.
int compare_tail(double z, double p, bool lower) { return compare_q(lower ? -z : z, 0.0, p); }

// Whether z is the root of F(z) = p (F = Phi, increasing, or Q, decreasing)
// rounded in the directed mode measured: upward the least double whose F is
// on the root's far side, downward the greatest on its near side.
bool directed_root_ok(double z, double p, bool lower) {
  if (p == 0.5) return z == 0;  // the root itself
  if (!std::isfinite(z)) return false;
  const int s = lower ? 1 : -1;  // F increasing: +1
  const bool up = g_mode == FE_UPWARD || (g_mode == FE_TOWARDZERO && z < 0);
  const double next = std::nextafter(z, up ? -INFINITY : INFINITY);
  // Upward: z >= root > next, i.e. s (F(z) - p) >= 0 > s (F(next) - p).
  const int at = s * compare_tail(z, p, lower), beyond = s * compare_tail(next, p, lower);
  return up ? at > 0 && beyond < 0 : at < 0 && beyond > 0;
}

// Whether t >= 0 is Q^-1(q) correctly rounded, 0 < q <= 1/2.
bool quantile_ok(double q, double t) {
  if (q == 0.5) return t == 0.0 && !std::signbit(t);
  if (!(t > 0.0) || !std::isfinite(t)) return false;
  const double up = (std::nextafter(t, INFINITY) - t) / 2;
  const double down = (t - std::nextafter(t, 0.0)) / 2;
  return compare_q(t, up, q) < 0 && compare_q(t, -down, q) > 0;
}

// phi(u) rounded to the double grid, from MPFR at 192 bits; and |r - phi| in ulp.
double density_error(double u, double r) {
  mpfr_t x, v;
  mpfr_inits2(192, x, v, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(x, u, MPFR_RNDN);
  vek_tools::exact_phi(v, x, 192);
  // ulp of the exact value: 2^(e - 53), at least 2^-1074.
  long e = 0;
  double ulp = 0x1p-1074;
  if (mpfr_zero_p(v) == 0) {
    mpfr_get_d_2exp(&e, v, MPFR_RNDN);  // v = d 2^e, 1/2 <= d < 1
    ulp = e - 53 >= -1074 ? std::ldexp(1.0, static_cast<int>(e - 53)) : 0x1p-1074;
  }
  mpfr_sub_d(v, v, r, MPFR_RNDN);
  mpfr_abs(v, v, MPFR_RNDN);
  mpfr_div_d(v, v, ulp, MPFR_RNDN);
  const double err = mpfr_get_d(v, MPFR_RNDU);
  mpfr_clears(x, v, static_cast<mpfr_ptr>(nullptr));
  return err;
}

// phi(u) rounded in the mode measured, from MPFR at 192 bits.
double density_in_mode(double u) {
  mpfr_t x, v;
  mpfr_inits2(192, x, v, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(x, u, MPFR_RNDN);
  vek_tools::exact_phi(v, x, 192);
  const double r = mpfr_get_d(v, g_rounding.mpfr);
  mpfr_clears(x, v, static_cast<mpfr_ptr>(nullptr));
  return r;
}

struct Range {
  const char* name;
  double lo, hi;  // of q = min(p, 1 - p), or of |u|
  bool both_sides;
  bool delta;  // spread delta = 1/2 - q instead of q
};

// Ranges of q, by the kernel's regions.
const Range kQuantileRanges[] = {
    {"|p-1/2| <= 2^-7 (series)", 0x1p-54, 0x1p-7, true, true},
    {"1/4 <= q < 1/2-2^-7", 0.25, 0.5 - 0x1p-7, true, false},
    {"3.2e-5 <= q < 1/4 (t < 4)", 3.2e-5, 0.25, true, false},
    {"2^-53 <= q < 3.2e-5", 0x1p-53, 3.2e-5, true, false},
    {"2^-1022 <= q < 2^-53", 0x1p-1022, 0x1p-53, false, false},
    {"q subnormal", 0x1p-1074, 0x1p-1022, false, false},
};

const Range kDensityRanges[] = {
    {"|u| < 2^-20 (log-uniform)", 0x1p-1074, 0x1p-20, true, true},
    {"|u| < 1", 0.0, 1.0, true, false},
    {"1 <= |u| < 4", 1.0, 4.0, true, false},
    {"4 <= |u| < 37.5", 4.0, 37.5, true, false},
    {"37.5 <= |u| < 38.6 (subnormal)", 37.5, 38.6, true, false},
};

struct Tally {
  std::atomic<long> n{0}, ok{0}, sym{0};
  std::atomic<long> trip_ok{0}, trip_n{0};
  std::atomic<uint64_t> worst_bits{0};  // of the largest density error
  std::atomic<uint64_t> bad{0};         // first failing input, as bits
  std::atomic<bool> has_bad{false};
};

void note_bad(Tally& t, double x) {
  bool f = false;
  if (t.has_bad.compare_exchange_strong(f, true)) t.bad = vek_test::bits(x);
}

void run_quantile(const Impl& im, const Range& r, long points, uint64_t seed, int threads,
                  Tally& out) {
  std::vector<std::thread> pool;
  for (int th = 0; th < threads; ++th) {
    pool.emplace_back([&, th] {
      for (long i = th; i < points; i += threads) {
        std::mt19937_64 rng(seed * 1000003u + static_cast<uint64_t>(i));
        std::uniform_real_distribution<double> uni(0.0, 1.0);
        const double a = uni(rng);
        double q;
        if (r.delta) {
          const double d = std::exp2(std::log2(r.lo) + a * (std::log2(r.hi) - std::log2(r.lo)));
          q = 0.5 - d;
        } else {
          q = std::exp2(std::log2(r.lo) + a * (std::log2(r.hi) - std::log2(r.lo)));
        }
        if (q < r.lo && !r.delta) q = r.lo;
        const bool upper = r.both_sides && (rng() & 1);
        const double p = upper ? 1.0 - q : q;
        const double qq = upper ? 1.0 - p : p;  // the q the kernel sees
        const double z = in_mode(im.pinv, p);
        const double zq = in_mode(im.qinv, p);
        const double t = upper ? z : -z;
        const bool ok = g_mode == FE_TONEAREST
                            ? quantile_ok(qq, t)
                            : directed_root_ok(z, p, true) && directed_root_ok(zq, p, false);
        ++out.n;
        if (ok)
          ++out.ok;
        else
          note_bad(out, p);
        if (vek_test::bits(zq) == vek_test::bits(-z) ||
            (g_mode != FE_TONEAREST && g_mode != FE_TOWARDZERO))
          ++out.sym;
        // Round trip where phi allows it: where one ulp of z moves Phi by at
        // most one ulp of p, P(Pinv(p)) must lie within 1 ulp of p.
        const double ulp_z = std::nextafter(std::fabs(z), INFINITY) - std::fabs(z);
        const double ulp_p = std::nextafter(p, INFINITY) - p;
        if (vek_pdf_ugaussian(z) * ulp_z <= ulp_p) {
          ++out.trip_n;
          if (vek_test::ulp_distance(vek_cdf_ugaussian_P(z), p) <= 1.0) ++out.trip_ok;
        }
      }
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);  // this thread's constants
    });
  }
  for (auto& t : pool) t.join();
}

void run_density(const Impl& im, const Range& r, long points, uint64_t seed, int threads,
                 Tally& out) {
  std::vector<std::thread> pool;
  std::vector<double> worst(threads, 0.0), worst_u(threads, 0.0);
  for (int th = 0; th < threads; ++th) {
    pool.emplace_back([&, th] {
      for (long i = th; i < points; i += threads) {
        std::mt19937_64 rng(seed * 2000003u + static_cast<uint64_t>(i));
        std::uniform_real_distribution<double> uni(0.0, 1.0);
        const double a = uni(rng);
        double u = r.delta ? std::exp2(std::log2(r.lo) + a * (std::log2(r.hi) - std::log2(r.lo)))
                           : r.lo + a * (r.hi - r.lo);
        if (rng() & 1) u = -u;
        const double v = in_mode(im.pdf, u);
        const double err = density_error(u, v);
        ++out.n;
        if (g_mode == FE_TONEAREST ? err <= 0.5 : density_in_mode(u) == v)
          ++out.ok;
        else
          note_bad(out, u);
        if (vek_test::bits(in_mode(im.pdf, -u)) == vek_test::bits(v)) ++out.sym;
        if (err > worst[th]) {
          worst[th] = err;
          worst_u[th] = u;
        }
      }
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);  // this thread's constants
    });
  }
  for (auto& t : pool) t.join();
  double w = 0.0;
  for (int th = 0; th < threads; ++th) w = std::max(w, worst[th]);
  out.worst_bits = vek_test::bits(w);
}

}  // namespace

int main(int argc, char** argv) {
  long points = 100000;
  uint64_t seed = 1;
  int threads = 1;
  bool check = false;
  std::string impl = "public", mode = "nearest";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--points" && i + 1 < argc)
      points = std::atol(argv[++i]);
    else if (a == "--seed" && i + 1 < argc)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--threads" && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else if (a == "--impl" && i + 1 < argc)
      impl = argv[++i];
    else if (a == "--check")
      check = true;
    else if (a == "--mode" && i + 1 < argc) {
      mode = argv[++i];
      if (!vek_tools::rounding_mode_named(mode, g_rounding)) {
        std::fprintf(stderr, "--mode: nearest, upward, downward or towardzero\n");
        return 2;
      }
    } else {
      std::fprintf(
          stderr,
          "usage: %s [--points N] [--seed S] [--impl public|KERNEL] [--threads T] [--check]\n"
          "       [--mode nearest|upward|downward|towardzero]\n",
          argv[0]);
      return 2;
    }
  }
  Impl im{"public", vek_cdf_ugaussian_Pinv, vek_cdf_ugaussian_Qinv, vek_pdf_ugaussian};
  if (impl != "public") {
    bool found = false;
    for (const vek_detail_kernel* k : vek_test::library_kernels())
      if (impl == k->name) {
        im = {k->name, k->ugaussian_Pinv, k->ugaussian_Qinv, k->ugaussian_pdf};
        found = true;
      }
    if (!found) {
      std::printf("kernel %s: not in this build or not runnable here (skipped)\n", impl.c_str());
      return 77;
    }
  }
  std::printf("accuracy_inv --points %ld --seed %" PRIu64 " --impl %s --threads %d --mode %s\n",
              points, seed, im.name.c_str(), threads, mode.c_str());
  bool all = true;
  std::printf(
      "\nquantile Pinv and Qinv (q = min(p, 1-p))   points   CR %%     Qinv==-Pinv  P(Pinv(p)) "
      "within 1 ulp where phi allows\n");
  for (const Range& r : kQuantileRanges) {
    Tally t;
    run_quantile(im, r, points, seed, threads, t);
    const double cr = 100.0 * static_cast<double>(t.ok) / static_cast<double>(t.n);
    std::printf("  %-36s %9ld  %8.4f  %s  %7.3f%% of %ld", r.name, t.n.load(), cr,
                t.sym == t.n ? "yes" : "NO ",
                t.trip_n ? 100.0 * t.trip_ok / static_cast<double>(t.trip_n) : 100.0,
                t.trip_n.load());
    if (t.has_bad) std::printf("  first failure p = %s", hex(vek_test::from_bits(t.bad)).c_str());
    std::printf("\n");
    all = all && t.ok == t.n && t.sym == t.n && t.trip_ok == t.trip_n;
  }
  std::printf(
      "\ndensity phi                                points   CR %%     phi(-u)==phi(u)  max ulp\n");
  for (const Range& r : kDensityRanges) {
    Tally t;
    run_density(im, r, points, seed, threads, t);
    const double cr = 100.0 * static_cast<double>(t.ok) / static_cast<double>(t.n);
    std::printf("  %-36s %9ld  %8.4f  %s  %.3f", r.name, t.n.load(), cr,
                t.sym == t.n ? "yes" : "NO ", vek_test::from_bits(t.worst_bits));
    if (t.has_bad) std::printf("  first failure u = %s", hex(vek_test::from_bits(t.bad)).c_str());
    std::printf("\n");
    all = all && t.ok == t.n && t.sym == t.n;
  }
  std::printf("\n%s\n", all ? "all correctly rounded" : "NOT all correctly rounded");
  return check && !all ? 1 : 0;
}
