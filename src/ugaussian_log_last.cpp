// SPDX-License-Identifier: MIT
// The last phase of the normal log-tails: an enclosure of logQ(x) of
// relative width at most 2^-242.47, rounded in the current mode, for
// -38.5 < x < 0x1.8p512. The accurate phase (ugaussian_log_accurate.cpp)
// calls it only where its own value +- 2^-119.5 does not decide the
// rounding (docs/accuracy.md estimates how rare that is), so the code is
// written for clarity: loops over 64-bit words, no attention to speed.
//
// Arithmetic: 256-bit two's-complement integers (fixed point), every product
// rounded to nearest, sums exact; the mode is read, never changed, so the
// bits are the same on every machine.
//
// Method, by x (q = Q(|x|) from the tails' last phase,
// vek_detail_ugaussian_Q_last_fixed, within 2^-248.46 relative):
//   0 <= x < 38.5     log q = k ln2 + L, q = 2^k z, in units of 2^-245.
//   x < 0, q >= 2^-4  log v, v = 1 - q in [1/2, 15/16], in units of 2^-255.
//   x < 0, q < 2^-4   -q (1 + S), S = sum_{n>=1} q^n/(n + 1), relative to q.
//   x >= 38.5         -(t^2/2 + s), s = log t + log(2 pi)/2 - log R(t),
//                     R = sum_n (-1)^n (2n - 1)!! z^n, z = 1/t^2, summed
//                     until the terms round to 0: the series envelops
//                     R (the remainder has the sign and at most the size of
//                     the first term left out), so the truncation is below
//                     1.1 units of 2^-255. t^2/2 is exact; s in units of
//                     2^-246 is added at the unit 2^(e - 250) of 2^e <=
//                     t^2/2, floored, so the enclosure's lower end lies
//                     strictly below the exact value (s > 0): where t^2/2 is
//                     a rounding midpoint and s is below its last place (five
//                     doubles past 2^64), the exact value is taken as beyond
//                     the midpoint, as it is.
// The logarithm of m 2^E: 2^k z with z in [0.705, 1.41) and the row j of
// kLog (the fast path's split), r = z invc - 1 (|r| <= 2^-8, within 1/2
// unit of 2^-255), log = k ln2 + log(1/invc) + log1p(r), log1p(r) = r + r S,
// S = sum_{n=1..N} (-r)^n/(n + 1) with (-r)^N below 2^-262, log(1/invc) and
// ln 2 to 256 bits (ugaussian_log_last_table.hpp, tools/
// gen_ugaussian_log_tables.py --last, each entry checked in interval
// arithmetic to lie within 0.4955 units of 2^-255).
//
// Error, in the units above (each product rounds by at most 1/2 unit):
//   L = log(1/invc) + log1p(r): the entry 0.5; r's rounding 0.5 (1.004 after
//     log1p); the powers (-r)^n within 0.51 each, their products by 1/(n + 1)
//     0.5 each, so S within 18.5 (N <= 33), which r S scales by 2^-8, plus
//     its own rounding 0.5; the truncation 2^-7: L within 2.2.
//   0 <= x < 38.5: q's 2^-248.46 moves log q by that much absolutely, 2^-3.46
//     units of 2^-245; |k| ln2 and L shifted to 2^-245 round by 1/2 each, L's
//     2.2 units of 2^-255 add 2^-8.8: within 1.1 units; taken as 2, against
//     |log q| >= ln 2: 2^-243.47 relative, the enclosure 2^-242.47 wide.
//   x < 0, q >= 2^-4: q's error moves log v by q/v times 2^-248.46 (q <= v):
//     93.1 units; v to 2^-254 rounds by 2 units of the log (v >= 1/2); k ln2
//     is exact, L 2.2: within 98; taken as 128, against |log v| >= 2^-3.96:
//     2^-244.04 relative, the enclosure 2^-243.04 wide.
//   x < 0, q < 2^-4: q to 2^-255 within 1/2 unit moves S by 1/2; the powers
//     within 0.54 each, the terms 0.5 + 0.54/(n + 1), at most 66 of them, and
//     the truncation: S within 36 units of 2^-255 (2^-249.8 of 1 + S); q's
//     2^-248.46; the last product 2^-253 of the result: 2^-247.9 relative,
//     taken as 2^-247 of the result plus 2 units.
//   x >= 38.5: z = 1/t^2 within 1/2 unit (a long division), the terms of R - 1
//     each within 0.55 and at most 50 of them, log1p of it within 30 units of
//     2^-255; s's four parts shifted to 2^-246 round by 1/2 each and carry
//     (2.2 + 30 + 0.5) 2^-9: within 2.1 units, taken as 3. The enclosure is
//     t^2/2 plus s -+ 3 units floored to the unit 2^(e - 250), one unit added
//     above: at most 2 units wide, 2^-249 of the result.
// The numerical facts used here (|r| <= 2^-8, |log q| < 746, |log v| >=
// 2^-3.96, the 48 terms of R at t = 38.5 and (2n - 1) z < 0.07 for them, s <
// 356.2) are checked in interval arithmetic by the generator (--last).
// So the enclosure holds logQ(x) and is at most 2^-242.47 of it wide: the
// rounding is decided unless a boundary of the current mode lies inside,
// within 2^-242.47 relative (below 2^-189.47 ulp) of logQ(x) (then the
// middle of the enclosure is rounded and vek_detail_ugaussian_logQ_phase
// reports NaN; docs/accuracy.md estimates the chance).
//
// Near x = 0 (|x| < 2^-60) the tails' last phase gives Q as 1/2 -+ 2^-254,
// on the side of 1/2 that Q(x) lies on, not within its bound; logQ(x) is then
// within 2^-60.3 of -ln 2 on the same side, and no rounding boundary of any
// mode lies within 2^-55.2 of -ln 2, so the rounding is the correct one.

