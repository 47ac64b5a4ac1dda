// SPDX-License-Identifier: MIT
// The standard normal quantile for every double p: Pinv(p) = z with
// Phi(z) = p, correctly rounded in round-to-nearest, written once for any
// arithmetic A. Qinv(p) = -Pinv(p), bit for bit.
//
// Both reduce to t = Q^-1(q) >= 0 for 0 < q <= 1/2: Pinv(p) = -t(p) for
// p < 1/2 and t(1 - p) for p >= 1/2, where 1 - p is exact (Sterbenz), so
// Pinv(1/2) = +0. Special values: Pinv(0) = -inf and Pinv(1) = +inf exactly
// and raising nothing; p < 0 or p > 1 (infinities included) gives NaN and
// raises invalid; a NaN gives a quiet NaN (p + p).
//
// Method for t(q), with delta = 1/2 - q (exact for q >= 1/4):
//
//   delta <= 2^-7  t = delta (a0 + w A(w)), w = delta^2: the Taylor series
//                  of the inverse about q = 1/2 (kInvSeries, 6 terms after
//                  a0 = sqrt(2 pi) in double-double; the first omitted term
//                  is below 2^-80 relative), then the rounding test. Here t
//                  may be as small as 2.5 2^-54, where a correction from
//                  Q(t0) - q would lose its relative accuracy.
//   otherwise      a starting value t0 within 2^-36 (tools/gen_ugaussian_inv_
//                  tables.py: delta P(delta^2) for q >= 1/4, a polynomial in
//                  y = sqrt(-2 ln q) per range of -log2 q below), then one
//                  correction from the tails' own double-double Q(t0):
//                    r = (Q(t0) - q) / phi(t0),
//                    t = t0 + r + t0 r^2 / 2 + (2 t0^2 + 1) r^3 / 6 + R4,
//                  the inverse of Q(t0 + D) = Q(t0) - phi(t0) (D - t0 D^2/2 +
//                  (t0^2 - 1) D^3 / 6 - ...), whose next term is
//                  R4 ~ (6 t0^3 + 7 t0) r^4 / 24. Q(t0) comes from the tails'
//                  table rows (direct rows below 4, the exp(-t^2/2) R(t)
//                  rows above), so that its error bound is the tails' own;
//                  phi(t0) = 2^m (eh + el) / sqrt(2 pi) from the same
//                  exponential. All of it is scaled by 2^-m in the tail, so a
//                  subnormal q needs no special case (t(2^-1074) = 38.47).
//
// The bound of the correction, absolute in t: errQ / phi(t0) for the error
// bound errQ of Q(t0) (direct: B0 + B2 d^2 of the row; tail: eps of the row
// times hi), widened by 1% for the roundings of Q(t0) - q (2^-53 of itself),
// of phi(t0) (eh + el times Ch: 2^-52) and of the division; plus 2^-75 t0,
// which covers the evaluation of the cubic (2^-49 of the correction D), the
// omitted R4 and the test's own rounding of D +- err, given that
// |r| <= 2^-28 t0, which is checked (else the accurate phase): then
// |D| 2^-49 < 2^-76.9 t0, R4 < (6 t0^6 + 7 t0^4)/12 2^-112 t0 < 2^-81.4 t0
// for t0 <= 38.6, and 2^-53 (|D| + err) < 2^-80 t0. The check also
// guarantees that hi - q is exact (hi and q within a factor of 2). Relative
// to t the bound is at most about 2^-62.7 (near t = 0.02, where the direct
// rows' absolute bound of 2^-70 meets phi t = 2^-6.9), and falls to 2^-70
// and below in the tail, where Q/(t phi) < 1/t^2.
//
// The series' bound, relative: the truncation 2^-80, the double-double a0
// (2^-106), the roundings of w, of A(w) and of the products and sums that
// carry w A(w) (below 2^-13.9 of t: 2^-66 to 2^-67 each) and of lo (2^-66),
// and the test's rounding (2^-66): below 2^-63.8, taken as 2^-63.
//
// Where the rounding test fails, the accurate phase decides
// (vek_detail_ugaussian_Qinv_accurate, ugaussian_accurate.cpp): the same
// series in 128-bit fixed point near q = 1/2, elsewhere the signs of
// Q(T +- h) - q at the midpoints around a double T, from the accurate Q and
// phi (within 2^-120 and 2^-118.9).
//
// Directed rounding modes: the test and the accurate phase round in the
// current mode; correct rounding is promised for round-to-nearest only.

