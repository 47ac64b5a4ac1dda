// SPDX-License-Identifier: MIT
// The kernel as it was before correct rounding (faithful, within 0.508 ulp),
// kept verbatim for bench/rounding_cost_bench.cpp, which measures the shipped
// kernel against it: src/ugaussian_kernel.hpp at commit f8f15d37e086, the
// parent of 680d5d3f9a73, which made the tails correctly rounded. Its tables
// and platform header are frozen beside it, from the same commit. Not part
// of the library; do not edit.
// The standard normal upper tail Q(x) = Pr(Z > x) for every double x: the
// kernel behind both exported tails, written once for any arithmetic A
// (with or without a fused multiply-add).
//
// The entry points take Q(u) = upper(u) and P(u) = upper(-u), so
// P(u) == Q(-u) bit for bit. With t = |x|, upper(x) is
// Q(t) for x >= +0 and 1 - Q(t) for x <= -0, the latter formed in
// double-double so that it is rounded once.
//
// Method, by x and t = |x|:
//
//   |x| < 4+1/64  Q(x) directly, for both signs: x rounded to the nearest
//                 1/32 picks one of 257 polynomials of degree 8 in d = x - c,
//                 c = i/32, |d| <= 1/64 (odd about c = 0, where Q(0) = 1/2 is
//                 exact). No sign handling, no subtraction from 1, no branch
//                 but the range check.
//   [4, 37.5]     Q(t) = exp(-t^2/2) R(t). t^2 = h + l exactly (h = t*t,
//                 l = fma(t, t, -h)), so the exponential sees no rounding of
//                 t^2; its argument -(h + l)/2 is reduced by k ln2/128, the
//                 remainder r (|r| <= ln2/256) goes through the degree-6 Taylor
//                 polynomial of e^r and 2^(k/128) comes from a double-double
//                 table. R(t) = Q(t) e^(t^2/2) ~ 1/(t sqrt(2 pi)) is smooth and
//                 is one of 52 polynomials of degree 10 on intervals of ratio
//                 17/16 (sixteen per binade), picked by the top bits of t.
//   (37.5, 38.5)  As above, but the result is subnormal (Q(t) < 2^-1022 from
//                 t = 37.519) and is rounded once onto the 2^-1074 grid.
//   [38.5, inf]   Q = 0: Q(38.4854) = 2^-1075 is half the least subnormal,
//                 and Q(38.5) = 2^-1075.8 rounds to 0.
//   x <= -8.3     1: Q(8.3) = 2^-54.07, so 1 - Q(t) rounds to 1.
//   NaN           NaN (quiet, from x + x).
//
// Every polynomial keeps a0 + a1 d in double-double with an exact product
// and evaluates the rest in double by Estrin's scheme; the double part stays
// below 2^-9 of a0, so its rounding costs about 2^-62 relative at worst. The
// final sum hi + lo is the only rounding of the result.
//
// Error: the stored polynomials are within 2^-62.2 (kDirect, worst near
// |x| = 4, where a2 d^2 is largest) and 2^-63.7 (kTail) of Q and R
// (tools/gen_ugaussian_tables.py); with the evaluation the result before its
// final rounding is within about 2^-61.5 relative, under 0.003 ulp. Measured
// with tools/accuracy against MPFR (200000 random points per range and tail
// plus every interval boundary, docs/accuracy.md): at most 0.503 ulp, and
// 99.98% or more correctly rounded in every range, subnormal results
// included.

#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform.hpp"
#include "ugaussian_tables.hpp"

