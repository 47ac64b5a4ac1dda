// SPDX-License-Identifier: MIT
// The accurate phase of the normal tails: Q(x) to a relative error below
// 2^-120.8, then rounded once in the current mode where that value decides
// the rounding, for -8.3 < x < 38.5; where it does not, the last phase
// (ugaussian_last.cpp, 2^-248) rounds. The fast path in ugaussian_kernel.hpp
// calls it when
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
// c = 36.125).
//
// Rounding: the value r is within err = floor(r 2^-120) + 1 units of Q(x)
// (accurate_rounded); r - err and r + err are rounded in the current mode,
// and where they agree that is the correctly rounded Q(x). Where they do not,
// a rounding boundary of the current mode (a midpoint to nearest, a double
// in the directed modes) lies within 2^-67 ulp or so, and the last phase
// decides: for a Q(x) spread evenly between two doubles, about one call in
// 2^66, but every 0 < |x| below about 2^-119 in the directed modes (Q(x)
// is then within the bound of 1/2). The hard-case search (tools/hard_cases.cpp,
// docs/accuracy.md) records how close the hardest doubles it found come.
//
// The same rows serve two more accurate phases:
//   density   phi(c + d) = phi(c) (1 + sum beta_n), the same recurrence
//             without the weights 1/(n + 1) (density_fixed; its bound,
//             2^-118.9, from tools/gen_ugaussian_inv_tables.py), for
//             0 <= x < 38.61 (rows to c = 1235/32), rounded as Q is: where
//             the ends of its interval round apart in the current mode, the
//             last phase's density (ugaussian_last.cpp, 2^-247.69) decides.
//   quantile  Q^-1(q): near q = 1/2 the inverse's Taylor series in fixed
//             point (inverse_series_fixed); elsewhere the signs of
//             Q(T +- h) - q at the midpoints around a double T, from Q(T)
//             and phi(T) of the same row (inverse_newton_fixed); where a
//             sign is too close to 0, the last phase's Q at the midpoint
//             (ugaussian_last.cpp, midpoint_sign) gives it, and near 1/2 the
//             same signs settle a series value whose margin does not prove
//             its rounding (settled_by_last).
// Each has a margin form for tools/hard_cases_inv: the distance of the
// unrounded value from the nearest midpoint and the bound, in ulps.

#include "ugaussian_accurate.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "mul64.hpp"
#include "platform.hpp"
#include "ugaussian_accurate_table.hpp"
#include "ugaussian_inv_tables.hpp"
#include "ugaussian_series.hpp"

