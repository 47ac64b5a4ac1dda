// SPDX-License-Identifier: MIT
// The accurate phase of the normal tails: Q(x) to a relative error below
// 2^-120, then rounded once (to nearest, or in the current directed mode),
// for -8.3 < x < 38.5. The fast path in ugaussian_kernel.hpp calls it when
// its own result is too close to a rounding boundary to be decided (how
// often, and what a call costs, is measured in docs/accuracy.md and
// docs/performance.md). Its cost grows with the number of series terms, from
// 16 near x = 0 to 29 at x = 38.5 (the table's row counts).
//
// Method: x = c + d with c = i/32 the nearest grid point (the table's step,
// 2^kAccurateStepLog2) and |d| <= 1/64, and
//
//   Q(c + d) = Q(c) - phi(c) d (1 + S),  S = sum_{n=1..N} beta_n / (n + 1),
//   beta_0 = 1, beta_1 = -c d, beta_{n+1} = -(c d beta_n + d^2 beta_{n-1}) / (n + 1),
//
// the integral of phi(c + z) = phi(c) exp(-c z - z^2/2) over [0, d] with the
// exponential expanded in powers of z (beta_n = (-1)^n He_n(c) d^n / n!).
// Q(c), phi(c) and N per row come from tools/gen_ugaussian_accurate_table.py.
//
// All arithmetic is on 128-bit integers, so it gives the same bits on every
// machine and in every rounding mode: c d and d^2 are formed exactly from the
// integer significand of d; S and d are signed fixed point in units of
// 2^-127 (|beta_n|, |S|, |c d| < 1); the result is Q(c) 2^-e - G W in units
// of 2^-126, with G = phi(c) 2^-e and W = d (1 + S). Every product is rounded
// to nearest; sums are exact.
//
// Error: the generator bounds, row by row, the series truncation, every
// product rounding (1/2 unit each, propagated through the recurrence), the
// rounding of the stored Q(c) and phi(c), and divides by the smallest Q of
// the row, Q(c + 1/64), and checks the table and that
// bound again in interval arithmetic (MPFI, and MPFR's erfc in the directed
// modes). The worst certified bound over all rows is 2^-120.8 relative (at
// c = 38.5, 29 terms). The final rounding of a value
// within 2^-120 of Q(x) is the correctly rounded Q(x) unless Q(x) lies that
// close to a rounding boundary: the hard-case search (tools/hard_cases.cpp,
// docs/accuracy.md) records how close the hardest doubles it found come.

#include "ugaussian_accurate.hpp"

#include <cfenv>
#include <cmath>

#include "platform.hpp"
#include "ugaussian_accurate_table.hpp"

