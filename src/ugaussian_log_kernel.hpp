// SPDX-License-Identifier: MIT
// The standard normal log-tail logQ(x) = log Pr(Z > x) for every double x,
// written once for any arithmetic A (ugaussian_kernel.hpp: WithFma,
// WithoutFma). The entry points take logQ(u) = log_upper(u) and
// logP(u) = log_upper(-u), so logP(u) == logQ(-u) bit for bit.
//
// Method, by x and t = |x|:
//
//   |x| <= 4+1/64        logQ(x) directly, as the tails take Q(x): x rounded
//                        to the nearest c = i/32 picks one of 257 polynomials
//                        of degree 8 in d = x - c (kLogDirect,
//                        tools/gen_ugaussian_log_tables.py), a0 + a1 d in
//                        double-double, the rest by Estrin's scheme; for
//                        x < 0 the rows hold log(1 - Q(|x|)), down to -3e-5.
//   4+1/64 < x < 40     -t^2/2 + log R(t), R = Q e^(t^2/2) from the tail
//                        kernel's own polynomial (kTail), t^2 = h + l exactly.
//                        No exponential is evaluated.
//   40 <= x < 2^512 1.5  -t^2/2 - log t - log(2 pi)/2 + g(1/t^2), g(z) = z h(z)
//                        with h a polynomial on [0, 1/38.5^2]
//                        (tools/gen_ugaussian_log_tables.py). Computed as half
//                        of the result (t/2 squared: no overflow of t^2) and
//                        doubled at the end, which rounds nothing and
//                        overflows, raising overflow, exactly where the
//                        correctly rounded result is -inf (|result| above
//                        DBL_MAX + ulp/2, from t = 1.8961e154).
//   x >= 2^512 1.5       -inf with overflow (the result is below -2.02e308).
//   -38.5 < x < -4-1/64  log(1 - q) = -q (1 + P(q)), q = 2^m (hi + lo) from
//                        upper_tail_scaled, P = q/2 + q^2/3 + ... + q^5/6
//                        (q <= 2^-15: the next term is below 2^-90), rounded
//                        by the tail's own rounds_once (normal or subnormal
//                        grid), negated.
//   x <= -38.5           -0 (-2^-1074 downward), with underflow: |result| =
//                        Q(t) < 2^-1075.8.
//   x = -inf             +0 exactly; x = +inf: -inf exactly; NaN: NaN (x + x).
//
// Every region ends with a double-double result and a bound on its error,
// and returns the rounded result only when the rounding test (rounds_alike,
// or rounds_once) shows that every value within the bound rounds alike;
// otherwise the accurate phase (ugaussian_log_accurate.cpp) decides.
//
// Bounds (absolute, on the result):
//   direct       B0 + B2 d^2 <= Bmax of the row, made by the tails' own
//                bracket_bound (tools/gen_ugaussian_tables.py: the Estrin
//                evaluation, sum_dd and the rounding test on the unnormalised
//                hi + lo, for both kernels) on the polynomial's approximation
//                error sampled on 1601 points and doubled. Worst relative to
//                the result: 2^-58.8 (x near -4), 2^-63.1 for x >= 0.
//   log_dd       kLogRel |result of log_dd| (kLogRel = 2^-65.5, derived below),
//                in the two regions below that take a logarithm.
//   tail         + eps(d) of the tail row (it bounds R's relative error:
//                eps0 >= B0/Rmin, eps2 >= B2/Rmin, see gen_ugaussian_tables.py),
//                + 2^-100 |result| for the sums.
//   asymptotic   + kLogAsymErr (sampled error of g, doubled) + 2^-49 z (z = 1/t^2
//                rounded twice, h in double, the sums) + 2^-100 |result|.
//   x < -4-1/64  the tail's eps, times (1 + 2^-14) (P changes the result's
//                relative sensitivity by q/2 and the unnormalised low word by
//                2^-16), + 2^-66: P's rounding (2^-67 of the result), the
//                multiply-adds of lo (2^-68), the test on the longer low word
//                (2^-69).
//
// log_dd(x), x = xh + xl (|xl| <= 2^-52 xh): x = 2^k z with z in
// [0.705, 1.41), invc ~ 1/z from kLog (128 rows), r = z invc - 1 as a
// double-double (z invc exactly by mul_error, p - 1 exact by Sterbenz, TwoSum),
// |r| <= 2^-8, and log x = k ln2 + log(1/invc) + log1p(r) with log1p(r) =
// r - r^2/2 (both exact as double-doubles) + rl (1 - rh + rh^2) + rh^3 P7(rh),
// P7 the Taylor coefficients 1/3 .. 1/9. With |r| <= 2.01 |log x| (the row of
// z = 1 has invc = 1; elsewhere |log x| >= 2^-9), relative to |log x|:
// rh^3 P7 rounds by 2^-50.8 of itself, |rh^3 P7| <= 2^-17.6 |r|: 2^-67.4;
// the sums of the low word 2^-69.6; the Taylor remainder r^10/10: 2^-74.3;
// the dropped rl rh^3: 2^-75; the low word of z invc, the table's and
// ln2's low words: below 2^-94. Total 2^-66.8; kLogRel = 2^-65.5 also covers
// the rounding test's own rounding of lo +- err (2^-53 (|lo| + err)) on the
// normalised result.
//
// Directed rounding modes: the rounding tests run in the current mode and
// the accurate phase rounds in the current mode, but the bounds are derived
// for round-to-nearest; the negated tail region (x < -4-1/64) rounds the
// magnitude in the current mode. Results stay within 1 ulp there.

