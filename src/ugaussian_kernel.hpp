// SPDX-License-Identifier: MIT
// The standard normal upper tail Q(x) = Pr(Z > x) for every double x: the
// kernel behind both exported tails, written once for any arithmetic A
// (with or without a fused multiply-add).
//
// The entry points take Q(u) = upper(u) and P(u) = upper(-u), so
// P(u) == Q(-u) bit for bit. With t = |x|, upper(x) is
// Q(t) for x >= +0 and 1 - Q(t) for x <= -0, the latter formed in
// double-double so that it is rounded once.
//
// Method, by x and t = |x| (the grid, degrees and interval counts are those
// of ugaussian_tables.hpp, whose generator writes them beside the tables;
// the figures below are the committed tables'):
//
//   |x| < 4+1/64  Q(x) directly, for both signs: x rounded to the nearest
//                 1/32 (kDirectStep) picks one of 257 polynomials (2
//                 kDirectHalf + 1) of degree 8 in d = x - c, c = i/32,
//                 |d| <= 1/64 (odd about c = 0, where Q(0) = 1/2 is
//                 exact). No sign handling, no subtraction from 1, no branch
//                 but the range check.
//   [4, 37.5]     Q(t) = exp(-t^2/2) R(t). t^2 = h + l exactly (h = t*t,
//                 l = fma(t, t, -h)), so the exponential sees no rounding of
//                 t^2; its argument -(h + l)/2 is reduced by k ln2/128, the
//                 remainder r (|r| <= ln2/256) goes through the degree-6 Taylor
//                 polynomial of e^r and 2^(k/128) comes from a double-double
//                 table. R(t) = Q(t) e^(t^2/2) ~ 1/(t sqrt(2 pi)) is smooth and
//                 is one of 208 polynomials of degree 8 on intervals of ratio
//                 65/64 (64 per binade), picked by the top bits of t.
//   (37.5, 38.5)  As above; from t = 37.519 the result is subnormal
//                 (Q(t) < 2^-1022) and is rounded once onto the 2^-1074 grid.
//   [38.5, inf]   Q = 0: Q(38.4854) = 2^-1075 is half the least subnormal,
//                 and Q(38.5) = 2^-1075.8 rounds to 0 (to nearest).
//   x <= -8.3     1: Q(8.3) = 2^-54.07, so 1 - Q(t) rounds to 1 (to
//                 nearest; computed as 1 - 2^-60, which is inexact).
//   NaN           the NaN u + u, for the u of the entry point: quiet, with
//                 u's sign and payload, and no flag for a quiet NaN (the
//                 range checks it meets are quiet compares). kNegated tells
//                 upper that it was given x = -u.
//
// Every polynomial keeps a0 + a1 d in double-double with an exact product
// and evaluates the rest in double by Estrin's scheme. The result is not
// rounded yet: the kernel holds hi + lo and a bound on its error, and
// returns the rounded hi + lo only when the whole interval hi + lo +- bound
// rounds to one double (the rounding test), which is then the correctly
// rounded Q(x). Otherwise it calls the accurate phase
// (ugaussian_accurate.cpp: relative error below 2^-120.5, then one
// rounding). Both kernels return the correctly rounded result, hence the
// same bits.
//
// The bound, per table row (tools/gen_ugaussian_tables.py, sum_dd_bound and
// bracket_bound):
//   direct  |hi + lo - Q(x)| <= B0 + B2 d^2, B0 = approximation error +
//           the roundings of the small terms (a0l, a1l d, the two-sum
//           error) + 2^-104 of the result + the test's own rounding of
//           lo +- err on those terms; B2 d^2 = the Estrin error of rest (two
//           roundings per multiply-add, which covers the non-FMA kernel) + 3
//           roundings of d^2 rest (d * d, the product where it is not fused,
//           the multiply-add's sum) + the test's rounding on d^2 rest.
//   tail    relative eps0 + eps2 d^2: R's part as above divided by the
//           smallest R of the interval, the exponential's 2^-67 (below),
//           and the product (eh + el)(rh + rl): el (rh + rl), its fma and
//           the last sum round by 2^-53 of |el|/eh <= 2^-17 and
//           |rl|/rh <= (rest d^2 + 2^-52 R)/R each; then widened by
//           rho = |lo|/hi for the test on the unnormalised hi + lo (the
//           rounding of err and of lo +- err, rounds_once).
//   exp     exp_neg_half_square: argument reduction 2^-75.9 in r = -w/2
//           (w1's rounding, and the Fast2Sum of w0 + w1 where it is not
//           exact, 2^-77.4 each; ln2/128 - kLn2NHi - kLn2NLo times
//           |k| < 2^17.1, 2^-78), Taylor remainder
//           |r|^7/5040 < 2^-71.8 (|r| <= 2^-8.5), the dropped r rl < 2^-70,
//           the roundings of r^2 P(r) (3 of 2^-18) < 2^-69.4, the last
//           multiply-add of el < 2^-71: sum below 2^-68.2, taken as 2^-67.
// The polynomial's approximation error is taken as twice its maximum on 1601
// points per interval, a budget that Sollya's supnorm certifies for every
// row (tools/ugaussian_certificates.txt; the generator checks it). Gappa
// proves, per row and against the stored B0/B2 and eps0/eps2, that the
// rounding test's bracket holds for every d (tools/prove_fast_path.py): the
// direct rows for both kernels in round-to-nearest and, against twice the
// stored bounds (what upper_directed tests with), for the FMA kernel's
// operations in every directed mode; the tail rows' common case (x > 0, normal result) for both
// kernels in round-to-nearest, with the exponential's 2^-67 and the ranges
// of eh and el as hypotheses that its own scripts prove per interval of t
// (the Taylor remainder and the constants' errors in interval arithmetic).
// The tail's branches for x < 0 and for subnormal results are derived by
// hand. Worst
// bounds, relative: 2^-58.7 (direct, near
// x = 4), 2^-63.5 (tail), as `gen_ugaussian_tables.py --bounds` prints them.
// How close the measured errors come to these bounds, and how often the
// accurate phase runs, are in docs/accuracy.md with the command that
// measured them.
//
// Each region tests first with the largest bound of its row (Bmax,
// eps_max), a table entry that costs no arithmetic, and only where that
// fails with the bound at this d, which is wider only near the interval's
// ends and so decides most of the calls that reach it.
//
// Directed rounding modes (upward, downward, toward zero): the shift to the
// grid, the exponential's reduction and the stored bounds are those of
// round-to-nearest, so under another mode the direct region and the tail
// hand x to upper_directed (below), which is correctly rounded in that mode:
// the direct rows and the tail's common case (x > 0, normal result, with k
// chosen in any mode) with twice the stored bounds (proven), the accurate
// phase for the rest (it rounds in the current mode), the constant regions
// as the mode rounds them. Round-to-nearest learns the mode from two additions
// (vek_rounding_is_directed) on those two paths only. Subnormal and zero
// results raise underflow and inexact; 1 - Q(t) for x <= -8.3 raises
// inexact.

