// SPDX-License-Identifier: MIT
// The last phase of the normal tails: Q(x) to a relative error below
// 2^-248, then rounded once in the current mode, for -8.3 < x < 38.5; and
// of the density, phi(x) within 2^-247.69 for 0 <= x < 38.61
// (last_density_fixed). The accurate phase (ugaussian_accurate.cpp) calls it
// only when its own value, within 2^-120.8 relative (the density's 2^-118.9),
// is too close to a rounding boundary of the current mode to decide (a
// midpoint in round-to-nearest, a double in the directed modes). That is
// rare (docs/accuracy.md), so the code is written for clarity: loops over
// 64-bit words, no attention to speed.
//
// Method: the accurate phase's, at twice the width. x = c + d with
// c = i/32 the nearest grid point and |d| <= 1/64, and
//
//   Q(c + d) = Q(c) - phi(c) d (1 + S),  S = sum_{n=1..N} beta_n / (n + 1),
//   beta_0 = 1, beta_1 = -c d, beta_{n+1} = -(c d beta_n + d^2 beta_{n-1}) / (n + 1),
//
// with Q(c), phi(c) to 256 bits and N (32 to 50 terms) from the table
// ugaussian_last_table.hpp (tools/gen_ugaussian_accurate_table.py --last).
// All arithmetic is on 256-bit two's-complement integers, so it gives the
// same bits on every machine and in every rounding mode: S, d, c d, d^2 and
// 1/k in units of 2^-255, G = phi(c) 2^-e in units of 2^-248, the result
// Q(c) 2^-e - G W, W = d (1 + S), in units of 2^-254. Every product is
// rounded to nearest; sums are exact; the mode is read, never changed.
//
// Error: the generator bounds, row by row and in interval arithmetic, the
// series truncation, every product rounding through the recurrence, the
// rounding of the stored Q(c), phi(c) and 1/k, relative to the smallest Q
// of the row (the same derivation as the accurate phase's, with 256 for
// 128): the worst certified bound is 2^-248.46 (tools/
// gen_ugaussian_accurate_table.py --last; each row's bound is in the
// table). The rounding is therefore correct unless Q(x) lies within
// 2^-248.46 relative, about 2^-195 ulp, of a boundary of the current mode;
// docs/accuracy.md estimates the chance that some double does.
//
// Near x = 0: for 0 < |x| < 2^-60, Q(x) lies strictly between 1/2 and
// 1/2 - x/sqrt(2 pi), within 2^-61.3 of 1/2, on the side opposite to x. No
// rounding boundary lies strictly between 1/2 and the nearest one on that
// side (the midpoint 1/2 - 2^-55 below, 1/2 + 2^-54 above), so Q(x) rounds
// in every mode as 1/2 - sign(x) 2^-254 does, which is the value used. (The
// accurate phase cannot tell these Q(x) from 1/2 in the directed modes for
// |x| below about 2^-119, so they all come here.) From 2^-60 on the
// distance from 1/2, x/sqrt(2 pi) nearly, is far above the series' error.
// Q(0) = 1/2 is exact.

#include <cfenv>
#include <cmath>
#include <cstdint>

#include "fixed256.hpp"
#include "mul64.hpp"
#include "platform.hpp"
#include "ugaussian_accurate.hpp"
#include "ugaussian_last_table.hpp"
#include "ugaussian_series.hpp"