#pragma once

#include <cmath>
#include <cstdint>

#include "ugaussian_kernel.hpp"
#include "ugaussian_log_accurate.hpp"
#include "ugaussian_log_tables.hpp"

namespace vek_detail {
namespace {

constexpr double kLogRel = 0x1.6a09e667f3bcdp-66;  // 2^-65.5, rounded up
constexpr double kLogAsymStart = kTailEnd;         // 40: where the tail table ends
constexpr double kLogOverflowFrom = 0x1.8p+512;    // logQ < -2.02e308 from here; (t/2)^2 is finite

// a + b = s + e exactly, for any a, b (TwoSum).
VEK_INLINE void two_sum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// log1p's Taylor coefficients from r^3 on: 1/3, -1/4, ..., 1/9, rounded to
// nearest.
constexpr double kLogTaylor[7] = {
    0x1.5555555555555p-2, -0x1p-2, 0x1.999999999999ap-3, -0x1.5555555555555p-3,
    0x1.2492492492492p-3, -0x1p-3, 0x1.c71c71c71c71cp-4};

// log(xh + xl) = hi + lo (normalised) within kLogRel |hi|, for xh > 0 normal
// (2^-1022 <= xh < 2^1023) and |xl| <= 2^-52 xh; method and bound in the
// header.
template <class A>
VEK_INLINE void log_dd(double xh, double xl, double& hi, double& lo) {
  static_assert(sizeof(kLog) / sizeof(kLog[0]) == (1u << kLogBits), "one row per index");
  const uint64_t ix = bits_of(xh);
  const uint64_t tmp = ix - kLogOffsetBits;
  const int k = static_cast<int>(static_cast<int64_t>(tmp) >> 52);  // floor: two's complement
  const double* row = kLog[(tmp >> (52 - kLogBits)) & ((1u << kLogBits) - 1)];
  const double z = double_of(ix - (tmp & (uint64_t{0xfff} << 52)));  // xh 2^-k
  const double invc = row[0];
  const double p = z * invc;
  const double pe = A::mul_error(z, invc, p);
  const double r0 = p - 1.0;                              // exact: p in [1/2, 2]
  const double r1 = A::mul_add(xl * pow2(-k), invc, pe);  // xl 2^-k is exact
  double rh, rl;
  two_sum(r0, r1, rh, rl);
  const double p2 = rh * rh;
  const double p2e = A::mul_error(rh, rh, p2);
  const double u1h = rh - 0.5 * p2;
  const double u1l = (rh - u1h) - 0.5 * p2;  // exact: |rh| > |rh^2/2|
  const double corr = A::mul_add(rl, p2 - rh, rl) - 0.5 * p2e;
  const double t3 = (p2 * rh) * estrin<A, 7>(kLogTaylor, rh);
  const double kd = static_cast<double>(k);
  const double t0 = kd * kLn2Hi;  // exact: 42 bits times |k| < 2^11
  const double th = t0 + row[1];
  const double tl = (t0 - th) + row[1];  // exact: |t0| >= ln 2 > |row[1]|, or t0 = 0
  double s, se;
  two_sum(th, u1h, s, se);
  const double l = ((se + (tl + A::mul_add(kd, kLn2Lo, row[2]))) + (u1l + corr)) + t3;
  hi = s + l;
  lo = l - (hi - s);  // exact: |l| < 2^-16 |s|
}

// What the fast path does around its result (as AccuratePhase does for the
// tails): tools substitute a struct with the same members to widen the
// bounds or to see each undecided input.
struct LogAccuratePhase {
  static constexpr double kWiden = 1.0;
  static double fallback(double x) { return vek_detail_ugaussian_logQ_accurate(x); }
};

// The rounding test on a normalised or unnormalised hi + lo within err.
VEK_INLINE bool log_rounds(double hi, double lo, double err, double& r) {
  return rounds_alike(hi, lo, err, r);
}

// logQ(x) for every double x, correctly rounded in round-to-nearest.
static_assert(kLogDirectStepLog2 == kDirectStepLog2 && kLogDirectHalf == kDirectHalf,
              "kLogDirect takes the tails' grid and the tail table starts where it ends");
static_assert(kLogDirectEstrinShape == estrin_shape(kLogDirectDegree - 1),
              "kLogDirect's bounds follow another evaluation tree than estrin<>: regenerate");
static_assert(kLogDirectColRest == kLogDirectColLead + 4 &&
                  kLogDirectColRest + kLogDirectDegree - 1 <= kLogDirectColB0 &&
                  kLogDirectColB2 == kLogDirectColB0 + 1 &&
                  kLogDirectColBmax < kLogDirectRowWidth &&
                  sizeof kLogDirect[0] == kLogDirectRowWidth * sizeof(double) &&
                  sizeof kLogDirect / sizeof kLogDirect[0] == 2 * kLogDirectHalf + 1,
              "kLogDirect's layout as sum_dd and the bound columns read it");
static_assert(kLogAsymFrom <= kTailEnd, "the asymptotic form covers what the tail table leaves");

// logP(u) = log_upper(-u) sets kNegated, read only in the NaN exits: a NaN
// then comes back as u + u gives it.
// kNearest: the caller has found the mode to be round-to-nearest (a block,
// once for all its elements), so that the regions need not test it.
template <class A, class Slow = LogAccuratePhase, bool kNegated = false, bool kNearest = false>
VEK_INLINE double log_upper(double x) {
  {
    // x rounded to the nearest c = i/32 (as in upper): row i + 128 of
    // kLogDirect holds logQ for |x| <= 4 + 1/64, either sign. NaN fails the
    // range check.
    constexpr double kShift = 0x1.8p52 * kDirectStep;
    const double y = x + kShift;
    const uint64_t i = bits_of(y) - bits_of(kShift) + kLogDirectHalf;
    if (VEK_LIKELY(i <= 2 * kLogDirectHalf)) {
      const double c = y - kShift;
      const double* row = kLogDirect[i];
      x = tiny_lifted(x);      // rounds alike, keeps d^2 normal (ugaussian_kernel.hpp)
      const double d = x - c;  // exact
      const double d2 = d * d;
      // The bounds of every region are derived for round-to-nearest (and
      // under a directed mode the shift may pick a neighbouring c): there
      // the accurate phase decides, which rounds in the current mode.
      if (VEK_UNLIKELY(mode_is_directed<kNearest>())) return Slow::fallback(x);
      const double rest = estrin<A, kLogDirectDegree - 1>(row + kLogDirectColRest, d);
      double hi, lo;
      sum_dd<A>(row + kLogDirectColLead, d, rest, hi, lo);
      // |hi + lo - logQ(x)| <= B0 + B2 d^2 <= Bmax, including the test's own
      // rounding of lo +- err (bracket_bound): the row's largest bound first,
      // the bound at this d only where that fails.
      double r;
      if (VEK_LIKELY(rounds_alike(hi, lo, row[kLogDirectColBmax] * Slow::kWiden, r))) return r;
      const double err = A::mul_add(row[kLogDirectColB2], d2, row[kLogDirectColB0]);
      if (rounds_alike(hi, lo, err * Slow::kWiden, r)) return r;
      return Slow::fallback(x);
    }
  }
  const double t = std::fabs(x);
  // The thresholds below compare the bits of t as integers: NaN (above the
  // bits of inf) reaches the end without an ordered comparison, which would
  // raise invalid.
  const uint64_t tb = bits_of(t);
  if (std::signbit(x)) {
    // log(1 - Q(t)) for t > 4 + 1/64.
    if (tb < bits_of(kZeroFrom)) {
      double hi, lo, d;
      const double* bound;
      int m;
      upper_tail_scaled<A>(t, hi, lo, d, bound, m);
      const double q = (hi + lo) * pow2(m / 2) * pow2(m - m / 2);  // Q(t), m < -15
      const double P =
          q *
          A::mul_add(
              q,
              A::mul_add(
                  q,
                  A::mul_add(q, A::mul_add(q, 0x1.5555555555555p-3, 0x1.999999999999ap-3), 0x1p-2),
                  0x1.5555555555555p-2),
              0.5);
      const double lo2 = A::mul_add(hi, P, A::mul_add(lo, P, lo));
      const double eps = A::mul_add(A::mul_add(bound[1], d * d, bound[0]), 1.0 + 0x1p-14, 0x1p-66);
      // (Under a directed mode the accurate phase, as in every region: and
      // the rounding here is of the magnitude, negated after.)
      double r;
      if (VEK_LIKELY(rounds_once(t <= kNormalEnd, t, hi, lo2, eps * Slow::kWiden, m, r)) &&
          VEK_LIKELY(!mode_is_directed<kNearest>()))
        return -r;
      return Slow::fallback(x);
    }
    if (tb > bits_of(INFINITY)) return kNegated ? -x + -x : x + x;  // NaN
    if (t == INFINITY) return 0.0;
    // -Q(t) with 0 < Q(t) < 2^-1075.8 rounds as -2^-1075 does in every mode,
    // raising underflow and inexact.
    return just_below_zero();
  }
  if (VEK_LIKELY(tb < bits_of(kLogAsymStart))) {
    // -t^2/2 + log R(t), R from the tail kernel's row.
    constexpr int kShift = 52 - kTailPerBinadeLog2;
    const uint64_t j = (bits_of(t) >> kShift) - (bits_of(kTailFrom) >> kShift);
    const double* row = kTail[j];
    const double d = t - row[kTailColCentre];  // exact
    const double* bound = row + kTailColEps0;
    double r0, r1;
    sum_dd<A>(row + kTailColLead, d, estrin<A, kTailDegree - 1>(row + kTailColRest, d), r0, r1);
    const double rh = r0 + r1;
    const double rl = r1 - (rh - r0);  // exact
    double lh, ll;
    log_dd<A>(rh, rl, lh, ll);
    const double h = t * t;
    const double hl = A::mul_error(t, t, h);  // t^2 = h + hl exactly
    const double mh = -0.5 * h;
    const double s = mh + lh;
    const double se = (mh - s) + lh;  // exact: |h/2| >= 8 > |lh|
    const double lo = se + (ll - 0.5 * hl);
    const double eps = A::mul_add(bound[1], d * d, bound[0]);
    const double err =
        A::mul_add(std::fabs(lh), kLogRel, A::mul_add(std::fabs(s), 0x1p-100, eps)) * Slow::kWiden;
    double r;
    if (VEK_LIKELY(log_rounds(s, lo, err, r)) && VEK_LIKELY(!mode_is_directed<kNearest>()))
      return r;
    return Slow::fallback(x);
  }
  if (tb < bits_of(kLogOverflowFrom)) {
    // Half the result: -(t/2)^2 - (log t + log(2 pi)/2 - g(z))/2.
    const double th = 0.5 * t;
    const double hh = th * th;
    const double hl = A::mul_error(th, th, hh);  // (t/2)^2 = hh + hl exactly
    double lth, ltl;
    log_dd<A>(t, 0.0, lth, ltl);
    // z = 1/t^2, but at least 2^-128 (t above 2^64): there g(z), below
    // 2^-127, is far inside the bound (2^-100 of |s| >= 2^127), while z^4
    // in the polynomial and z 2^-49 in the bound would underflow from t =
    // 2^128 on, raising underflow for a normal result.
    const double z = 0.25 / std::fmin(hh, 0x1p126);
    const double g = z * estrin<A, kLogAsymDegree + 1>(kLogAsym, z);
    const double bh = lth + kHalfLog2PiHi;
    const double bl = (lth - bh) + kHalfLog2PiHi;  // exact: lth > 3.6 > kHalfLog2PiHi
    const double lowb = ((bl + ltl) + kHalfLog2PiLo) - g;
    const double s = -hh - 0.5 * bh;
    const double se = ((-hh - s) - 0.5 * bh);  // exact: hh >= 400 > bh / 2
    const double lo = se - (hl + 0.5 * lowb);
    const double err =
        A::mul_add(lth, kLogRel, A::mul_add(z, 0x1p-49, kLogAsymErr)) + std::fabs(s) * 0x1p-100;
    double r;
    if (VEK_LIKELY(log_rounds(s, lo, err * Slow::kWiden, r)) &&
        VEK_LIKELY(!mode_is_directed<kNearest>()))
      return 2.0 * r;
    return Slow::fallback(x);
  }
  if (t != t) return kNegated ? -x + -x : x + x;  // NaN
  if (t == INFINITY) return -INFINITY;
  // |result| > DBL_MAX: -2^1024 rounded in the current mode (-inf to nearest,
  // -DBL_MAX upward), raising overflow, as the formula's last doubling does.
  volatile double big = -0x1p1023;
  return big * 2.0;
}

}  // namespace
}  // namespace vek_detail