#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "arch/cpu_features.hpp"
#include "platform.hpp"
#include "ugaussian_accurate.hpp"
#include "ugaussian_tables.hpp"

namespace vek_detail {
namespace {

// 2^e for a small integer e, exactly, at compile time.
constexpr double exp2i(int e) { return e == 0 ? 1.0 : e > 0 ? 2 * exp2i(e - 1) : exp2i(e + 1) / 2; }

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

// x, or 2^-60 with the sign of x where 0 < |x| < 2^-60 (kTinyLift). Near 0
// the tails, the log-tails and the density at x lie strictly inside the same
// half-interval between neighbouring doubles as at +-2^-60 (the tails
// within 2^-61.3 of 1/2, the gaps beside it are 2^-54 and 2^-53; the
// log-tails within 2^-60.3 of -ln 2, which is 0.21 ulp from its double and
// 0.29 ulp from the midpoint; the density within 2^-121 relative of
// 1/sqrt(2 pi), 0.05 ulp from a midpoint), so every rounding mode rounds them
// alike. What the kernels compute from x there would not be alike: d^2 and
// the higher powers, the error of a1 d and t^2 underflow for |x| below about
// 2^-511, and would raise underflow for a normal result. Compared as bits, so
// that NaN raises nothing. (tests/array_fenv_test.cpp checks the results against
// the exact values at tiny x in every mode.)
constexpr double kTinyLift = 0x1p-60;
constexpr uint64_t kSignBit = 0x8000000000000000u;
VEK_INLINE double tiny_lifted(double x) {
  const uint64_t b = bits_of(x);
  return (b & ~kSignBit) - 1 < bits_of(kTinyLift) - 1
             ? double_of((b & kSignBit) | bits_of(kTinyLift))
             : x;
}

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

// Where Estrin's scheme splits n > 2 terms: the largest power of two below
// n, at most 8 (x^8 is the highest power formed).
constexpr int estrin_split(int n) { return n > 8 ? 8 : n > 4 ? 4 : 2; }

// A number naming the evaluation tree of n terms, the same as
// tools/gen_ugaussian_tables.py computes for the tree its bounds follow: the
// tables carry it, and the kernel checks it against its own tree.
constexpr long estrin_shape(int n) {
  return n <= 2 ? n
                : (estrin_split(n) * 4096L + estrin_shape(n - estrin_split(n)) * 64 +
                   estrin_shape(estrin_split(n))) %
                      2147483647;
}

// sum_{k < N} a[k] x^k by Estrin's scheme.
template <class A, int N>
VEK_INLINE double estrin(const double* a, double x) {
  if constexpr (N == 1) {
    return a[0];
  } else if constexpr (N == 2) {
    return A::mul_add(a[1], x, a[0]);
  } else {
    constexpr int H = estrin_split(N);
    double xh = x * x;
    if constexpr (H >= 4) xh *= xh;
    if constexpr (H >= 8) xh *= xh;
    return A::mul_add(estrin<A, N - H>(a + H, x), xh, estrin<A, H>(a, x));
  }
}

// a0 + a1 d + d^2 rest as an unnormalised double-double hi + lo, for
// lead = a0 (hi, lo), a1 (hi, lo) and rest = a2 + a3 d + ... in double.
// Needs |a1 d| < |a0|; d^2 rest must stay small against a0 (below 2^-9 on
// every interval), since it carries only double precision. The small terms
// are summed first, while rest is still being evaluated: d^2 rest then meets
// one rounding (the last multiply-add's) and the sum ends one step earlier.
template <class A>
VEK_INLINE void sum_dd(const double* lead, double d, double rest, double& hi, double& lo) {
  const double a0h = lead[0], a0l = lead[1], a1h = lead[2], a1l = lead[3];
  const double p1 = a1h * d;
  const double p1e = A::mul_error(a1h, d, p1);
  hi = a0h + p1;
  const double s1e = (a0h - hi) + p1;  // exact: |a0h| > |p1|
  lo = A::mul_add(d * d, rest, (p1e + A::mul_add(a1l, d, a0l)) + s1e);
}

// Adding it rounds a double below 2^51 in magnitude to an integer, which
// then sits in the low word of the sum.
constexpr double kExpShift = 0x1.8p52;

// The Taylor coefficients of exp_neg_half_square: c_n = (-1/2)^(n+1) / (n+2)!
// (1/2, 1/6, ..., 1/720 scaled).
constexpr double kExpTaylor[5] = {-0x1p-2, 0x1.5555555555555p-5, -0x1.5555555555555p-8,
                                  0x1.1111111111111p-11, -0x1.6c16c16c16c17p-15};

// exp(-t^2 / 2) = 2^m (eh + el) for 4 <= t <= 38.5, within 2^-67 relative
// (the steps are summed in the header).
//
// With k = round(-t^2/2 / (ln2/128)), the reduced argument is
// r = -t^2/2 - k ln2/128, and e^r = 1 + r + r^2 P(r). The code carries
// w = -2 r = t^2 + 2 k ln2/128 instead, and the constants carry the factor
// -1/2 (kExp2's last two columns, the Taylor coefficients times (-1/2)^(n+1)):
// every intermediate is then an exact power-of-two multiple of its value in
// terms of r, so the results are the same bits, without the two products by
// -1/2 that forming -t^2/2 and its low part would take.
//
// kAnyMode: for the directed modes, in which the shift would round to a
// neighbouring integer (|r| up to ln2/128) and the error budget is twice the
// above (kTailDirectedWiden): k = trunc(v - 1/2), v = h (-64/ln2) rounded,
// by a conversion that truncates in every mode, so |v - k| <= 1/2 + 2^-35
// (v - 1/2 rounds only where it leaves v's binade, and then by at most
// 2^-35 since |v| < 2^17.1) and |r| stays within 0x1.63p-9
// (tools/prove_fast_path.py proves both variants, with 1/2 + 2^-34).
template <class A, bool kAnyMode = false>
VEK_INLINE void exp_neg_half_square(double t, double& eh, double& el, int& m) {
  const double h = t * t;
  const double hl = A::mul_error(t, t, h);  // t^2 = h + hl exactly
  double kd;
  int k;
  if constexpr (kAnyMode) {
    k = static_cast<int>(h * (-0.5 * kInvLn2N) - 0.5);  // v < 0: the nearest integer
    kd = k;
  } else {
    const double shifted = A::mul_add(h, -0.5 * kInvLn2N, kExpShift);
    kd = shifted - kExpShift;
    // k from the low word of the shifted sum (kExpShift's low word is zero):
    // one move, where converting kd takes two operations.
    k = static_cast<int32_t>(static_cast<uint32_t>(bits_of(shifted)));
  }
  const double w0 = A::mul_add(kd, 2 * kLn2NHi, h);   // exact: k * hi has 50 bits
  const double w1 = A::mul_add(kd, 2 * kLn2NLo, hl);  // up to 2^-23.4: renormalise
  // w + wl = w0 + w1 exactly where |w0| >= |w1| (Fast2Sum). Elsewhere
  // |w0| < 2^-23.4, and wl is off by at most 2^-53 |w1| < 2^-76: cheaper
  // than the six operations of an exact two-sum, and far inside the bound.
  const double w = w0 + w1;
  const double wl = w1 - (w - w0);
  // z = -2 (e^r - 1 - r) = w^2 sum c_n w^n + wl, c_n = (-1/2)^(n+1) / (n+2)!
  // (1/2, 1/6, ..., 1/720 scaled), |wl| < 2^-60.
  const double z = A::mul_add(w * w, estrin<A, 5>(kExpTaylor, w), wl);
  // T = 2^(j/128) (hi, lo) and -2^(j/128)/2 (hi, lo): T[2] w = T[0] r.
  static_assert(kExp2Log2 == 7,
                "the exponential's error budget (header) is derived for 2^7 table rows");
  const double* T = kExp2[k & ((1 << kExp2Log2) - 1)];
  m = k >> kExp2Log2;  // floor(k / 128): k = 128 m + j
  const double p = T[2] * w;
  const double pe = A::mul_error(T[2], w, p);
  eh = T[0] + p;
  const double e1 = (T[0] - eh) + p;
  el = A::mul_add(T[2], z, A::mul_add(T[3], w, T[1]) + (e1 + pe));
}

// The row of t in kTail, kTailFrom <= t < kTailEnd: the interval among the
// kTailPerBinade per binade from kTailFrom on, from the exponent and the top
// kTailPerBinadeLog2 mantissa bits.
VEK_INLINE uint64_t tail_row(double t) {
  constexpr int kShift = 52 - kTailPerBinadeLog2;
  return (bits_of(t) >> kShift) - (bits_of(kTailFrom) >> kShift);
}

// Q(t) = 2^m (hi + lo) (1 + e), |e| <= eps0 + eps2 d^2 <= eps_max, for
// 4 <= t < 40: d = t - c, and bound points at the row's eps0, eps2, eps_max.
template <class A, bool kAnyMode = false>
VEK_INLINE void upper_tail_scaled(double t, double& hi, double& lo, double& d, const double*& bound,
                                  int& m) {
  double eh, el;
  exp_neg_half_square<A, kAnyMode>(t, eh, el, m);
  const double* row = kTail[tail_row(t)];
  d = t - row[kTailColCentre];  // exact
  bound = row + kTailColEps0;
  double rh, rl;
  sum_dd<A>(row + kTailColLead, d, estrin<A, kTailDegree - 1>(row + kTailColRest, d), rh, rl);
  hi = eh * rh;
  // el and rl reach 2^-17 and 2^-9 of eh and rh, so el * rl counts too.
  lo = A::mul_error(eh, rh, hi) + A::mul_add(eh, rl, el * (rh + rl));
}

constexpr double kNormalEnd = 37.5;  // Q(37.5) = 2^-1020.96: normal up to here

// 2^-1075 rounded in the current mode, for a value strictly between 0 and
// 2^-1075 (Q(x) for x >= 38.5): +0 to nearest (the tie goes to even),
// downward and toward zero, 2^-1074 upward; the product raises underflow and
// inexact itself. The operand is read from memory, so that the compiler,
// which assumes round-to-nearest, does not fold the product.
VEK_INLINE double just_above_zero() {
  volatile double tiny = 0x1p-1074;
  return tiny * 0.5;
}

// Its mirror, -2^-1075 rounded: a negative result strictly between -2^-1075
// and 0, -0 in every mode but downward, which gives -2^-1074 (not
// -just_above_zero(), which rounds the magnitude the mode's way instead).
VEK_INLINE double just_below_zero() {
  volatile double tiny = -0x1p-1074;
  return tiny * 0.5;
}

// vek_rounding_is_directed(), or false without the test where the caller
// has found the mode to be round-to-nearest (kNearest: a block, once for
// all its elements).
template <bool kNearest>
VEK_INLINE bool mode_is_directed() {
  return !kNearest && vek_rounding_is_directed();
}

// Q(x) for finite x <= -8.3: 1 - Q(|x|) with 0 < Q(|x|) < 2^-54, which
// rounds as 1 - 2^-60 does in every mode (1 to nearest and upward,
// 1 - 2^-53 downward and toward zero, and inexact); copysign keeps the
// compiler from folding the sum to 1.
VEK_INLINE double near_one(double x) { return 1.0 + std::copysign(0x1p-60, x); }

// Raises underflow and inexact, as a correctly rounded function does for a
// subnormal or zero result from a nonzero exact value: 2^-1022 squared
// underflows to zero (in every rounding mode, the product is discarded).
VEK_INLINE void raise_underflow() {
  volatile double tiny = 0x1p-1022;
  volatile double sink = tiny * tiny;
  (void)sink;
}

// Whether hi + (lo - err) and hi + (lo + err) round to the same double, for
// err >= 0, each end with its own rounding of lo +- err (which the callers'
// bounds include). The ends are ordered, since rounding is monotone, so "not
// above" means equal: one compare, with no unordered case. r is the upper
// end: where the two agree it is also hi + lo rounded, which lies between
// them, so the caller needs no third sum.
VEK_INLINE bool rounds_alike(double hi, double lo, double err, double& r) {
  const double lower = hi + (lo - err);
  r = hi + (lo + err);
  return r <= lower;
}

// The rounding test of the tail: whether every value within eps (hi + lo) of
// hi + lo rounds to the same double r: Q(t) 2^-m = hi + lo within eps for
// x >= 0, and 1 - 2^m (hi + lo) for x < 0 (then t < 8.3, Q(t) > 2^-55).
// Up to t = 37.5 the result is normal (Q(37.5) = 2^-1020.96); beyond, it may
// be subnormal and is decided on the 2^-1074 grid. The common case, x > 0
// with a normal result, tests the unnormalised hi + lo as the direct region
// does (the rounding of lo +- err and of err are in the table's eps:
// tools/gen_ugaussian_tables.py); the others normalise first, and each adds
// the rounding of its own small sum.
// normal_upper: 0 <= x <= 37.5 (here |x| >= 4 and x is not NaN).
VEK_INLINE bool rounds_once(bool normal_upper, double x, double hi0, double lo0, double eps, int m,
                            double& r) {
  if (VEK_LIKELY(normal_upper)) {
    if (!rounds_alike(hi0, lo0, eps * hi0, r)) return false;
    r *= pow2(m);  // normal: the scaling is exact
    return true;
  }
  const double hi = hi0 + lo0;
  const double lo = lo0 - (hi - hi0);  // exact: |lo| <= ulp(hi) / 2
  const double err = eps * hi;
  if (std::signbit(x)) {
    const double s2 = pow2(m);
    const double qh = hi * s2, ql = lo * s2, e2 = err * s2 + 0x1p-104;
    const double s = 1.0 - qh;
    const double e = (1.0 - s) - qh;  // exact
    const double rest = e - ql;       // rounds by 2^-106 at most
    return rounds_alike(s, rest, e2, r);
  }
  // Past t = 37.5 a normal result: the scaling is exact, and m > -1020,
  // since hi < R(4) eh < 2^-2 and hi > 2^(-1022 - m).
  const double big = pow2(-1022 - m);
  if (hi > big) {
    const bool once = rounds_alike(hi, lo, err, r);
    r *= pow2(m);
    return once;
  }
  raise_underflow();  // the result is subnormal (or 2^-1022 after rounding)
  const double s = big + hi;
  const double e = (big - s) + hi;  // exact: big > hi
  const double rest = e + lo;       // rounds by 2^-106 big at most
  const double e2 = err + 0x1p-103 * big;
  const bool once = rounds_alike(s, rest, e2, r);
  // r >= big (rounding is monotone and s >= big), so r - big is exact and
  // not negative; but where r == big it is -0 under downward rounding, and
  // fabs gives the +0 a probability must be.
  r = (std::fabs(r - big) * pow2(m / 2)) * pow2(m - m / 2);
  return once;
}

constexpr double kOneFrom = 8.3;    // Q(8.3) = 2^-54.07: 1 - Q(t) rounds to 1 from here
constexpr double kZeroFrom = 38.5;  // Q(38.5) = 2^-1075.8 rounds to 0

// What the code above and below assumes of the generated tables
// (tools/gen_ugaussian_tables.py writes the layout beside the data): a table
// that the kernel would read wrongly does not compile.
static_assert(kDirectEstrinShape == estrin_shape(kDirectDegree - 1),
              "kDirect's bounds follow another evaluation tree than estrin<>: regenerate");
static_assert(kTailEstrinShape == estrin_shape(kTailDegree - 1),
              "kTail's bounds follow another evaluation tree than estrin<>: regenerate");
static_assert(kDirectDegree >= 2 && kTailDegree >= 2, "sum_dd takes a0, a1 and a rest");
static_assert(kDirectColRest == kDirectColLead + 4 && kTailColRest == kTailColLead + 4,
              "sum_dd reads a0 and a1 as two double-doubles");
static_assert(kDirectColRest + kDirectDegree - 1 <= kDirectColB0 &&
                  kTailColRest + kTailDegree - 1 <= kTailColEps0,
              "the coefficients a2 .. a_deg end before the bounds");
static_assert(kDirectColB0 < kDirectColB2 && kDirectColBmax < kDirectRowWidth &&
                  sizeof kDirect[0] == kDirectRowWidth * sizeof(double),
              "kDirect's bound columns lie inside its rows");
static_assert(kTailColEps2 == kTailColEps0 + 1 && kTailColEpsMax == kTailColEps0 + 2 &&
                  kTailColEpsMax < kTailRowWidth &&
                  sizeof kTail[0] == kTailRowWidth * sizeof(double),
              "the tail passes eps0, eps2, eps_max as one pointer");
static_assert(kDirectStep == exp2i(kDirectStepLog2) && kDirectStepLog2 <= 0,
              "the direct region's shift needs a grid step 2^-k");
static_assert(sizeof kDirect / sizeof kDirect[0] == 2 * kDirectHalf + 1,
              "one direct row per grid point from -kDirectHalf to kDirectHalf");
static_assert(kTailFrom == exp2i(kTailFromLog2) && kTailPerBinade == 1 << kTailPerBinadeLog2,
              "the tail index is the exponent and top mantissa bits of t");
static_assert(kTailFrom <= (kDirectHalf + 0.5) * kDirectStep,
              "the tail table starts where the direct region ends");
static_assert(kZeroFrom <= kTailEnd && kOneFrom <= kTailEnd,
              "the tail table covers t up to Q's underflow to zero");
static_assert(sizeof kTail / sizeof kTail[0] == kTailIntervals, "kTailIntervals rows");

// What the fast path does around its result: the library observes nothing and
// hands undecided results to the accurate phase. Tools substitute a struct
// with the same members to see every pre-rounding value and its bound
// (observe: Q(x) ~ 2^m (hi + lo) within bound, absolute, or relative when
// the last argument is true; for x < 0 in the tail the value is Q(|x|)), to
// widen the bounds (kWiden), or to count the fallbacks.
struct AccuratePhase {
  static constexpr double kWiden = 1.0;
  static VEK_INLINE void observe(double, double, double, double, int, bool) {}
  static double fallback(double x) { return vek_detail_ugaussian_Q_accurate(x); }
};

// Adding it to x rounds x to the nearest multiple of kDirectStep (the direct
// region's grid) and leaves that multiple in the low bits of the sum, whose
// ulp is kDirectStep.
constexpr double kDirectShift = 0x1.8p52 * kDirectStep;

// The factor by which the directed modes widen the direct rows' stored
// bounds (B0, B2, Bmax): each rounding may cost a whole ulp there, not half
// of one. tools/prove_fast_path.py proves the widened bounds on every row in
// each directed mode (DIRECTED_FACTOR there).
constexpr double kDirectedWiden = 2.0;
// The same for the tail rows' eps0, eps2, eps_max, with the exponential of
// exp_neg_half_square<A, true> (DIRECTED_FACTOR and EXP_REL_DIRECTED there).
constexpr double kTailDirectedWiden = 2.0;
// Below it, 0 < |x| < 2^-54, Q(x) = 1/2 - (x - x^3/6 + ...)/sqrt(2 pi) lies
// strictly between 1/2 and its neighbouring double on the side of -x
// (within 2^-55.3 of 1/2, where the neighbours are 2^-54 below and 2^-53
// above), so it rounds as 1/2 - sign(x) 2^-70 does in every mode. (The
// accurate phase cannot tell 1/2 from Q(x) for |x| below about 2^-120.)
constexpr double kNearHalfEnd = 0x1p-54;

// Q(x) correctly rounded under a directed rounding mode (upward, downward,
// toward zero). The FMA kernel (upper_directed_fma, compiled for the
// hardware's fused multiply-add) runs the rows below with the FMA kernel's
// proven operations. The portable kernel (upper_directed_soft) has no exact
// product it can trust there: Dekker's is not exact under directed
// rounding, and the C library's software fma need not round correctly in
// those modes (MinGW-w64's gave Q(-0x1.5165c35065dd7p+1) one ulp above the
// correctly rounded value toward zero). So it takes the constant regions
// below and hands every other x to the accurate phase (kRows = false),
// whose integer arithmetic rounds once in the current mode: the same bits,
// at the accurate phase's cost.
//   NaN, +-inf     as in round-to-nearest; no flag.
//   |x| >= 38.5    just_above_zero; x <= -8.3: near_one.
//   0 < |x| < 2^-54  1/2 - sign(x) 2^-70, rounded (kNearHalfEnd).
//   |x| < 4+1/64   the direct region's rows, but with x's nearest grid point
//                  found by compares (the shift rounds in the current mode,
//                  to a neighbour), and the bounds times kDirectedWiden; the
//                  undecided calls go to the accurate phase.
//   4+1/64 < x <= 37.5  the tail's common case: k by a truncating
//                  conversion (exp_neg_half_square<A, true>), the bounds
//                  times kTailDirectedWiden (proven); undecided calls to the
//                  accurate phase.
//   otherwise      (x < 0 beyond the direct region, and the subnormal
//                  results) the accurate phase, which rounds in the current
//                  mode: the tail's branches for these are derived for
//                  round-to-nearest only.
// Subnormal and zero results raise underflow and inexact, as in
// round-to-nearest.
template <class A, class Slow, bool kNegated, bool kRows = true>
VEK_INLINE double upper_directed(double x) {
  const double t = std::fabs(x);
  if (!(t < kZeroFrom)) {
    if (t != t) return kNegated ? -x + -x : x + x;  // NaN: u + u
    if (t == INFINITY) return x < 0 ? 1.0 : 0.0;
    return x < 0 ? near_one(x) : just_above_zero();
  }
  if (x <= -kOneFrom) return near_one(x);
  if (t < kNearHalfEnd) return x == 0 ? 0.5 : 0.5 - std::copysign(0x1p-70, x);
  if constexpr (kRows) {
    // c = the nearest multiple of kDirectStep: the shift gives one of the two
    // around x, and the exact compares with c +- kDirectStep/2 (multiples of
    // kDirectStep/2 below 64) move it to the other where that is nearer.
    constexpr double kHalfStep = kDirectStep / 2;
    // Without a branch: the shift rounds down or up for about half of the
    // inputs each, which a branch predictor cannot learn.
    const double c0 = (x + kDirectShift) - kDirectShift;
    const double c = c0 + kDirectStep * (static_cast<double>(x > c0 + kHalfStep) -
                                         static_cast<double>(x < c0 - kHalfStep));
    const double i = c / kDirectStep;  // exact: an integer below 2^11
    if (std::fabs(i) <= kDirectHalf) {
      const double* row = kDirect[static_cast<int>(i) + kDirectHalf];
      const double d = x - c;  // exact, |d| <= kDirectStep / 2
      const double d2 = d * d;
      const double rest = estrin<A, kDirectDegree - 1>(row + kDirectColRest, d);
      double hi, lo;
      sum_dd<A>(row + kDirectColLead, d, rest, hi, lo);
      const double widen = kDirectedWiden * Slow::kWiden;
      const double err_max = row[kDirectColBmax] * widen;
      const double err = A::mul_add(row[kDirectColB2], d2, row[kDirectColB0]) * widen;
      Slow::observe(x, hi, lo, err, 0, false);
      double r;
      if (rounds_alike(hi, lo, err_max, r)) return r;
      if (rounds_alike(hi, lo, err, r)) return r;
      return Slow::fallback(x);
    }
    if (x > 0 && x <= kNormalEnd) {
      // The tail's common case (a normal result): as in round-to-nearest, but
      // with k chosen in any mode and the bounds times kTailDirectedWiden
      // (proven for the FMA kernel's operations in each directed mode).
      double hi, lo, d;
      const double* bound;
      int m;
      upper_tail_scaled<A, true>(t, hi, lo, d, bound, m);
      const double widen = kTailDirectedWiden * Slow::kWiden;
      const auto eps = [&] { return A::mul_add(bound[1], d * d, bound[0]) * widen; };
      Slow::observe(x, hi, lo, eps(), m, true);
      double r;
      if (rounds_alike(hi, lo, bound[2] * widen * hi, r)) return r * pow2(m);
      if (rounds_alike(hi, lo, eps() * hi, r)) return r * pow2(m);
      return Slow::fallback(x);
    }
  }
  // x < 0 (1 - Q(t)) and the subnormal results (every x that is not a
  // constant, without the rows): the accurate phase.
  const double r = Slow::fallback(x);
  // Subnormal, or 2^-1022 rounded up from below it.
  if (r < 0x1p-1022 || (r == 0x1p-1022 && std::fegetround() == FE_UPWARD)) raise_underflow();
  return r;
}

template <class Slow, bool kNegated>
VEK_TARGET_FMA VEK_COLD double upper_directed_fma(double x) {
  return upper_directed<WithFma, Slow, kNegated>(x);
}

template <class Slow, bool kNegated>
VEK_COLD double upper_directed_soft(double x) {
  return upper_directed<WithFma, Slow, kNegated, false>(x);
}

// Q(x) for every double x, correctly rounded in the current rounding mode
// (round-to-nearest here, the others through upper_directed). The lower
// tail calls it with x = -u and kNegated set, which only the NaN exit reads.
template <class A, class Slow = AccuratePhase, bool kNegated = false>
VEK_INLINE double upper(double x) {
  // The direct region and the tail are derived for round-to-nearest (the
  // shift to the grid point, the exponential's reduction, the stored
  // bounds): under another mode each hands x to a path of its own, out of
  // line. The constant results need no such test.
  const auto directed = [](double v) VEK_INLINE_LAMBDA {
    if constexpr (std::is_same<A, WithFma>::value) return upper_directed_fma<Slow, kNegated>(v);
    return upper_directed_soft<Slow, kNegated>(v);
  };
  {
    // Adding 1.5 * 2^47 rounds x to the nearest c = i/32; i sits in the low
    // bits of the sum. For -128 <= i <= 128 (|x| up to 4 + 1/64) the row
    // gives Q(x) directly, for either sign: rows for x < 0 hold
    // 1 - Q(|x|), so the sign needs no handling. NaN fails the range check.
    const double y = x + kDirectShift;
    const uint64_t i = bits_of(y) - bits_of(kDirectShift) + kDirectHalf;
    if (VEK_LIKELY(i <= 2 * kDirectHalf)) {
      if (VEK_UNLIKELY(vek_rounding_is_directed())) return directed(x);
      const double c = y - kDirectShift;
      const double* row = kDirect[i];
      // (x lifted from 0 < |x| < 2^-60 rounds alike and keeps d^2 normal)
      x = tiny_lifted(x);
      const double d = x - c;  // exact, |d| <= kDirectStep / 2
      const double d2 = d * d;
      const double rest = estrin<A, kDirectDegree - 1>(row + kDirectColRest, d);
      double hi, lo;
      sum_dd<A>(row + kDirectColLead, d, rest, hi, lo);
      // |hi + lo - Q(x)| <= B0 + B2 d^2 <= Bmax (the row's last three fields).
      // The test takes the unnormalised hi + lo as it is: lo +- err rounds by
      // at most 2^-53 of |lo| + err, which the bound includes
      // (tools/gen_ugaussian_tables.py, bracket_bound), so
      // hi + (lo - err) <= Q(x) <= hi + (lo + err) hold after that rounding,
      // and hi + lo lies between. The first test takes the row's largest
      // bound, read from the table as it stands; only where that fails does
      // the bound at this d get its own test.
      const double err_max = row[kDirectColBmax] * Slow::kWiden;
      const double err = A::mul_add(row[kDirectColB2], d2, row[kDirectColB0]) * Slow::kWiden;
      Slow::observe(x, hi, lo, err, 0, false);
      double r;
      if (VEK_LIKELY(rounds_alike(hi, lo, err_max, r))) return r;
      if (rounds_alike(hi, lo, err, r)) return r;
      return Slow::fallback(x);
    }
  }
  // -inf < x <= -8.3 in one unsigned compare of the bits (a negative double
  // grows in magnitude with its bits; -inf and the negative NaNs lie above):
  // one compare rather than the sign and then |x|, since on inputs spread
  // over both tails the sign alone is a coin toss for the branch predictor.
  // No floating-point compare, so a NaN raises no flag.
  if (bits_of(x) - bits_of(-kOneFrom) < bits_of(-INFINITY) - bits_of(-kOneFrom)) return near_one(x);
  // 0 <= x <= 37.5, the common case, in one unsigned compare of the bits (a
  // negative x has its sign bit set): it needs no test against 38.5.
  const bool normal_upper = bits_of(x) <= bits_of(kNormalEnd);
  const double t = std::fabs(x);
  // t < 38.5 by the bits too (t >= +0 orders as its bits), false for NaN.
  if (VEK_LIKELY(normal_upper) || bits_of(t) < bits_of(kZeroFrom)) {
    if (VEK_UNLIKELY(vek_rounding_is_directed())) return directed(x);
    double hi, lo, d;
    const double* bound;
    int m;
    upper_tail_scaled<A>(t, hi, lo, d, bound, m);
    // As in the direct region: the row's largest bound first, the bound at
    // this t only where that fails, and only computed there.
    const auto eps = [&] { return A::mul_add(bound[1], d * d, bound[0]); };
    Slow::observe(x, hi, lo, eps(), m, true);
    double r;
    if (VEK_LIKELY(rounds_once(normal_upper, x, hi, lo, bound[2] * Slow::kWiden, m, r))) return r;
    if (rounds_once(normal_upper, x, hi, lo, eps() * Slow::kWiden, m, r)) return r;
    return Slow::fallback(x);
  }
  if (t != t) return kNegated ? -x + -x : x + x;  // NaN: u + u
  if (t != INFINITY) return just_above_zero();    // 0 < Q(x) < 2^-1075
  return x < 0 ? 1.0 : 0.0;                       // Q(-inf) = 1, Q(inf) = 0
}

}  // namespace
}  // namespace vek_detail