namespace {

using vek_detail::mul64;

using namespace vek_detail::fixed;
static_assert(vek_detail::kLastBits == 64 * kWords, "the arithmetic below is written for 256 bits");

// m 2^s as a signed integer, rounded to nearest, for 0 <= m < 2^128 (as
// hi 2^64 + lo) and m 2^s < 2^255.
U256 scaled(uint64_t hi, uint64_t lo, int s, bool negative) {
  uint64_t p[2 * kWords] = {};
  // m 2^(256 + s), then the top 256 bits rounded: exact where s >= 0. Where
  // 256 + s < 0, m 2^s < 2^-128 rounds to 0.
  const int t = 256 + s;
  if (t < 0) return U256{};
  const int q = t / 64, b = t % 64;
  p[q] |= lo << b;
  if (q + 1 < 2 * kWords) p[q + 1] |= (b ? lo >> (64 - b) : 0) | (hi << b);
  if (b && q + 2 < 2 * kWords) p[q + 2] |= hi >> (64 - b);
  return with_sign(shift_rounded(p, 256), negative);
}

constexpr Inverses<vek_detail::kLastMaxTerms + 2> kInverse;

constexpr int kLog2 = vek_detail::kLastStepLog2;
static_assert(-60 < kLog2 && kLog2 <= 0, "the grid step is 2^-k");

// Below this |x| the value is fixed by the sign of x (the header).
constexpr double kTiny = 0x1p-60;

// x = c + d on the last table's grid, c = i 2^kLog2 the nearest grid point
// (the product by 2^-kLog2 is exact in every mode), and D = d, U = c d =
// i md 2^(ed + kLog2), V = d^2 in units of 2^-255, from |d| = md 2^ed
// exactly (md an integer below 2^53). Q and phi take the same split.
struct GridSplit {
  const vek_detail::LastRow* row;
  U256 D, U, V;
};

// The split from i and |d| = md 2^ed (dneg its sign), for md md < 2^128 and
// md |i| < 2^64.
GridSplit split_from(int i, uint64_t md, int ed, bool dneg) {
  GridSplit g;
  g.row = &vek_detail::kLast[i - vek_detail::kLastFirst];
  const uint64_t ia = static_cast<uint64_t>(i < 0 ? -i : i);
  uint64_t m2h, m2l;
  mul64(md, md, m2h, m2l);
  g.D = scaled(0, md, ed + 255, dneg);
  g.U = scaled(0, md * ia, ed + kLog2 + 255, dneg != (i < 0));
  g.V = scaled(m2h, m2l, 2 * ed + 255, false);
  return g;
}

GridSplit grid_split(double x) {
  constexpr double kInvStep = static_cast<double>(uint64_t{1} << -kLog2);
  const double cd = std::round(x * kInvStep);
  const double d = x - cd / kInvStep;  // exact
  int ed;
  const double fd = std::frexp(std::fabs(d), &ed);
  const uint64_t md = static_cast<uint64_t>(std::ldexp(fd, 53));
  return split_from(static_cast<int>(cd), md, ed - 53, d < 0);  // |d| = md 2^(ed - 53)
}

// Q(c + d) = r 2^(e - 254) from the split (the series, for any |d| <= 1/64:
// the generator's bound does not ask d to be a double).
void last_series(const GridSplit& g, U256& r, int& e) {
  const vek_detail::LastRow& row = *g.row;
  e = row.e;
  const U256 W = vek_detail::series_w(
      g.D, g.U, g.V, row.terms, [](const U256& a, const U256& b) { return mul255(a, b); },
      [](int k) -> const U256& { return kInverse.v[k]; });
  // T = G W in units of 2^-254: G in units of 2^-248, W of 2^-255.
  const U256 T = with_sign(mul_shift(from_table(row.g), magnitude(W), 249), is_negative(W));
  U256 q = from_table(row.q);  // q >> 2: in units of 2^-254
  for (int k = 0; k < kWords; ++k) q.w[k] = (q.w[k] >> 2) | (k + 1 < kWords ? q.w[k + 1] << 62 : 0);
  r = add(q, neg(T));
}

// Q(x) = r 2^(e - 254), for -8.3 < x < 38.5.
void last_fixed(double x, U256& r, int& e) {
  if (std::fabs(x) < kTiny) {  // row i = 0, e = 0: 1/2 is 2^253 units
    e = 0;
    r = U256{{0, 0, 0, uint64_t{1} << 61}};
    if (x != 0) r = add(r, x > 0 ? neg(U256{{1, 0, 0, 0}}) : U256{{1, 0, 0, 0}});
    return;
  }
  last_series(grid_split(x), r, e);
}

// The sign of Q(m) - q for the midpoint m between the double T and its
// neighbour above (up) or below, for 2^-1000 <= T < 38.6 and 0 < q < 1/2:
// +1, -1, or 0 where |Q(m) - q| lies within the last phase's bound
// (2^-248.46 relative: below r 2^-248 + 2 units). m = M 2^k exactly,
// M < 2^55: with T = mt 2^u (mt an integer of 53 bits), m = (2 mt +- 1)
// 2^(u - 1), or (4 mt - 1) 2^(u - 2) below a power of 2. For T < 1/64, m is
// below 1/64 too (a double), so i = 0 and d = m. Otherwise its grid point
// i = round(m 32) and d = m - i/32 = D 2^k come from integers
// (s = -(k + 5) runs from 43 to 59 for 1/64 <= T < 64; |D| <= 2^(s - 1), and
// |i| |D| < 2^55 since |i| <= 32 m + 1/2). The series' bound holds for any
// |d| <= 1/64, a double or not; D, U and V are exact (2 k + 255 >= 0).
int midpoint_sign(double T, bool up, double q) {
  int eT;
  const double fT = std::frexp(T, &eT);
  const uint64_t mt = static_cast<uint64_t>(std::ldexp(fT, 53));
  const int u = eT - 53;
  uint64_t M;
  int k;
  if (up) {
    M = 2 * mt + 1, k = u - 1;
  } else if (fT == 0.5) {
    M = 4 * mt - 1, k = u - 2;
  } else {
    M = 2 * mt - 1, k = u - 1;
  }
  const int s = -(k - kLog2);  // m 2^-kLog2 = M 2^-s
  const bool small_t = T < std::ldexp(0.5, kLog2);
  const uint64_t i = small_t ? 0 : (M + (uint64_t{1} << (s - 1))) >> s;
  const int64_t D = static_cast<int64_t>(M) - (small_t ? 0 : static_cast<int64_t>(i << s));
  const uint64_t md = static_cast<uint64_t>(D < 0 ? -D : D);
  U256 r;
  int e;
  last_series(split_from(static_cast<int>(i), md, k, D < 0), r, e);
  // q in units of 2^(e - 254): q = mq 2^(eq - 53), shifted exactly.
  int eq;
  const double fq = std::frexp(q, &eq);
  const uint64_t mq = static_cast<uint64_t>(std::ldexp(fq, 53));
  const int shift = eq - 53 - (e - 254);
  // r lies in (2^252, 2^255): Q(c) 2^-e in [1/2, 1), Q(m)/Q(c) in (0.54,
  // 1.85) for c >= 0. q is mq 2^shift units, in [2^(52 + shift),
  // 2^(53 + shift)).
  if (shift < 0) return 1;     // q < 2^53 units < Q(m)
  if (shift > 202) return -1;  // q >= 2^255 units > Q(m)
  const U256 diff = add(r, neg(scaled(0, mq, shift, false)));
  const uint64_t err = (r.w[kWords - 1] >> 56) + 2;  // r 2^-248 + 2
  const U256 m = magnitude(diff);
  const bool small = m.w[1] == 0 && m.w[2] == 0 && m.w[3] == 0 && m.w[0] <= err;
  if (small) return 0;
  return is_negative(diff) ? -1 : 1;
}

// phi(x) = r 2^(e - 249), for 0 <= x < 38.61, from the row that last_fixed
// takes (e is that of Q(c)): phi(c + d) = phi(c) exp(-c d - d^2/2) =
// phi(c) (1 + S), S = sum_{n=1..N} beta_n, the beta_n of the tails summed
// without their weights 1/(n + 1), over the row's N terms. The result is
// 2 G + G S in units of 2^-249 (G = phi(c) 2^-e < 38.7 2^248, |S| < 0.83:
// below 2^255.3). The generator bounds it row by row in interval arithmetic
// (tools/gen_ugaussian_accurate_table.py --last, certified_density): the
// worst bound is kLastDensityBoundLog2.
void last_density_fixed(double x, U256& r, int& e) {
  const GridSplit g = grid_split(x);
  const vek_detail::LastRow& row = *g.row;
  e = row.e;
  U256 prev{};          // beta_0 = 1: only V beta_0 = V is used
  U256 cur = neg(g.U);  // beta_1
  U256 S = cur;
  for (int n = 1; n < row.terms; ++n) {
    const U256 vb = n == 1 ? g.V : mul255(g.V, prev);
    const U256 next = neg(mul255(add(mul255(g.U, cur), vb), kInverse.v[n + 1]));
    prev = cur;
    cur = next;
    S = add(S, cur);
  }
  const U256 G = from_table(row.g);
  const U256 GS = with_sign(mul_shift(G, magnitude(S), 254), is_negative(S));
  r = add(add(G, G), GS);
}

// r 2^unit (r > 0) rounded to a double in the given mode, onto the 2^-1074
// grid where the result is subnormal.
double rounded(const U256& r, int unit, int mode) {
  const int p = top_bit(r);
  const int top = p + unit;  // 2^top <= r 2^unit < 2^(top + 1)
  // keep < 1 below 2^-1074: the kept part is 0, the rounding decides.
  const int keep = top >= -1022 ? 53 : top + 1075;
  const int drop = p + 1 - keep;
  uint64_t m = 0;
  for (int k = 0; k < keep; ++k) m |= static_cast<uint64_t>(bit(r, drop + k)) << k;
  const bool half = bit(r, drop - 1), below = any_below(r, drop - 1);
  if (mode == FE_TONEAREST) {
    if (half && (below || (m & 1))) ++m;
  } else if (mode == FE_UPWARD) {
    if (half || below) ++m;
  }  // downward and toward zero truncate (r > 0)
  // m < 2^54 converts from a signed integer: some compilers convert an
  // unsigned one by a subtraction, which gives -0 for 0 rounding downward.
  return std::ldexp(static_cast<double>(static_cast<int64_t>(m)), drop + unit);
}

bool in_domain(double x) {
  // round(x 2^-kLog2) must name a row.
  const double step = std::ldexp(1.0, kLog2);
  const double first = (vek_detail::kLastFirst - 0.5) * step;
  const double last = (vek_detail::kLastFirst + vek_detail::kLastRows - 0.5) * step;
  return x > first && x < last;
}

// The density's rows: c >= 0 (x >= 0 rounds to i >= 0).
bool in_density_domain(double x) { return x >= 0 && in_domain(x); }

}  // namespace