namespace {

struct U128 {
  uint64_t hi, lo;
};

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 vek_u128;
VEK_INLINE void mul64(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
  const vek_u128 p = static_cast<vek_u128>(a) * b;
  hi = static_cast<uint64_t>(p >> 64);
  lo = static_cast<uint64_t>(p);
}
#else
VEK_INLINE void mul64(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
  const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  lo = (mid << 32) | (p00 & 0xffffffffu);
  hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}
#endif

VEK_INLINE U128 add(U128 a, U128 b) {
  const uint64_t lo = a.lo + b.lo;
  return {a.hi + b.hi + (lo < a.lo), lo};
}
VEK_INLINE U128 neg(U128 a) { return add({~a.hi, ~a.lo}, {0, 1}); }
VEK_INLINE bool is_negative(U128 a) { return (a.hi >> 63) != 0; }
VEK_INLINE U128 magnitude(U128 a) { return is_negative(a) ? neg(a) : a; }

// x >> s rounded to nearest (ties up), 0 < s < 128.
inline U128 shift_right_rounded(U128 x, int s) {
  U128 half = s >= 65 ? U128{uint64_t{1} << (s - 65), 0} : U128{0, uint64_t{1} << (s - 1)};
  x = add(x, half);
  if (s >= 64) return {0, x.hi >> (s - 64)};
  return {x.hi >> s, (x.lo >> s) | (x.hi << (64 - s))};
}

// (a b) >> s rounded to nearest (ties up), for a b < 2^(s + 128) and
// 64 < s < 128: four 64-bit products, the 256-bit sum in straight-line code.
// Half a unit of the result is bit s - 1 >= 64, so the lowest limb of a b
// takes no part in the rounding.
template <int s>
VEK_INLINE U128 mul_shift(U128 a, U128 b) {
  static_assert(64 < s && s < 128, "shift out of range");
  uint64_t ll_h, ll_l, lh_h, lh_l, hl_h, hl_l, hh_h, hh_l;
  mul64(a.lo, b.lo, ll_h, ll_l);
  mul64(a.lo, b.hi, lh_h, lh_l);
  mul64(a.hi, b.lo, hl_h, hl_l);
  mul64(a.hi, b.hi, hh_h, hh_l);
  (void)ll_l;
  // Limb 1 of the product, and its carries into limbs 2 and 3 (top).
  uint64_t p1 = ll_h + lh_l;
  uint64_t carry = p1 < lh_l;
  p1 += hl_l;
  carry += p1 < hl_l;
  constexpr uint64_t kHalf = uint64_t{1} << (s - 65);
  p1 += kHalf;
  carry += p1 < kHalf;
  const U128 top = add(add({hh_h, hh_l}, {0, lh_h}), add({0, hl_h}, {0, carry}));
  constexpr int k = 128 - s;  // top moves up by k bits, limb 1 down by s - 64
  return {(top.hi << k) | (top.lo >> (64 - k)), (top.lo << k) | (p1 >> (s - 64))};
}

// Signed fixed-point product in units of 2^-127.
VEK_INLINE U128 mul127(U128 a, U128 b) {
  const U128 m = mul_shift<127>(magnitude(a), magnitude(b));
  return is_negative(a) != is_negative(b) ? neg(m) : m;
}

// m 2^s as a signed 128-bit integer, rounded to nearest, for m < 2^64 (given
// as hi = 0) or m < 2^128 and m 2^s < 2^127.
inline U128 scaled(U128 m, int s, bool negative) {
  U128 r;
  if (s >= 0) {
    r = s == 0    ? m
        : s >= 64 ? U128{m.lo << (s - 64), 0}
                  : U128{(m.hi << s) | (m.lo >> (64 - s)), m.lo << s};
  } else if (s <= -128) {
    r = {0, 0};
  } else {
    r = shift_right_rounded(m, -s);
  }
  return negative ? neg(r) : r;
}

// 1/k in units of 2^-127 for 2 <= k <= kAccurateMaxTerms + 1, rounded to
// nearest: the high word by division, the low one by binary long division.
struct Inverses {
  U128 v[vek_detail::kAccurateMaxTerms + 2];
  constexpr Inverses() : v() {
    v[0] = v[1] = U128{0, 0};
    for (int k = 2; k < vek_detail::kAccurateMaxTerms + 2; ++k) {
      const uint64_t kk = static_cast<uint64_t>(k);
      uint64_t r = (uint64_t{1} << 63) % kk, lo = 0;
      for (int b = 63; b >= 0; --b) {
        r <<= 1;
        if (r >= kk) {
          r -= kk;
          lo |= uint64_t{1} << b;
        }
      }
      uint64_t hi = (uint64_t{1} << 63) / kk;
      if (2 * r >= kk && ++lo == 0) ++hi;
      v[k] = {hi, lo};
    }
  }
};
constexpr Inverses kInverse;

// Q(x) = (r.hi 2^64 + r.lo) 2^(e - 126).
void accurate_fixed(double x, U128& r, int& e) {
  constexpr int kLog2 = vek_detail::kAccurateStepLog2;
  static_assert(-60 < kLog2 && kLog2 <= 0, "the grid step is 2^-k");
  constexpr double kInvStep = static_cast<double>(uint64_t{1} << -kLog2);
  // Exact product; the nearest grid point in any rounding mode.
  const double cd = std::round(x * kInvStep);
  const int i = static_cast<int>(cd);
  const vek_detail::AccurateRow& row = vek_detail::kAccurate[i - vek_detail::kAccurateFirst];
  const double d = x - cd / kInvStep;  // exact
  // d = md 2^ed with md an integer below 2^53.
  int ed;
  const double fd = std::frexp(std::fabs(d), &ed);
  const uint64_t md = static_cast<uint64_t>(std::ldexp(fd, 53));
  ed -= 53;
  const bool dneg = d < 0;
  const int ia = i < 0 ? -i : i;
  // D = d, U = c d = i md 2^(ed - 5), V = d^2, all in units of 2^-127.
  const U128 D = scaled({0, md}, ed + 127, dneg);
  const U128 U = scaled({0, md * static_cast<uint64_t>(ia)}, ed + kLog2 + 127, dneg != (i < 0));
  U128 md2;
  mul64(md, md, md2.hi, md2.lo);
  const U128 V = scaled(md2, 2 * ed + 127, false);
  U128 prev = {uint64_t{1} << 63, 0};  // beta_0 = 1: only V beta_0 = V is used
  U128 cur = neg(U);                   // beta_1
  U128 S = mul127(cur, kInverse.v[2]);
  for (int n = 1; n < row.terms; ++n) {
    const U128 vb = n == 1 ? V : mul127(V, prev);
    const U128 next = neg(mul127(add(mul127(U, cur), vb), kInverse.v[n + 1]));
    prev = cur;
    cur = next;
    S = add(S, mul127(cur, kInverse.v[n + 2]));
  }
  const U128 W = add(D, mul127(D, S));
  // T = G W in units of 2^-126: G in units of 2^-120, W of 2^-127.
  const U128 T0 = mul_shift<121>({row.g_hi, row.g_lo}, magnitude(W));
  const U128 T = is_negative(W) ? neg(T0) : T0;
  const U128 q = {row.q_hi >> 2, (row.q_lo >> 2) | (row.q_hi << 62)};
  r = add(q, neg(T));
  e = row.e;
}

}  // namespace