namespace {

using vek_detail::mul64;

struct U128 {
  uint64_t hi, lo;
};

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

constexpr int kLog2 = vek_detail::kAccurateStepLog2;
static_assert(-60 < kLog2 && kLog2 <= 0, "the grid step is 2^-k");

// x = c + d on the accurate table's grid: c = i 2^kLog2 the nearest grid
// point, in any rounding mode (the product by 2^-kLog2 is exact), and
// |d| = md 2^ed exactly, md an integer below 2^53; V = d^2 in units of
// 2^-127. Q and phi take the same split, hence the same row.
struct GridSplit {
  int i;
  const vek_detail::AccurateRow* row;
  uint64_t md;
  int ed;
  bool dneg;
  U128 V;
};

GridSplit grid_split(double x) {
  constexpr double kInvStep = static_cast<double>(uint64_t{1} << -kLog2);
  GridSplit g;
  const double cd = std::round(x * kInvStep);
  g.i = static_cast<int>(cd);
  g.row = &vek_detail::kAccurate[g.i - vek_detail::kAccurateFirst];
  const double d = x - cd / kInvStep;  // exact
  const double fd = std::frexp(std::fabs(d), &g.ed);
  g.md = static_cast<uint64_t>(std::ldexp(fd, 53));
  g.ed -= 53;
  g.dneg = d < 0;
  U128 md2;
  mul64(g.md, g.md, md2.hi, md2.lo);
  g.V = scaled(md2, 2 * g.ed + 127, false);
  return g;
}

// Q(x) = (r.hi 2^64 + r.lo) 2^(e - 126).
void accurate_fixed(double x, U128& r, int& e) {
  const GridSplit g = grid_split(x);
  const vek_detail::AccurateRow& row = *g.row;
  const int ia = g.i < 0 ? -g.i : g.i;
  // D = d, U = c d = i md 2^(ed + kLog2), V = d^2, all in units of 2^-127.
  const U128 D = scaled({0, g.md}, g.ed + 127, g.dneg);
  const U128 U =
      scaled({0, g.md * static_cast<uint64_t>(ia)}, g.ed + kLog2 + 127, g.dneg != (g.i < 0));
  const U128 W = vek_detail::series_w(
      D, U, g.V, row.terms, [](U128 a, U128 b) VEK_INLINE_LAMBDA { return mul127(a, b); },
      [](int k) VEK_INLINE_LAMBDA { return kInverse.v[k]; });
  // T = G W in units of 2^-126: G in units of 2^-120, W of 2^-127.
  const U128 T0 = mul_shift<121>({row.g_hi, row.g_lo}, magnitude(W));
  const U128 T = is_negative(W) ? neg(T0) : T0;
  const U128 q = {row.q_hi >> 2, (row.q_lo >> 2) | (row.q_hi << 62)};
  r = add(q, neg(T));
  e = row.e;
}

// The position of the highest set bit of x > 0.
inline int top_bit(uint64_t x) {
  int p = 0;
  while (x >>= 1) ++p;
  return p;
}

// r 2^unit rounded to a double (to nearest, or in the current directed mode),
// for r > 0: the result may be subnormal.
double rounded(U128 r, int unit) {
  // r 2^unit with r > 0: keep 53 bits, fewer where the result is subnormal
  // (its last bit is 2^-1074), rounding to nearest even.
  const int p = r.hi ? 64 + top_bit(r.hi) : top_bit(r.lo);  // position of the top bit
  const int top = p + unit;                                 // 2^top <= r 2^unit < 2^(top + 1)
  const int keep = top >= -1022 ? 53 : top + 1075;
  const int drop = p + 1 - keep;
  if (drop >= 128) {
    // Below 2^-1074 (keep <= 0): 0 or 2^-1074. The half unit is bit
    // drop - 1: within r only where drop = 128, and then round-to-nearest
    // goes up when it and any bit below it are set (a tie goes to the even
    // 0); upward goes up for any r.
    const int mode = std::fegetround();
    const bool above_half = drop == 128 && (r.hi >> 63) != 0 && ((r.hi << 1) | r.lo) != 0;
    const bool up = mode == FE_UPWARD || (mode == FE_TONEAREST && above_half);
    return up ? 0x1p-1074 : 0.0;
  }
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
  // Rounded as the current mode rounds (r > 0: downward and toward zero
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
  // m < 2^54 converts from a signed integer: some compilers convert an
  // unsigned one by a subtraction, which gives -0 for 0 rounding downward.
  return std::ldexp(static_cast<double>(static_cast<int64_t>(m)), drop + unit);
}

// For the hard-case search: the distance of r 2^unit (r > 0) from the
// nearest rounding midpoint, in ulps of the result, and err units as ulps.
void midpoint_margin(U128 r, int unit, uint64_t err, double& margin, double& bound) {
  const int p = r.hi ? 64 + top_bit(r.hi) : top_bit(r.lo);
  const int top = p + unit;
  const int keep = top >= -1022 ? 53 : top + 1075;
  const int drop = p + 1 - keep;
  long double frac;
  if (drop >= 64) {
    const uint64_t h = drop == 64 ? 0 : r.hi & ((uint64_t{1} << (drop - 64)) - 1);
    frac = (std::ldexp(static_cast<long double>(h), 64) + static_cast<long double>(r.lo)) /
           std::ldexp(1.0L, drop);
  } else {
    frac = static_cast<long double>(r.lo & ((uint64_t{1} << drop) - 1)) / std::ldexp(1.0L, drop);
  }
  margin = static_cast<double>(std::fabs(frac - 0.5L));
  bound = std::ldexp(static_cast<double>(err), -drop);
}

// phi(x) = (r.hi 2^64 + r.lo) 2^(e - 121) for 0 <= x < 38.61, from the row
// that accurate_fixed takes (so e is the same as for Q(x)):
// phi(c + d) = phi(c) exp(-c d - d^2/2) = phi(c) (1 + sum_{n=1..N} beta_n),
// the same beta_n as above, summed without the weights 1/(n + 1).
// tools/gen_ugaussian_inv_tables.py bounds it row by row as for Q (the
// truncation, each product's rounding through the recurrence, g, G S): the
// worst relative bound is printed in ugaussian_inv_tables.hpp (2^-118.9).
void density_fixed(double x, U128& r, int& e) {
  const GridSplit g = grid_split(x);
  const vek_detail::AccurateRow& row = *g.row;
  // U = c d, V = d^2 in units of 2^-127 (c = i 2^kLog2 >= 0).
  const U128 U = scaled({0, g.md * static_cast<uint64_t>(g.i)}, g.ed + kLog2 + 127, g.dneg);
  const U128 V = g.V;
  U128 prev = {0, 0};  // beta_0 = 1: only V beta_0 = V is used
  U128 cur = neg(U);   // beta_1
  U128 S = cur;
  for (int n = 1; n < row.terms; ++n) {
    const U128 vb = n == 1 ? V : mul127(V, prev);
    const U128 next = neg(mul127(add(mul127(U, cur), vb), kInverse.v[n + 1]));
    prev = cur;
    cur = next;
    S = add(S, cur);
  }
  // G (1 + S) in units of 2^-121: G in units of 2^-120, |S| < 0.83, and
  // G (1 + S) < 70.6 2^121 < 2^128.
  const U128 G = {row.g_hi, row.g_lo};
  const U128 GS = mul_shift<126>(G, magnitude(S));
  const U128 G2 = {(G.hi << 1) | (G.lo >> 63), G.lo << 1};
  r = is_negative(S) ? add(G2, neg(GS)) : add(G2, GS);
  e = row.e;
}

// Signed comparisons of 128-bit values whose difference fits.
VEK_INLINE U128 sub(U128 a, U128 b) { return add(a, neg(b)); }
VEK_INLINE bool greater(U128 a, U128 b) {
  const U128 d = sub(b, a);
  return is_negative(d);
}
VEK_INLINE U128 from_int(int64_t v) {
  return v < 0 ? neg(U128{0, static_cast<uint64_t>(-v)}) : U128{0, static_cast<uint64_t>(v)};
}

// Q^-1(q) for 1/2 - 2^-7 <= q <= 1/2 (delta = 1/2 - q, exact):
// t = a0 delta (1 + u sum_k c_k u^(k-1)), u = 4 delta^2 <= 2^-12, in 128-bit
// fixed point (tools/gen_ugaussian_inv_tables.py: the omitted terms are below
// 2^-130). Error, relative: u (1/2 unit of 2^-127, of a value near 2^-12
// times a sum below 1), Horner (1/2 unit per step, times u), u X and the
// truncation (below 1 unit of 2^-127 in F = 1 + u X), a0 and a0 F (1/2 unit
// of 2^-126 each, of a value above 2^127), the product by delta's
// significand and its shift (1/2 unit of a value above 2^125): below 2^-125,
// i.e. below 8 units of the result, taken as 16.
double inverse_series_fixed(double delta, double& margin, double& bound) {
  int ed;
  const double fd = std::frexp(delta, &ed);
  const uint64_t md = static_cast<uint64_t>(std::ldexp(fd, 53));
  ed -= 53;  // delta = md 2^ed
  U128 md2;
  mul64(md, md, md2.hi, md2.lo);
  const U128 u = scaled(md2, 2 * ed + 2 + 127, false);
  constexpr int K = vek_detail::kInvAccurateTerms;
  const auto coeff = [](int k) {
    const uint64_t* c = vek_detail::kInvAccurateSeries[k];
    const U128 v = {c[0], c[1]};
    return c[2] ? neg(v) : v;
  };
  U128 X = coeff(K - 1);
  for (int k = K - 2; k >= 0; --k) X = add(coeff(k), mul127(u, X));
  const U128 Y = mul127(u, X);                    // 0 <= Y < 2^-11, all c_k > 0
  const U128 F = add({uint64_t{1} << 63, 0}, Y);  // 1 + Y in units of 2^-127, unsigned
  const U128 P = mul_shift<127>({vek_detail::kInvSqrt2Pi128[0], vek_detail::kInvSqrt2Pi128[1]}, F);
  // (P md) >> 53, rounded: P < 2^128 in units of 2^-126, md < 2^53.
  uint64_t a1, a0, b1, b0;
  mul64(P.lo, md, a1, a0);
  mul64(P.hi, md, b1, b0);
  uint64_t l1 = a1 + b0;
  uint64_t l2 = b1 + (l1 < a1);
  const uint64_t l0 = a0 + (uint64_t{1} << 52);
  if (l0 < a0 && ++l1 == 0) ++l2;
  const U128 t = {(l2 << 11) | (l1 >> 53), (l1 << 11) | (l0 >> 53)};
  const int unit = ed - 126 + 53;
  constexpr uint64_t kErr = 16;
  midpoint_margin(t, unit, kErr, margin, bound);
  return rounded(t, unit);
}

// Q^-1(q) for 0 < q < 1/2 - 2^-7 (t > 0.0196), from a starting value t0.
// Newton steps in double bring t0 to within a few ulp; then, with T a
// double and h the half-distance to its neighbour above (h' below), the
// signs of Q(T + h) - q and Q(T - h') - q decide whether t lies between the
// two midpoints, from the accurate Q(T) and phi(T) (same row and exponent)
// and the Taylor expansion
//   Q(T + s) = Q(T) - phi(T) s + T phi(T) s^2 / 2 - (T^2 - 1) phi(T) s^3 / 6 ...
// whose cubic term is below 2^-150 of Q(T). The error of each sign's
// argument: Q(T) within 2^-120.5 relative (taken as 2^-119 of rq), phi(T) h
// within 2^-118.9 relative (below 1 unit, since phi h < 2^73 units) and
// its rounding (1/2 unit), the quadratic term in double (below 1 unit): the
// argument is decided when it exceeds err = rq 2^-119 + 4 units.
//
// Where an argument lies within its err (the 128-bit value cannot give its
// sign), the last phase gives it: Q at the midpoint itself, to 256 bits
// (vek_detail_ugaussian_Q_last_midpoint_sign). phase selects, for tests:
// 0 both as needed, 1 the 128-bit signs alone (NaN where one is undecided),
// 2 the last phase's signs for both midpoints at the final step.
double inverse_newton_fixed(double q, double T, double& margin, double& bound, int phase = 0) {
  margin = 0.0;
  bound = 1.0;
  for (int iter = 0; iter < 64; ++iter) {
    if (!(T > 0x1p-10)) T = 0x1p-10;
    if (!(T < 38.6)) T = 38.59;
    U128 rq, rp;
    int e, e2;
    accurate_fixed(T, rq, e);
    density_fixed(T, rp, e2);
    // In doubles, scaled by 2^-e: Q(T), q, phi(T).
    const double qs = std::ldexp(q, -e);
    const double Qs =
        std::ldexp(static_cast<double>(rq.hi) * 0x1p64 + static_cast<double>(rq.lo), -126);
    const double Ps =
        std::ldexp(static_cast<double>(rp.hi) * 0x1p64 + static_cast<double>(rp.lo), -121);
    const double step = (Qs - qs) / Ps;
    int eT;
    const double fT = std::frexp(T, &eT);  // T = fT 2^eT, 1/2 <= fT < 1
    const double h = std::ldexp(0.5, eT - 53);
    const double hdown = fT == 0.5 ? h / 2 : h;
    if (std::fabs(step) > 8 * h) {
      T += step + T * step * step / 2;
      continue;
    }
    // q in units of 2^(e - 126): q = mq 2^eq, shifted left exactly.
    int eq;
    const double fq = std::frexp(q, &eq);
    const uint64_t mq = static_cast<uint64_t>(std::ldexp(fq, 53));
    eq -= 53;
    const int shift = eq - (e - 126);
    if (shift < 0 || shift > 74) {  // q and Q(T) differ by far more than a step
      T += step;
      continue;
    }
    const U128 qv = scaled({0, mq}, shift, false);
    const U128 D = sub(rq, qv);
    // phi(T) h in units of 2^(e - 126): rp 2^(e - 121) h = rp 2^(log2 h + 5).
    const int hs = eT - 54 + 5;  // h = 2^(eT - 54)
    const U128 ph_up = shift_right_rounded(rp, -hs);
    const U128 ph_down = fT == 0.5 ? shift_right_rounded(rp, 1 - hs) : ph_up;
    const double phd_up = static_cast<double>(ph_up.hi) * 0x1p64 + static_cast<double>(ph_up.lo);
    const double phd_down =
        static_cast<double>(ph_down.hi) * 0x1p64 + static_cast<double>(ph_down.lo);
    const U128 quad_up = from_int(static_cast<int64_t>(std::nearbyint(phd_up * (T * h / 2))));
    const U128 quad_down =
        from_int(static_cast<int64_t>(std::nearbyint(phd_down * (T * hdown / 2))));
    const U128 err = {0, (rq.hi >> 55) + 4};
    const U128 x_up = add(sub(D, ph_up), quad_up);        // Q(T + h) - q
    const U128 x_down = add(add(D, ph_down), quad_down);  // Q(T - h') - q
    // The signs of Q(T + h) - q and Q(T - h') - q: +1, -1, 0 (undecided).
    const auto sign = [&](U128 v, bool up) {
      if (phase != 2 && greater(v, err)) return 1;
      if (phase != 2 && greater(neg(err), v)) return -1;
      return phase == 1 ? 0 : vek_detail_ugaussian_Q_last_midpoint_sign(T, up, q);
    };
    const int s_up = sign(x_up, true);
    if (s_up > 0) {  // t > T + h
      T = std::nextafter(T, 64.0);
      continue;
    }
    const int s_down = sign(x_down, false);
    if (s_down < 0) {  // t < T - h'
      T = std::nextafter(T, 0.0);
      continue;
    }
    if (phase == 1 && (s_up == 0 || s_down == 0)) {
      margin = 0.0;
      return NAN;
    }
    // Distances in ulps of T: |Q(T +- h) - q| / phi(T) over 2h.
    const auto as_double = [](U128 v) {
      const U128 m = magnitude(v);
      return static_cast<double>(m.hi) * 0x1p64 + static_cast<double>(m.lo);
    };
    margin = std::min(as_double(x_up) / (2 * phd_up), as_double(x_down) / (2 * phd_down));
    bound = as_double(err) / (2 * std::min(phd_up, phd_down));
    if (!(greater(neg(err), x_up) && greater(x_down, err))) margin = 0.0;
    return T;
  }
  return T;
}

// The series' value t near 1/2 where its margin does not prove the rounding:
// the last phase's signs of Q(m) - q at the midpoints around t move it to
// the double between them (a step or none, as t is within 16 units of
// 2^-126 relative). Q decreases: Q(t + h) > q puts the root above t + h.
double settled_by_last(double q, double t) {
  for (int iter = 0; iter < 4; ++iter) {
    if (vek_detail_ugaussian_Q_last_midpoint_sign(t, 1, q) > 0) {
      t = std::nextafter(t, 1.0);
    } else if (vek_detail_ugaussian_Q_last_midpoint_sign(t, 0, q) < 0) {
      t = std::nextafter(t, 0.0);
    } else {
      break;
    }
  }
  return t;
}

// Q(x) rounded in the current mode where the accurate value decides it, NaN
// where it does not. The value r is within 2^-120.8 relative of the exact R
// (in units of 2^(e - 126)): |r - R| <= 2^-120.8 R <= 2^-120.7 r
// < floor(r 2^-120) + 1, and floor(r 2^-120) is r.hi >> 56. The interval
// r +- err holds R; where its ends round alike, so does R. Where they do
// not, a boundary of the current mode lies inside: a midpoint
// (round-to-nearest) or a double (the directed modes).
double accurate_rounded(double x) {
  U128 r;
  int e;
  accurate_fixed(x, r, e);
  const U128 err = {0, (r.hi >> 56) + 1};
  const double below = rounded(add(r, neg(err)), e - 126);
  const double above = rounded(add(r, err), e - 126);
  return below == above ? below : NAN;
}

// phi(t) rounded in the current mode where the accurate value decides it,
// NaN where it does not, as accurate_rounded: r is within 2^-118.9 relative
// of phi(t) (units of 2^(e - 121)), so within 2^-118.8 r < floor(r 2^-118) + 1
// units, floor(r 2^-118) being r.hi >> 54; the margin is (r.hi >> 54) + 4.
double density_rounded(double t) {
  U128 r;
  int e;
  density_fixed(t, r, e);
  const U128 err = {0, (r.hi >> 54) + 4};
  const double below = rounded(add(r, neg(err)), e - 121);
  const double above = rounded(add(r, err), e - 121);
  return below == above ? below : NAN;
}

// Where the density becomes 0 (the fast path, ugaussian_pdf_kernel.hpp),
// inside the rows of both phases (to 1235/32 + 1/64 = 38.609).
constexpr double kDensityEnd = 38.6;

}  // namespace