extern "C" {

double vek_detail_ugaussian_Q_last(double x) {
  if (!in_domain(x)) return NAN;
  U256 r;
  int e;
  last_fixed(x, r, e);
  return rounded(r, e - 254, std::fegetround());
}

void vek_detail_ugaussian_Q_last_fixed(double x, uint64_t* w, int* e) {
  U256 r{};
  *e = 0;
  if (in_domain(x)) last_fixed(x, r, *e);
  for (int k = 0; k < kWords; ++k) w[k] = r.w[kWords - 1 - k];
}

double vek_detail_ugaussian_pdf_last(double x) {
  if (!in_density_domain(x)) return NAN;
  U256 r;
  int e;
  last_density_fixed(x, r, e);
  return rounded(r, e - 249, std::fegetround());
}

void vek_detail_ugaussian_pdf_last_fixed(double x, uint64_t* w, int* e) {
  U256 r{};
  *e = 0;
  if (in_density_domain(x)) last_density_fixed(x, r, *e);
  for (int k = 0; k < kWords; ++k) w[k] = r.w[kWords - 1 - k];
}

int vek_detail_ugaussian_Q_last_midpoint_sign(double t, int up, double q) {
  if (!(t >= 0x1p-1000 && t < 38.6 && q > 0 && q < 0.5)) return 0;
  return midpoint_sign(t, up != 0, q);
}

}  // extern "C"