#pragma once

#include "ugaussian_inv_tables.hpp"
#include "ugaussian_pdf_kernel.hpp"

namespace vek_detail {
namespace {

constexpr double kInvSeriesEps = 0x1p-63;  // the series' bound above, relative
constexpr double kInvCheck = 0x1p-28;      // |r| <= kInvCheck t0, else the accurate phase
constexpr double kInvWiden = 1.01;         // widening of errQ / phi(t0)
constexpr double kInvFloor = 0x1p-75;      // the terms bounded relative to t0

// Invalid operation: a NaN, raising the flag.
VEK_INLINE double invalid() {
  volatile double zero = 0.0;
  return zero / zero;
}

// The starting value t0 for 0 < q < 1/2 - 2^-7, within 2^-36 relative.
template <class A>
VEK_INLINE double inverse_start(double q) {
  static_assert(kInvStartWidth == kInvCoeffs + kInvStartDegree + 1, "row layout");
  if (q >= 0.25) {
    const double delta = 0.5 - q;  // exact
    const double* row = kInvCentral;
    const double s = (delta * delta - row[kInvMid]) * row[kInvInvHalf];
    return delta * estrin<A, kInvStartDegree + 1>(row + kInvCoeffs, s);
  }
  const double lq = std::log(q);
  const double y = std::sqrt(-2.0 * lq);
  // Piece j - 1 for -log2 q in [2^j, 2^(j+1)), from the exponent of -log2 q.
  const double l2 = lq * -0x1.71547652b82fep0;  // -log2 q, within a few ulp
  int j = static_cast<int>(bits_of(l2) >> 52) - 1023;
  j = j < 1 ? 1 : j > kInvTailPieces ? kInvTailPieces : j;
  const double* row = kInvTail[j - 1];
  const double s = (y - row[kInvMid]) * row[kInvInvHalf];
  return estrin<A, kInvStartDegree + 1>(row + kInvCoeffs, s);
}

// The fallback of the quantile's fast path (q and a starting value); tools
// substitute a struct with the same members to widen the bounds (kWiden) or
// to see the fallbacks.
struct InverseAccuratePhase {
  static constexpr double kWiden = 1.0;
  static double fallback(double q, double t0) { return vek_detail_ugaussian_Qinv_accurate(q, t0); }
};

// t = Q^-1(q) >= 0 for 0 < q <= 1/2, correctly rounded.
template <class A, class Slow = InverseAccuratePhase>
VEK_INLINE double upper_inverse(double q) {
  const double delta = 0.5 - q;  // exact where it is used (q >= 1/4)
  double r;
  if (delta <= kInvSeriesEnd) {
    const double w = delta * delta;
    const double rest = estrin<A, kInvSeriesTerms>(kInvSeries, w);
    const double hi = delta * kInvSqrt2PiHi;
    const double lo =
        A::mul_error(delta, kInvSqrt2PiHi, hi) + delta * A::mul_add(w, rest, kInvSqrt2PiLo);
    if (VEK_LIKELY(rounds_alike(hi, lo, kInvSeriesEps * Slow::kWiden * hi, r))) return r;
    return Slow::fallback(q, hi);
  }
  const double t0 = inverse_start<A>(q);
  double eh, el;
  int m;
  exp_neg_half_square<A>(t0, eh, el, m);
  // phi(t0) 2^-m, within 2^-52.
  const double ph = A::mul_add(el, kInvSqrt2PiDdHi, eh * kInvSqrt2PiDdHi);
  double diff, errq, scaled_ph;
  if (t0 < kTailFrom) {
    // Q(t0) = hi + lo within B0 + B2 d^2, from the direct row of t0.
    static_assert(kTailFrom <= kDirectHalf * kDirectStep, "the direct rows reach kTailFrom");
    constexpr double kShift = 0x1.8p52 * kDirectStep;
    const double yv = t0 + kShift;
    const uint64_t i = bits_of(yv) - bits_of(kShift) + kDirectHalf;
    const double c = yv - kShift;
    const double* row = kDirect[i];
    const double d = t0 - c;  // exact
    // Under a directed rounding mode the shift may pick a neighbouring row.
    constexpr double kHalfStep = kDirectStep / 2;
    if (VEK_UNLIKELY(d * d > kHalfStep * kHalfStep)) return Slow::fallback(q, t0);
    const double rest = estrin<A, kDirectDegree - 1>(row + kDirectColRest, d);
    double hi, lo;
    sum_dd<A>(row + kDirectColLead, d, rest, hi, lo);
    diff = (hi - q) + lo;
    errq = A::mul_add(row[kDirectColB2], d * d, row[kDirectColB0]);
    scaled_ph = ph * pow2(m);  // m >= -12 here
  } else {
    // Q(t0) = 2^m (eh + el)(rh + rl)(1 + e), |e| <= eps0 + eps2 d^2, from the
    // tail row of t0, as upper_tail_scaled forms it; everything scaled by 2^-m.
    constexpr int kShift = 52 - kTailPerBinadeLog2;
    const uint64_t j = (bits_of(t0) >> kShift) - (bits_of(kTailFrom) >> kShift);
    const double* row = kTail[j];
    const double d = t0 - row[kTailColCentre];  // exact
    double rh, rl;
    sum_dd<A>(row + kTailColLead, d, estrin<A, kTailDegree - 1>(row + kTailColRest, d), rh, rl);
    const double hi = eh * rh;
    const double lo = A::mul_error(eh, rh, hi) + A::mul_add(eh, rl, el * (rh + rl));
    const int a = -m;  // 2^a q is exact: q >= 2^-1074, a <= 1076
    const double qs = (q * pow2(a / 2)) * pow2(a - a / 2);
    diff = (hi - qs) + lo;
    errq = A::mul_add(row[kTailColEps2], d * d, row[kTailColEps0]) * hi;
    scaled_ph = ph;
  }
  const double rr = diff / scaled_ph;
  if (VEK_UNLIKELY(!(std::fabs(rr) <= kInvCheck * t0))) return Slow::fallback(q, t0);
  const double corr =
      A::mul_add(rr * rr, A::mul_add(rr, (2.0 * t0 * t0 + 1.0) * (1.0 / 6.0), 0.5 * t0), rr);
  const double err = A::mul_add(errq / scaled_ph, kInvWiden, kInvFloor * t0) * Slow::kWiden;
  if (VEK_LIKELY(rounds_alike(t0, corr, err, r))) return r;
  return Slow::fallback(q, t0 + corr);
}

// Pinv(p) for every double p. Qinv(p) = -Pinv(p) calls it with kNegated
// set, which only the NaN exit reads: a NaN then comes back as p + p gives it.
template <class A, class Slow = InverseAccuratePhase, bool kNegated = false>
VEK_INLINE double lower_inverse(double p) {
  // Quiet comparisons: a quiet NaN raises nothing.
  if (VEK_LIKELY(std::isgreater(p, 0.0) && std::isless(p, 1.0))) {
    if (p >= 0.5) return upper_inverse<A, Slow>(1.0 - p);  // exact
    return -upper_inverse<A, Slow>(p);
  }
  if (p != p) return kNegated ? -(p + p) : p + p;
  if (p == 0.0) return -INFINITY;
  if (p == 1.0) return INFINITY;
  return invalid();
}

}  // namespace
}  // namespace vek_detail