#include <cfenv>
#include <cmath>
#include <cstdint>

#include "fixed256.hpp"
#include "mul64.hpp"
#include "ugaussian_accurate.hpp"
#include "ugaussian_log_accurate.hpp"
#include "ugaussian_log_last_table.hpp"
#include "ugaussian_log_tables.hpp"

namespace {

using namespace vek_detail::fixed;

U256 small(uint64_t v) { return U256{{v, 0, 0, 0}}; }
bool is_zero(const U256& a) { return (a.w[0] | a.w[1] | a.w[2] | a.w[3]) == 0; }
U256 sub(const U256& a, const U256& b) { return add(a, neg(b)); }

// The n-word value p times 2^-s (s >= 0), floored or rounded to nearest (ties
// up), for a result below 2^256.
template <int n>
U256 shifted_down(const uint64_t (&p)[n], int s, bool round) {
  U256 r{};
  for (int k = 0; k < 64 * kWords; ++k) {
    const int b = s + k;
    if (b < 64 * n && ((p[b / 64] >> (b % 64)) & 1)) r.w[k / 64] |= uint64_t{1} << (k % 64);
  }
  const int h = s - 1;
  if (round && h >= 0 && h < 64 * n && ((p[h / 64] >> (h % 64)) & 1)) r = add(r, small(1));
  return r;
}

// a 2^-s (a >= 0) rounded to nearest or floored; a 2^-s for s < 0 (exact,
// for a result below 2^256).
U256 shift(const U256& a, int s, bool round = true) {
  if (s >= 0) return shifted_down(a.w, s, round);
  U256 r{};
  for (int k = 0; k + (-s) < 64 * kWords; ++k)
    if (bit(a, k)) r.w[(k - s) / 64] |= uint64_t{1} << ((k - s) % 64);
  return r;
}
// The signed a 2^-s rounded to nearest (ties away from zero), s >= 0.
U256 shift_signed(const U256& a, int s) {
  return with_sign(shift(magnitude(a), s), is_negative(a));
}

// a m exactly, a >= 0 (for a result below 2^256).
U256 mul_small(const U256& a, uint64_t m) {
  U256 r{};
  uint64_t carry = 0;
  for (int k = 0; k < kWords; ++k) {
    uint64_t hi, lo;
    mul64(a.w[k], m, hi, lo);
    r.w[k] = lo + carry;
    carry = hi + (r.w[k] < lo);
  }
  return r;
}

// 1/k in units of 2^-255 for 2 <= k < kInverses.
constexpr int kInverses = 72;
constexpr Inverses<kInverses> kInverse;

// sum_{n=1..N} p^n/(n + 1) in units of 2^-255 for |p| < 2^-4, with N the
// last power that does not round to 0 (at most kInverses - 2).
U256 power_series(const U256& p) {
  U256 S{}, cur = p;
  for (int n = 1; n + 1 < kInverses && !is_zero(cur); ++n) {
    S = add(S, mul255(cur, kInverse.v[n + 1]));
    cur = mul255(cur, p);
  }
  return S;
}

// log1p(r) in units of 2^-255, |r| <= 2^-8.
U256 log1p_fixed(const U256& r) { return add(r, mul255(r, power_series(neg(r)))); }

// log(m 2^E) = k ln2 + L, m > 0: returns L in units of 2^-255.
U256 log_fixed(const U256& m, int E, int& k) {
  const int p = top_bit(m);
  // The bits of the double of m 2^E's exponent and top 52 mantissa bits.
  uint64_t frac = 0;
  for (int b = 1; b <= 52; ++b) frac |= static_cast<uint64_t>(bit(m, p - b)) << (52 - b);
  const int64_t bits =
      (static_cast<int64_t>(p + E) + 1023) * (int64_t{1} << 52) + static_cast<int64_t>(frac);
  const int64_t tmp = bits - static_cast<int64_t>(vek_detail::kLogOffsetBits);
  const int64_t low = tmp & ((int64_t{1} << 52) - 1);
  k = static_cast<int>((tmp - low) / (int64_t{1} << 52));
  const int j = static_cast<int>(low >> (52 - vek_detail::kLogBits));
  // z = m 2^(E - k) in units of 2^-255 (z < 1.42: below 2^256 unsigned), a
  // shift up (exact) for every m here, whose top bit is at most 254.
  const U256 Z = shift(m, -(E - k + 255));
  const double invc = vek_detail::kLog[j][0];
  int ei;
  const double fi = std::frexp(invc, &ei);
  const U256 MI = small(static_cast<uint64_t>(std::ldexp(fi, 53)));  // invc = MI 2^(ei - 53)
  // z invc in units of 2^-255: Z MI 2^(ei - 53); minus 1 = 2^255, modulo 2^256.
  U256 r = mul_shift(Z, MI, 53 - ei);
  r.w[3] ^= uint64_t{1} << 63;
  return add(from_table(vek_detail::kLogLast[j]), log1p_fixed(r));
}

// An enclosure [lo, hi] 2^unit of |logQ(x)| (logQ(x) < 0); strict: the exact
// value lies strictly above lo.
struct Enclosure {
  U256 lo, hi;
  int unit = 0;
  bool strict = false;
};

Enclosure around(const U256& mid, const U256& err, int unit) {
  Enclosure r;
  r.lo = sub(mid, err);
  r.hi = add(mid, err);
  r.unit = unit;
  return r;
}

// 2^255 / (h 2^64 + l) rounded to nearest, times 2^s: long division of 2^(255 + s)
// (for 255 + s < 0, the result is below 1/2 and rounds to 0).
U256 reciprocal(uint64_t h, uint64_t l, int s) {
  const int K = 255 + s;
  U256 quot{};
  if (K < 0) return quot;
  uint64_t rh = 0, rl = 0;  // the remainder, below the divisor < 2^107
  for (int b = K; b >= -1; --b) {
    rh = (rh << 1) | (rl >> 63);
    rl = (rl << 1) | (b == K ? 1 : 0);
    const bool one = rh > h || (rh == h && rl >= l);
    if (one) {
      rh = rh - h - (rl < l);
      rl -= l;
    }
    if (one && b >= 0 && b < 256) quot.w[b / 64] |= uint64_t{1} << (b % 64);
    if (one && b == -1) quot = add(quot, small(1));
  }
  return quot;
}

bool in_domain(double x) { return x > -38.5 && x < 0x1.8p+512; }

Enclosure enclose(double x) {
  if (x >= vek_detail::kLogAsymFrom) {
    int et;
    const double ft = std::frexp(x, &et);
    const uint64_t mt = static_cast<uint64_t>(std::ldexp(ft, 53));
    et -= 53;  // t = mt 2^et
    uint64_t m2h, m2l;
    mul64(mt, mt, m2h, m2l);
    // z = 1/t^2 in units of 2^-255, R - 1 by the recurrence term_n =
    // -(2n - 1) z term_{n-1}, and log R.
    const U256 Z = reciprocal(m2h, m2l, -2 * et);
    U256 term = neg(Z), R1 = term;
    for (uint64_t n = 2; n < 200 && !is_zero(term); ++n) {
      const U256 scaled = with_sign(mul_small(magnitude(term), 2 * n - 1), is_negative(term));
      term = neg(mul255(scaled, Z));
      R1 = add(R1, term);
    }
    const U256 logR = log1p_fixed(R1);
    int k;
    const U256 L = log_fixed(small(mt), et, k);  // k >= 5
    // s in units of 2^-246.
    U256 S = mul_shift(from_table(vek_detail::kLn2Last), small(static_cast<uint64_t>(k)), 9);
    S = add(S, shift_signed(L, 9));
    S = add(S, shift(from_table(vek_detail::kHalfLog2PiLast), 9));
    S = sub(S, shift_signed(logR, 9));
    const U256 Serr = small(3);
    // t^2/2 = mt^2 2^(2 et - 1), 2^eH <= t^2/2 < 2^(eH + 1); the unit 2^(eH - 250).
    const U256 M2 = {{m2l, m2h, 0, 0}};
    const int bl = top_bit(M2) + 1;
    const int eH = 2 * et - 1 + bl - 1;
    Enclosure r;
    r.unit = eH - 250;
    const U256 H = shift(M2, -(251 - bl));
    const int sh = eH - 4;  // s 2^-246 in units of 2^unit: S 2^-(246 + unit)
    r.lo = add(H, shift(sub(S, Serr), sh, false));
    r.hi = add(H, add(shift(add(S, Serr), sh, false), small(1)));
    r.strict = true;
    return r;
  }
  uint64_t w[kWords];
  int e;
  vek_detail_ugaussian_Q_last_fixed(std::fabs(x), w, &e);
  const U256 W = from_table(w);  // q = W 2^(e - 254)
  if (!std::signbit(x)) {
    int k;
    const U256 L = log_fixed(W, e - 254, k);  // k <= -1
    // |log q| = -k ln2 - L in units of 2^-245 (|log q| < 746).
    const U256 mid =
        sub(mul_shift(from_table(vek_detail::kLn2Last), small(static_cast<uint64_t>(-k)), 10),
            shift_signed(L, 10));
    return around(mid, small(2), -245);
  }
  const int qtop = top_bit(W) + e - 254;  // 2^qtop <= q
  if (qtop <= -5) {                       // q < 2^-4: q (1 + S)
    const U256 S = power_series(shift(W, -(e + 1)));
    const U256 mid = add(W, mul_shift(W, S, 255));
    return around(mid, add(shift(mid, 247, false), small(2)), e - 254);
  }
  // v = 1 - q in units of 2^-254 (e <= 0).
  const U256 V = sub(U256{{0, 0, 0, uint64_t{1} << 62}}, shift(W, -e));
  int k;
  const U256 L = log_fixed(V, -254, k);  // k = 0 or -1
  const U256 logv = k ? sub(L, from_table(vek_detail::kLn2Last)) : L;
  return around(neg(logv), small(128), -255);
}

// -(m 2^unit), or -(m + eps) 2^unit with 0 < eps < 1 where sticky, rounded
// in the given mode (m > 0); onto the 2^-1074 grid where the result is
// subnormal. *inexact tells whether it was rounded.
double rounded(const U256& m, int unit, bool sticky, int mode, bool* inexact = nullptr) {
  const int p = top_bit(m);
  const int top = p + unit;
  const int keep = top >= -1022 ? 53 : top + 1075;
  const int drop = p + 1 - keep;
  uint64_t kept = 0;
  for (int k = 0; k < keep; ++k) kept |= static_cast<uint64_t>(bit(m, drop + k)) << k;
  const bool half = bit(m, drop - 1), below = any_below(m, drop - 1) || sticky;
  if (inexact) *inexact = half || below;
  if (mode == FE_TONEAREST) {
    if (half && (below || (kept & 1))) ++kept;
  } else if (mode == FE_DOWNWARD) {
    if (half || below) ++kept;  // the magnitude up: the result is negative
  }
  const double d = static_cast<double>(static_cast<int64_t>(kept));
  return std::ldexp(-d, drop + unit);
}

// The rounding of logQ(x) in the current mode, and whether the enclosure
// decides it.
double last_rounded(double x, bool* decided) {
  const Enclosure r = enclose(x);
  const int mode = std::fegetround();
  const double lo = rounded(r.lo, r.unit, r.strict, mode);
  const double hi = rounded(r.hi, r.unit, false, mode);
  *decided = lo == hi;
  if (*decided) {
    bool inexact;
    const double v = rounded(r.lo, r.unit, r.strict, mode, &inexact);
    if (inexact && std::fabs(v) < 0x1p-1022) {
      volatile double tiny = 0x1p-1022;
      volatile double sink = tiny * tiny;  // underflow and inexact
      (void)sink;
    }
    return v;
  }
  // Not decided (logQ(x) within 2^-242 of a boundary): the middle.
  return rounded(add(shift(r.lo, 1, false), shift(r.hi, 1, false)), r.unit, false, mode);
}

}  // namespace

extern "C" {

double vek_detail_ugaussian_logQ_last(double x) {
  if (!in_domain(x)) return NAN;
  bool decided;
  return last_rounded(x, &decided);
}

double vek_detail_ugaussian_logQ_last_decided(double x) {
  if (!in_domain(x)) return NAN;
  bool decided;
  const double v = last_rounded(x, &decided);
  return decided ? v : NAN;
}

int vek_detail_ugaussian_logQ_last_enclosure(double x, uint64_t* lo, uint64_t* hi) {
  if (!in_domain(x)) return 0;
  const Enclosure r = enclose(x);
  for (int k = 0; k < kWords; ++k) {
    lo[k] = r.lo.w[kWords - 1 - k];
    hi[k] = r.hi.w[kWords - 1 - k];
  }
  return r.unit;
}

}  // extern "C"