extern "C" {

void vek_detail_ugaussian_Q_accurate_fixed(double x, uint64_t* hi, uint64_t* lo, int* e) {
  U128 r;
  accurate_fixed(x, r, *e);
  *hi = r.hi;
  *lo = r.lo;
}

double vek_detail_ugaussian_Q_accurate(double x) {
  if (x == 0) return 0.5;  // exact: no phase needs to decide it
  const double r = accurate_rounded(x);
  if (VEK_LIKELY(!std::isnan(r))) return r;
  return vek_detail_ugaussian_Q_last(x);
}

double vek_detail_ugaussian_Q_phase(double x, int phase) {
  if (!(x > -8.3 && x < 38.5)) return NAN;
  if (phase == 1) return accurate_rounded(x);
  return phase == 2 ? vek_detail_ugaussian_Q_last(x) : NAN;
}

double vek_detail_ugaussian_pdf_accurate_margin(double t, double* margin, double* bound) {
  U128 r;
  int e;
  density_fixed(t, r, e);
  // Within 2^-118.9 relative of r < 2^128: below 2^9.1 units, taken as
  // r 2^-118 + 4.
  midpoint_margin(r, e - 121, (r.hi >> 54) + 4, *margin, *bound);
  return rounded(r, e - 121);
}

double vek_detail_ugaussian_pdf_accurate(double t) {
  const double r = density_rounded(t);
  if (VEK_LIKELY(!std::isnan(r))) return r;
  return vek_detail_ugaussian_pdf_last(t);
}

double vek_detail_ugaussian_pdf_phase(double t, int phase) {
  if (!(t >= 0 && t < kDensityEnd)) return NAN;
  if (phase == 1) return density_rounded(t);
  return phase == 2 ? vek_detail_ugaussian_pdf_last(t) : NAN;
}

double vek_detail_ugaussian_Qinv_accurate_margin(double q, double t0, double* margin,
                                                 double* bound) {
  return q >= 0.5 - vek_detail::kInvSeriesEnd ? inverse_series_fixed(0.5 - q, *margin, *bound)
                                              : inverse_newton_fixed(q, t0, *margin, *bound);
}

double vek_detail_ugaussian_Qinv_accurate(double q, double t0) {
  double margin, bound;
  const double t = vek_detail_ugaussian_Qinv_accurate_margin(q, t0, &margin, &bound);
  if (VEK_LIKELY(margin > bound) || !(t > 0) || !(q >= 0.5 - vek_detail::kInvSeriesEnd)) return t;
  return settled_by_last(q, t);
}

double vek_detail_ugaussian_Qinv_phase(double q, double t0, int phase) {
  if (!(q > 0 && q < 0.5) || (phase != 1 && phase != 2)) return NAN;
  double margin, bound;
  if (q < 0.5 - vek_detail::kInvSeriesEnd) return inverse_newton_fixed(q, t0, margin, bound, phase);
  const double t = inverse_series_fixed(0.5 - q, margin, bound);
  if (phase == 1) return margin > bound ? t : NAN;
  return settled_by_last(q, t);
}

}  // extern "C"
