// SPDX-License-Identifier: MIT
// The accurate phase of the normal log-tails: logQ(x) = log Pr(Z > x) to a
// relative error below 2^-119.5, then rounded once, for -38.5 < x < 2.02e154.
// The fast path (ugaussian_log_kernel.hpp) calls it when its own result is
// too close to a rounding boundary to be decided; it calls the last phase
// when its own is.
//
// Arithmetic: 128-bit binary floating point on integers (Wide: a sign, a
// 128-bit mantissa in [2^127, 2^128) and an exponent), so it gives the same
// bits on every machine. A product keeps the top 128 bits of the 256-bit
// product, a sum aligns the smaller operand by a right shift; both truncate,
// so each operation is within 2^-126 of the larger operand's magnitude.
//
// Method, by x:
//   0 <= x < 38.5    log q, q = Q(x) from the tails' accurate phase
//                    (vek_detail_ugaussian_Q_accurate_fixed, within 2^-120.6).
//   -38.5 < x <= -0  log(1 - q), q = Q(|x|) as above: for q < 2^-4 by the
//                    series -sum q^n/n (relative accuracy however small q
//                    is), else as log of v = 1 - q (v <= 15/16).
//   x >= 38.5        -t^2/2 - log t - log(2 pi)/2 + z h(z), z = 1/t^2: t^2
//                    exactly (106 bits), 1/t by two Newton steps from the
//                    double 1/t, h of degree 14 (kLogAsymWide, sampled error
//                    2^-139 on [0, 1/38.5^2]).
// The logarithm: x = 2^k z with z in [0.705, 1.41) and the row of kLog (as
// in the fast path), r = z invc - 1 (|r| <= 2^-8), log x = k ln2 +
// log(1/invc) + log1p(r), log1p(r) = r sum_{n<N} (-r)^n/(n+1) by Horner, N
// from the size of r so that the remainder is below 2^-132 of r.
//
// Error, relative to the result:
//   x >= 0: q's 2^-120.6 moves log q by that much absolutely, and
//     |log q| >= ln 2: 2^-120.1. The logarithm: r within 2^-126.4
//     absolutely, log1p within 2^-125.5 of r, the three terms summed within
//     2^-126 each of magnitudes adding up to at most 2.03 |log q|: 2^-123.
//   x < 0, q >= 2^-4: q's error moves log(1 - q) by q/((1 - q)|log(1 - q)|)
//     <= 1.44 times 2^-120.6: 2^-120.1; v = 1 - q within 2^-127, r within
//     2^-126.4, against |log v| >= 2^-3.95, and the sums (terms up to 3 times
//     |log v|): 2^-121.
//   x < 0, q < 2^-4: the series within 2^-125.5 of the result, q's 2^-120.6.
//   x >= 38.5: all terms of one sign, |result| >= 741, each within 2^-122 of
//     itself: 2^-121. Far out, t^2/2 may lie exactly on a rounding midpoint
//     and the other terms entirely below the last place: the last sum reports
//     the bits it cut off, and the rounding takes the exact value as beyond
//     the midpoint (all terms have one sign).
// So the accurate value is within 2^-119.5 of logQ(x). accurate_rounded
// rounds the ends of that interval in the current mode (past 38.5 its lower
// end no lower than t^2/2, just beyond it); where they round alike that is
// the correctly rounded result, and where they do not (a boundary of the
// mode lies within 2^-119.5 of the value: the hard-case search,
// tools/log_hard_cases.cpp, found none, docs/accuracy.md) the last phase
// (ugaussian_log_last.cpp, 2^-242) rounds.

#include "ugaussian_log_accurate.hpp"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "mul64.hpp"
#include "platform.hpp"
#include "ugaussian_accurate.hpp"
#include "ugaussian_log_tables.hpp"