extern "C" {

void vek_detail_ugaussian_Q_accurate_fixed(double x, uint64_t* hi, uint64_t* lo, int* e) {
  U128 r;
  accurate_fixed(x, r, *e);
  *hi = r.hi;
  *lo = r.lo;
}

double vek_detail_ugaussian_Q_accurate(double x) {
  U128 r;
  int e;
  accurate_fixed(x, r, e);
  // r 2^(e - 126) with 2^124 <= r < 2^127: keep 53 bits, fewer where the
  // result is subnormal (its last bit is 2^-1074), rounding to nearest even.
  const int p = r.hi >> 62 ? 126 : r.hi >> 61 ? 125 : 124;  // position of the top bit
  const int top = p + e - 126;                              // 2^top <= Q < 2^(top + 1)
  const int keep = top >= -1022 ? 53 : top + 1075;
  const int drop = p + 1 - keep;
  if (drop >= 128) return std::fegetround() == FE_UPWARD ? 0x1p-1074 : 0.0;
  const U128 kept = drop >= 64
                        ? U128{0, r.hi >> (drop - 64)}
                        : U128{r.hi >> drop, (r.lo >> drop) | (drop ? r.hi << (64 - drop) : 0)};
  // The dropped bits against half a unit of the kept ones.
  const U128 rest = drop >= 64
                        ? U128{drop == 64 ? 0 : r.hi & ((uint64_t{1} << (drop - 64)) - 1), r.lo}
                        : U128{0, drop ? r.lo & ((uint64_t{1} << drop) - 1) : 0};
  const U128 half = drop >= 65 ? U128{uint64_t{1} << (drop - 65), 0}
                               : U128{0, drop ? uint64_t{1} << (drop - 1) : 0};
  uint64_t m = kept.lo;
  // Rounded as the current mode rounds (Q > 0: downward and toward zero
  // truncate), so that under a directed mode the result stays monotone and
  // agrees with the fast path, which rounds in that mode too.
  const int mode = std::fegetround();
  if (mode == FE_TONEAREST) {
    const bool above = rest.hi > half.hi || (rest.hi == half.hi && rest.lo > half.lo);
    const bool tie = rest.hi == half.hi && rest.lo == half.lo && drop > 0;
    if (above || (tie && (m & 1))) ++m;
  } else if (mode == FE_UPWARD) {
    if (rest.hi | rest.lo) ++m;
  }
  return std::ldexp(static_cast<double>(m), drop + e - 126);
}

}  // extern "C"
