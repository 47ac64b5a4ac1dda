// SPDX-License-Identifier: MIT
// The standard normal density phi(u) = exp(-u^2/2) / sqrt(2 pi) for every
// double u, correctly rounded in every rounding mode, written once for any
// arithmetic A (with or without a fused multiply-add).
//
// Method, with t = |u| (so phi(-u) == phi(u) bit for bit):
//
//   [0, 38.6)   exp(-t^2/2) = 2^m (eh + el) within 2^-67 relative
//               (exp_neg_half_square of ugaussian_kernel.hpp: t^2 is split
//               exactly, so its rounding never reaches the exponential; the
//               bound's terms are derived there for t <= 38.5 and hold to
//               t = 39, where |k| < 2^17.1 still bounds the reduction term),
//               times 1/sqrt(2 pi) as a double-double (C = Ch + Cl, within
//               2^-109.8): hi = eh Ch exactly split, lo = its error +
//               eh Cl + el Ch. Then the rounding test of the tails
//               (rounds_once): normal results for t <= 37.5 (phi(37.5) =
//               2^-1015.7), and from there the result may be subnormal
//               (phi(t) < 2^-1022 from t = 37.7468) and is decided on the
//               2^-1074 grid, raising underflow.
//   [38.6, inf) 0 (2^-1074 upward), raising underflow (phi(38.5802) =
//               2^-1075 is half the least subnormal; phi(38.6) = 2^-1076.1),
//               except phi(inf) = 0 exactly, which raises nothing.
//   NaN         NaN (quiet, from u + u).
//
// The bound, relative, before the rounding test: 2^-67 (exponential) +
// 2^-109.8 (C) + the dropped el Cl (|el| <= 2^-17 eh, |Cl| <= 2^-53 Ch:
// 2^-70) + the roundings of el Ch, of eh Cl + el Ch and of the last sum
// (2^-53 of terms below 2^-16.9 of hi each: 3 x 2^-69.9) < 2^-66.2; the
// test's own rounding of lo +- err adds 2^-53 (|lo| + err) < 2^-69.9, so
// kPdfEps = 2^-65 covers both. Where the interval does not round to one
// double the accurate phase decides (vek_detail_ugaussian_pdf_accurate,
// ugaussian_accurate.cpp: 128-bit fixed point, within 2^-118.9), and where
// that cannot decide in the current mode, the last phase
// (ugaussian_last.cpp: 256 bits, within 2^-247.69).
//
// Directed rounding modes: the accurate phase decides every result of the
// first region (it rounds in the current mode, as the last phase does), and
// beyond it the result is 2^-1074 upward (0 in the other modes).

#pragma once

#include "ugaussian_kernel.hpp"

namespace vek_detail {
namespace {

constexpr double kInvSqrt2PiDdHi = 0x1.9884533d43651p-2;    // 1/sqrt(2 pi), rounded
constexpr double kInvSqrt2PiDdLo = -0x1.cbc0d30ebfd15p-56;  // the rest, rounded
constexpr double kPdfEps = 0x1p-65;                         // the bound above, relative
constexpr double kPdfZeroFrom = 38.6;                       // phi(38.6) = 2^-1076.1 rounds to 0

// The fallback of the density's fast path; tools substitute a struct with
// the same members to widen the bound (kWiden) or to see the fallbacks.
struct DensityAccuratePhase {
  static constexpr double kWiden = 1.0;
  static double fallback(double t) { return vek_detail_ugaussian_pdf_accurate(t); }
};

// phi(u) for every double u, correctly rounded in every rounding mode.
// (kNearest: the caller has found the mode to be round-to-nearest.)
template <class A, class Slow = DensityAccuratePhase, bool kNearest = false>
VEK_INLINE double density(double u) {
  // (t lifted from 0 < t < 2^-60 rounds alike and keeps t^2 normal)
  const double t = tiny_lifted(std::fabs(u));
  if (VEK_LIKELY(std::isless(t, kPdfZeroFrom))) {  // quiet: a NaN raises nothing
    double eh, el;
    int m;
    exp_neg_half_square<A>(t, eh, el, m);
    const double hi = eh * kInvSqrt2PiDdHi;
    const double lo = A::mul_error(eh, kInvSqrt2PiDdHi, hi) +
                      A::mul_add(eh, kInvSqrt2PiDdLo, el * kInvSqrt2PiDdHi);
    // The bound is derived for round-to-nearest; under a directed mode the
    // accurate phase decides, which rounds in the current mode.
    double r;
    if (VEK_LIKELY(rounds_once(t <= kNormalEnd, t, hi, lo, kPdfEps * Slow::kWiden, m, r)) &&
        VEK_LIKELY(!mode_is_directed<kNearest>()))
      return r;
    return Slow::fallback(t);
  }
  if (t != t) return u + u;  // NaN
  if (t == INFINITY) return 0.0;
  return just_above_zero();  // 0 < phi(u) < 2^-1076: 0, or 2^-1074 upward
}

}  // namespace
}  // namespace vek_detail