namespace {

using vek_detail::mul64;
using vek_detail::Wide;

constexpr Wide kZero = {0, 0, 0, 0};
constexpr Wide kOne = {uint64_t{1} << 63, 0, 0, 0};

VEK_INLINE bool is_zero(const Wide& a) { return (a.hi | a.lo) == 0; }
VEK_INLINE Wide negated(Wide a) {
  a.neg = !a.neg;
  return a;
}

// Leading zeros of a nonzero 64-bit word.
inline int leading_zeros(uint64_t v) {
  int n = 0;
  for (int s = 32; s > 0; s >>= 1)
    if ((v >> (64 - s)) == 0) {
      n += s;
      v <<= s;
    }
  return n;
}

// A double as a Wide, exactly (x finite and normal, or zero).
inline Wide wide_of(double x) {
  if (x == 0) return kZero;
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  const uint64_t mant = (b & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int e = static_cast<int>((b >> 52) & 0x7ff) - 1023;
  return {mant << 11, 0, e, static_cast<int32_t>(b >> 63)};
}

// a * b, truncated to 128 bits.
inline Wide mul(const Wide& a, const Wide& b) {
  if (is_zero(a) || is_zero(b)) return kZero;
  uint64_t ll_h, ll_l, lh_h, lh_l, hl_h, hl_l, hh_h, hh_l;
  mul64(a.lo, b.lo, ll_h, ll_l);
  mul64(a.lo, b.hi, lh_h, lh_l);
  mul64(a.hi, b.lo, hl_h, hl_l);
  mul64(a.hi, b.hi, hh_h, hh_l);
  (void)ll_l;
  uint64_t p1 = ll_h + lh_l;
  uint64_t c1 = p1 < lh_l;
  p1 += hl_l;
  c1 += p1 < hl_l;
  uint64_t p2 = lh_h + hl_h;
  uint64_t c2 = p2 < hl_h;
  p2 += hh_l;
  c2 += p2 < hh_l;
  p2 += c1;
  c2 += p2 < c1;
  const uint64_t p3 = hh_h + c2;
  const bool neg = a.neg != b.neg;
  if (p3 >> 63) return {p3, p2, a.e + b.e + 1, neg};
  return {(p3 << 1) | (p2 >> 63), (p2 << 1) | (p1 >> 63), a.e + b.e, neg};
}

inline bool magnitude_less(const Wide& a, const Wide& b) {
  if (a.e != b.e) return a.e < b.e;
  return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
}

// a + b, the smaller operand truncated to the larger one's last place;
// *dropped (when given) tells whether nonzero bits of it were cut off.
inline Wide add(Wide a, Wide b, bool* dropped = nullptr) {
  if (is_zero(a)) return b;
  if (is_zero(b)) return a;
  if (magnitude_less(a, b)) {
    const Wide t = a;
    a = b;
    b = t;
  }
  const int d = a.e - b.e;
  uint64_t bh = b.hi, bl = b.lo;
  if (dropped)
    *dropped = d >= 128 || (d >= 64 ? (bl != 0 || (d > 64 && (bh << (128 - d)) != 0))
                                    : (d > 0 && (bl << (64 - d)) != 0));
  if (d >= 128) {
    bh = bl = 0;
  } else if (d >= 64) {
    bl = d == 64 ? bh : bh >> (d - 64);
    bh = 0;
  } else if (d > 0) {
    bl = (bl >> d) | (bh << (64 - d));
    bh >>= d;
  }
  if (a.neg == b.neg) {
    const uint64_t lo = a.lo + bl;
    const uint64_t c = lo < bl;
    uint64_t hi = a.hi + bh;
    const uint64_t c2 = hi < bh;
    hi += c;
    const bool carry = c2 || (c && hi == 0);
    if (carry) return {(hi >> 1) | (uint64_t{1} << 63), (lo >> 1) | (hi << 63), a.e + 1, a.neg};
    return {hi, lo, a.e, a.neg};
  }
  const uint64_t lo = a.lo - bl;
  const uint64_t hi = a.hi - bh - (a.lo < bl);
  if ((hi | lo) == 0) return kZero;
  int n = hi ? leading_zeros(hi) : 64 + leading_zeros(lo);
  uint64_t h = hi, l = lo;
  if (n >= 64) {
    h = l;
    l = 0;
  }
  const int s = n & 63;
  if (s > 0) {
    h = (h << s) | (l >> (64 - s));
    l <<= s;
  }
  return {h, l, a.e - n, a.neg};
}

// log1p(r) for |r| < 2^-4 (or r = 0): r sum_{n<N} (-r)^n/(n+1), Horner.
Wide log1p_wide(const Wide& r) {
  if (is_zero(r)) return kZero;
  const int bits = -(r.e + 1);  // |r| < 2^-bits
  int terms = (132 + bits - 1) / bits;
  if (terms > vek_detail::kLogInverses - 1) terms = vek_detail::kLogInverses - 1;
  const Wide s = negated(r);
  Wide p = vek_detail::kLogInverse[terms];
  for (int n = terms - 1; n >= 1; --n) p = add(vek_detail::kLogInverse[n], mul(s, p));
  return mul(r, p);
}

// log x for x > 0.
Wide log_wide(const Wide& x) {
  // The bits a double of x's exponent and top mantissa would have, and the
  // split x = 2^k z of the fast path.
  const int64_t b = (static_cast<int64_t>(x.e) + 1023) * (int64_t{1} << 52) +
                    static_cast<int64_t>((x.hi >> 11) & ((uint64_t{1} << 52) - 1));
  const int64_t tmp = b - static_cast<int64_t>(vek_detail::kLogOffsetBits);
  const int64_t frac = tmp & ((int64_t{1} << 52) - 1);
  const int k = static_cast<int>((tmp - frac) / (int64_t{1} << 52));
  const int j = static_cast<int>(frac >> (52 - vek_detail::kLogBits));
  Wide z = x;
  z.e -= k;
  const Wide r = add(mul(z, wide_of(vek_detail::kLog[j][0])), negated(kOne));
  Wide sum = add(vek_detail::kLogWide[j], log1p_wide(r));
  if (k != 0) sum = add(mul(wide_of(static_cast<double>(k)), vek_detail::kLn2Wide), sum);
  return sum;
}

// Q(t) as a Wide, from the tails' accurate phase, for -8.3 < t < 38.5.
Wide upper_wide(double t) {
  uint64_t hi, lo;
  int e;
  vek_detail_ugaussian_Q_accurate_fixed(t, &hi, &lo, &e);  // (hi, lo) 2^(e - 126)
  const int n = leading_zeros(hi);                         // 1 to 3
  return {(hi << n) | (lo >> (64 - n)), lo << n, e + 1 - n, 0};
}

// *beyond: the magnitude of logQ(x) is strictly above that of the result,
// whose last sum cut off nonzero bits of a term of the same sign (past about
// t = 2^64 the terms after t^2/2 fall below its last place, and t^2/2 may lie
// exactly on a rounding midpoint). *half_t2_out: -t^2/2 for x >= kLogAsymFrom
// (0 elsewhere), which the result's magnitude exceeds.
Wide log_upper_wide(double x, bool* beyond, Wide* half_t2_out) {
  *beyond = false;
  *half_t2_out = kZero;
  if (x >= vek_detail::kLogAsymFrom) {
    const Wide t = wide_of(x);
    Wide half_t2 = mul(t, t);  // exact
    half_t2.e -= 1;
    *half_t2_out = negated(half_t2);  // -t^2/2, the result's sign
    Wide y = wide_of(1.0 / x);
    for (int i = 0; i < 2; ++i) y = add(y, mul(y, add(kOne, negated(mul(t, y)))));
    const Wide z = mul(y, y);
    Wide h = vek_detail::kLogAsymWide[vek_detail::kLogAsymWideDegree];
    for (int i = vek_detail::kLogAsymWideDegree - 1; i >= 0; --i)
      h = add(vek_detail::kLogAsymWide[i], mul(z, h));
    const Wide g = mul(z, h);
    const Wide rest = add(negated(log_wide(t)), add(negated(vek_detail::kHalfLog2PiWide), g));
    return add(negated(half_t2), rest, beyond);
  }
  if (!std::signbit(x)) return log_wide(upper_wide(x));
  const Wide q = upper_wide(-x);
  if (q.e < -4) return log1p_wide(negated(q));
  return log_wide(add(kOne, negated(q)));
}

// |w| rounded in the given mode and given w's sign; beyond: the exact value
// lies strictly beyond |w| (below its next 128-bit neighbour). *inexact
// tells whether it was rounded.
double rounded(const Wide& w, bool beyond, int mode, bool* inexact_out) {
  // |w| = m 2^(e - 127), 2^e <= |w| < 2^(e + 1): keep 53 bits, fewer where
  // the result is subnormal (its last bit is 2^-1074).
  const int keep = w.e >= -1022 ? 53 : w.e + 1075;
  const int drop = 128 - keep;
  uint64_t kept;
  bool above, tie, inexact;
  if (drop > 128) {
    kept = 0;
    above = tie = false;
    inexact = true;
  } else if (drop == 128) {
    kept = 0;
    above = w.hi > (uint64_t{1} << 63) || w.lo != 0 || beyond;
    tie = !above;
    inexact = true;
  } else {
    // drop >= 75: the kept bits lie in hi.
    kept = w.hi >> (drop - 64);
    const uint64_t rest_hi = w.hi & ((uint64_t{1} << (drop - 64)) - 1);
    const uint64_t half = uint64_t{1} << (drop - 65);
    // Cut-off bits below an exact half make the exact value lie above it.
    above = rest_hi > half || (rest_hi == half && (w.lo != 0 || beyond));
    tie = rest_hi == half && w.lo == 0 && !beyond;
    inexact = rest_hi != 0 || w.lo != 0 || beyond;
  }
  bool bump;
  if (mode == FE_TONEAREST)
    bump = above || (tie && (kept & 1));
  else if (mode == FE_UPWARD)
    bump = inexact && !w.neg;
  else if (mode == FE_DOWNWARD)
    bump = inexact && w.neg;
  else
    bump = false;
  kept += bump;
  *inexact_out = inexact;
  // Signed before the scaling, so that an overflow rounds as the mode asks
  // (-DBL_MAX upward, -inf to nearest).
  const double m = static_cast<double>(kept);
  return std::ldexp(w.neg ? -m : m, w.e + 1 - keep);
}

// logQ(x) rounded in the current mode where the accurate value decides it,
// NaN where it does not. |w - logQ(x)| <= 2^-119.5 |logQ(x)| < 2^8.6 units
// of w's last bit (|w| < 2^128 units), so the exact value lies within 512
// units of w; beyond that, for x >= kLogAsymFrom it lies strictly above
// t^2/2 in magnitude (the other terms are positive). Where the ends of that
// interval round alike, so does logQ(x); where they do not, a boundary of
// the current mode (a midpoint or a double) lies inside.
double accurate_rounded(double x) {
  bool beyond;
  Wide half_t2;
  const Wide w = log_upper_wide(x, &beyond, &half_t2);
  const int mode = std::fegetround();
  Wide lower = w, upper = w;
  lower.hi -= lower.lo < 512;
  lower.lo -= 512;
  upper.lo += 512;
  upper.hi += upper.lo < 512;
  if (upper.hi == 0) upper = {uint64_t{1} << 63, 256, w.e + 1, w.neg};  // past 2^128: 2^128 + 512
  if (!(lower.hi >> 63)) {  // below 2^127 units: one bit up, onto the finer grid
    lower.hi = (lower.hi << 1) | (lower.lo >> 63);
    lower.lo <<= 1;
    lower.e -= 1;
  }
  bool lower_beyond = false, inexact;
  if (x >= vek_detail::kLogAsymFrom && magnitude_less(lower, half_t2)) {
    lower = half_t2;
    lower_beyond = true;
  }
  const double below = rounded(lower, lower_beyond, mode, &inexact);
  const double above = rounded(upper, false, mode, &inexact);
  if (below != above) return NAN;
  const double v = rounded(w, beyond, mode, &inexact);
  if (w.e < -1022 && inexact) {
    volatile double tiny = 0x1p-1022;
    volatile double sink = tiny * tiny;  // underflow and inexact
    (void)sink;
  }
  return v;
}

}  // namespace

extern "C" {

void vek_detail_ugaussian_logQ_accurate_wide(double x, uint64_t* hi, uint64_t* lo, int* e,
                                             int* neg) {
  bool beyond;
  Wide half_t2;
  const Wide w = log_upper_wide(x, &beyond, &half_t2);
  *hi = w.hi;
  *lo = w.lo;
  *e = w.e;
  *neg = w.neg;
}

double vek_detail_ugaussian_logQ_accurate(double x) {
  const double r = accurate_rounded(x);
  if (VEK_LIKELY(!std::isnan(r))) return r;
  return vek_detail_ugaussian_logQ_last(x);
}

double vek_detail_ugaussian_logQ_phase(double x, int phase) {
  if (!(x > -38.5 && x < 0x1.8p+512)) return NAN;
  if (phase == 1) return accurate_rounded(x);
  return phase == 2 ? vek_detail_ugaussian_logQ_last_decided(x) : NAN;
}

}  // extern "C"