namespace vek_detail {
namespace {

VEK_INLINE uint64_t bits_of(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

VEK_INLINE double double_of(uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// 2^e for -1022 <= e <= 1023.
VEK_INLINE double pow2(int e) { return double_of(static_cast<uint64_t>(e + 1023) << 52); }

// Arithmetic with a fused multiply-add in hardware.
struct WithFma {
  static VEK_INLINE double mul_add(double a, double b, double c) { return VEK_FMA(a, b, c); }
  // The rounding error of p = a * b: a * b - p, exactly.
  static VEK_INLINE double mul_error(double a, double b, double p) { return VEK_FMA(a, b, -p); }
};

// The same operations without FMA; the product error comes from Dekker's
// splitting into 26-bit halves (exact for |a|, |b| < 2^996).
struct WithoutFma {
  static VEK_INLINE double mul_add(double a, double b, double c) { return a * b + c; }
  static VEK_INLINE double mul_error(double a, double b, double p) {
    constexpr double kSplit = 0x1.0000002p+27;  // 2^27 + 1
    const double ca = kSplit * a, cb = kSplit * b;
    const double ah = ca - (ca - a), bh = cb - (cb - b);
    const double al = a - ah, bl = b - bh;
    return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  }
};

// sum_{k < N} a[k] x^k by Estrin's scheme.
template <class A, int N>
VEK_INLINE double estrin(const double* a, double x) {
  if constexpr (N == 1) {
    return a[0];
  } else if constexpr (N == 2) {
    return A::mul_add(a[1], x, a[0]);
  } else {
    constexpr int H = N > 8 ? 8 : N > 4 ? 4 : 2;  // largest power of two below N
    double xh = x * x;
    if constexpr (H >= 4) xh *= xh;
    if constexpr (H >= 8) xh *= xh;
    return A::mul_add(estrin<A, N - H>(a + H, x), xh, estrin<A, H>(a, x));
  }
}

// a0 + a1 d + d^2 rest as an unnormalised double-double hi + lo, for
// lead = a0 (hi, lo), a1 (hi, lo) and rest = a2 + a3 d + ... in double.
// Needs |a1 d| < |a0|; d^2 rest must stay small against a0 (below 2^-9 on
// every interval), since it carries only double precision.
template <class A>
VEK_INLINE void sum_dd(const double* lead, double d, double rest, double& hi, double& lo) {
  const double a0h = lead[0], a0l = lead[1], a1h = lead[2], a1l = lead[3];
  const double p1 = a1h * d;
  const double p1e = A::mul_error(a1h, d, p1);
  hi = a0h + p1;
  const double s1e = (a0h - hi) + p1;  // exact: |a0h| > |p1|
  lo = A::mul_add(d * d, rest, p1e + A::mul_add(a1l, d, a0l)) + s1e;
}

// exp(-t^2 / 2) = 2^m (eh + el) for 4 <= t <= 38.5. The Taylor remainder is
// below 2^-72 and the roundings in el below 2^-66 relative.
template <class A>
VEK_INLINE void exp_neg_half_square(double t, double& eh, double& el, int& m) {
  const double h = t * t;
  const double a = -0.5 * h;                       // exact
  const double al = -0.5 * A::mul_error(t, t, h);  // exact
  constexpr double kShift = 0x1.8p52;              // rounds to an integer
  const double kd = A::mul_add(a, kInvLn2N, kShift) - kShift;
  const int k = static_cast<int>(kd);
  const double r0 = A::mul_add(-kd, kLn2NHi, a);   // exact: k * hi has 50 bits
  const double r1 = A::mul_add(-kd, kLn2NLo, al);  // up to 2^-26: renormalise
  const double r = r0 + r1;
  const double rb = r - r0;
  const double rl = (r0 - (r - rb)) + (r1 - rb);  // r + rl = r0 + r1 exactly
  // e^(r + rl) - 1 - r = r^2 (1/2 + r/6 + ... + r^4/720) + rl, |rl| < 2^-61.
  constexpr double kTaylor[5] = {0x1p-1, 0x1.5555555555555p-3, 0x1.5555555555555p-5,
                                 0x1.1111111111111p-7, 0x1.6c16c16c16c17p-10};
  const double v = A::mul_add(r * r, estrin<A, 5>(kTaylor, r), rl);
  const double* T = kExp2[k & 127];
  m = k >> 7;  // floor(k / 128): k = 128 m + j
  const double p = T[0] * r;
  const double pe = A::mul_error(T[0], r, p);
  eh = T[0] + p;
  const double e1 = (T[0] - eh) + p;
  el = A::mul_add(T[0], v, A::mul_add(T[1], r, T[1]) + (e1 + pe));
}

// Q(t) = 2^m (hi + lo) for 4 <= t < 40.
template <class A>
VEK_INLINE void upper_tail_scaled(double t, double& hi, double& lo, int& m) {
  double eh, el;
  exp_neg_half_square<A>(t, eh, el, m);
  // Interval of t among the sixteen per binade from 4 on: exponent and top
  // four mantissa bits.
  const int j = static_cast<int>((bits_of(t) >> 48) - (bits_of(4.0) >> 48));
  const double* row = kTail[j];
  const double d = t - row[0];  // exact
  double rh, rl;
  sum_dd<A>(row + 1, d, estrin<A, kTailDegree - 1>(row + 5, d), rh, rl);
  hi = eh * rh;
  // el and rl reach 2^-17 and 2^-9 of eh and rh, so el * rl counts too.
  lo = A::mul_error(eh, rh, hi) + A::mul_add(eh, rl, el * (rh + rl));
}

// (hi + lo) 2^m rounded once, also where the result is subnormal.
// For m >= -1090 and 0 < hi + lo < 2.
VEK_INLINE double round_scaled(double hi0, double lo0, int m) {
  // Normalise first: with |lo| below half an ulp of hi, hi alone tells on
  // which side of 2^-1022 the result lies.
  const double hi = hi0 + lo0;
  const double lo = (hi0 - hi) + lo0;
  const int m1 = m / 2, m2 = m - m1;  // 2^m = 2^m1 2^m2, both normal
  // Doubles in [big, 2 big) are spaced 2^-1074 / 2^m: adding big puts the
  // rounding point of hi + lo where the subnormal grid puts it.
  const double big = pow2(-1022 - m);
  if (hi > big) return ((hi + lo) * pow2(m1)) * pow2(m2);  // normal result
  const double s = big + hi;
  const double e = (big - s) + hi;  // exact: big > hi
  const double sum = s + (e + lo);
  return ((sum - big) * pow2(m1)) * pow2(m2);  // all three steps exact
}

// 1 - (hi + lo), rounded once, for 0 <= hi <= 1/2.
VEK_INLINE double one_minus(double hi, double lo) {
  const double s = 1.0 - hi;
  const double e = (1.0 - s) - hi;  // exact
  return s + (e - lo);
}

constexpr double kOneFrom = 8.3;     // Q(8.3) = 2^-54.07: 1 - Q(t) rounds to 1 from here
constexpr double kNormalEnd = 37.5;  // Q(37.5) = 2^-1020.96, normal; 2^-1022 at 37.519
constexpr double kZeroFrom = 38.5;   // Q(38.5) = 2^-1075.8 rounds to 0

// Q(x) for every double x.
template <class A>
VEK_INLINE double upper(double x) {
  {
    // Adding 1.5 * 2^47 rounds x to the nearest c = i/32; i sits in the low
    // bits of the sum. For -128 <= i <= 128 (|x| up to 4 + 1/64) the row
    // gives Q(x) directly, for either sign: rows for x < 0 hold
    // 1 - Q(|x|), so the sign needs no handling. NaN fails the range check.
    constexpr double kShift = 0x1.8p47;
    const double y = x + kShift;
    const uint64_t i = bits_of(y) - bits_of(kShift) + kDirectHalf;
    if (VEK_LIKELY(i <= 2 * kDirectHalf)) {
      const double c = y - kShift;
      const double* row = kDirect[i];  // rows of 128 bytes: one shift
      const double d = x - c;          // exact
      const double rest = estrin<A, kDirectDegree - 1>(row + 4, d);
      double hi, lo;
      sum_dd<A>(row, d, rest, hi, lo);
      return hi + lo;
    }
  }
  const double t = std::fabs(x);
  const bool negative = std::signbit(x);
  if (negative && t >= kOneFrom) return 1.0;
  if (t <= kNormalEnd) {
    double hi, lo;
    int m;
    upper_tail_scaled<A>(t, hi, lo, m);
    const double s = pow2(m);
    if (negative) return one_minus(hi * s, lo * s);
    return (hi + lo) * s;
  }
  if (t < kZeroFrom) {  // positive x only: the negative side returned 1 above
    double hi, lo;
    int m;
    upper_tail_scaled<A>(t, hi, lo, m);
    return round_scaled(hi, lo, m);
  }
  if (t != t) return x + x;  // NaN
  return 0.0;
}

}  // namespace
}  // namespace vek_detail
