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
// Method for t(q): a direct approximation of t in double-double, accurate
// enough that its rounding test almost always decides, with no Newton step,
// no evaluation of Q and no division on the way. The regions, from
// delta = 1/2 - q (exact for q >= 1/4); the tables and their bounds come from
// tools/gen_ugaussian_inv_tables.py:
//
//   delta <= 2^-7  t = delta (a0 + w A(w)), w = delta^2: the Taylor series
//                  of the inverse about q = 1/2 (kInvSeries, 6 terms after
//                  a0 = sqrt(2 pi) in double-double; the first omitted term
//                  is below 2^-80 relative). Here t may be as small as
//                  2.5 2^-54, which a polynomial in delta - c could not carry
//                  to a relative bound.
//   2^-7 < delta <= 1/4 (q >= 1/4)
//                  central rows: c = i/256 nearest to delta (i = 2 .. 64),
//                  d = delta - c exact, |d| <= 2^-9.
//   2^-6 <= q < 1/4
//                  binade rows: 32 per binade of q, picked by the exponent
//                  and the top 5 mantissa bits of q, d = q - c exact.
//                  Central and binade rows share one table (kInvNearRows) and
//                  one evaluation; the row and d are selected with masks, so
//                  random q meet no branch between them.
//   q < 2^-6       log rows: L = -ln q = Lh + Ll in double-double
//                  (minus_log_dd: q = 2^-e m, a 128-row table of 1/m_j and
//                  ln(1/m_j), log1p of m/m_j - 1 = O(2^-8) by its series;
//                  a subnormal q is scaled by 2^64 first), then 16 rows per
//                  binade of L (1.375 <= L < 768), picked by the exponent and
//                  the top 4 mantissa bits of Lh, d = Lh - c exact; Ll enters
//                  through the derivative, a1 + 2 a2 d + 3 a3 d^2.
//
// Every row holds t = a0 + a1 d + ... + a_n d^n (degree 9 near, 11 for the
// log rows) about the centre of its interval, a0, a1 and a2 as
// double-doubles: p1 = a1 d and a0 + p1 are formed exactly (sum_dd's
// scheme), d^2 rest = d^2 (a2h + a3 d + ...) by Estrin's scheme in double,
// and the small words join lo. The row's bound |hi + lo - t| <= B0 + B2 d^2
// (poly_dd) is derived by the generator step by step for both kernels (the
// non-FMA kernel rounds each product once more): twice the approximation
// error sampled on 401 points per row (a budget certified row by row, see
// below), the Estrin error of rest, three
// roundings of d^2 rest, six of each small term (eight of g dl), for the
// log rows the truncated derivative times |Ll| and max |t'| times the error
// of Lh + Ll (below 2^-69.9: the series' truncation after r^9, the
// roundings of its terms, of E ln2_lo + ln_lo and of the low word;
// E ln2_hi + ln_hi is exact, both on the 2^-42 grid), and the rounding
// test's own rounding of lo +- err. Relative to t the bounds are at most
// 2^-65.9 (central rows), 2^-64.6 (binade rows) and 2^-61.5 (log rows, at
// the bottom of a binade of L, where d^2 rest is largest); the header lists
// each row's. Gappa proves each stored bound, and the series' 2^-63, against
// these operations for both kernels (tools/prove_fast_path.py --quantile),
// with the error of Lh + Ll and the range of Ll as hypotheses.
//
// The series' bound, relative: the truncation 2^-80, the double-double a0
// (2^-106), the roundings of w, of A(w) and of the products and sums that
// carry w A(w) (below 2^-13.9 of t: 2^-66 to 2^-67 each) and of lo (2^-66),
// and the test's rounding (2^-66): below 2^-63.8, taken as 2^-63. That
// leaves 2^-64.2 for what the truncation does not count: the a_k rounded to
// doubles put the series as stored 2^-68.17 from t.
//
// Approximation errors, certified: for every row and the series the
// generator has Sollya enclose g = (Q(p) - q) / phi(p) for the stored
// polynomial p over the row's whole interval (relative to p + g on the
// series); by the mean value theorem |p - t| <= (1 + 2^-60) sup |g| on every
// row. Each certificate (tools/ugaussian_inv_certificates.txt) lies within
// its budget: twice the sampled error on the rows, 2^-64.2 on the series.
//
// Where the rounding test fails (a small share of each region's doubles,
// measured in docs/accuracy.md), the accurate phase decides
// (vek_detail_ugaussian_Qinv_accurate, ugaussian_accurate.cpp) from the fast
// path's value: the same series in 128-bit fixed point near q = 1/2,
// elsewhere the signs of Q(T +- h) - q at the midpoints around a double T,
// from the accurate Q and phi (within 2^-120 and 2^-118.9).
//
// Directed rounding modes: the test and the accurate phase round in the
// current mode; correct rounding is promised for round-to-nearest only.

#pragma once

#include "ugaussian_inv_tables.hpp"
#include "ugaussian_pdf_kernel.hpp"

namespace vek_detail {
namespace {

constexpr double kInvSeriesEps = 0x1p-63;  // the series' bound above, relative

static_assert(kInvNearEstrinShape == estrin_shape(kInvNearDegree - 1) &&
                  kInvLogEstrinShape == estrin_shape(kInvLogDegree - 1),
              "the direct rows' bounds follow another evaluation tree than estrin<>: regenerate");
static_assert(kInvNearColB0 == kInvColRest + kInvNearDegree - 1 &&
                  kInvLogColB0 == kInvColRest + kInvLogDegree - 1 &&
                  kInvNearColCentre == kInvNearColB0 + 2 && kInvLogColCentre == kInvLogColB0 + 2,
              "row layout: a0h a0l a1h a1l a2l, rest = a2h .. a_n, B0, B2, c");
static_assert(kInvBinadeFrom >= 0x1p-1022 && kInvBinadeEnd == 0.25,
              "the binade rows end where the central rows start");

// Invalid operation: a NaN, raising the flag.
VEK_INLINE double invalid() {
  volatile double zero = 0.0;
  return zero / zero;
}

// a0 + a1 (d + dl) + a2 (d + dl)^2 + ... for one direct row as an
// unnormalised double-double hi + lo, with the bound err of the row at d
// (B0 + B2 d^2). a0, a1, a2 are double-doubles; dl (0 where x is exact)
// enters through the derivative a1 + 2 a2 d + 3 a3 d^2.
template <class A, int kDegree, bool kWithLow>
VEK_INLINE void poly_dd(const double* row, double d, double dl, double& hi, double& lo,
                        double& err) {
  const double a0h = row[kInvColLead], a0l = row[kInvColLead + 1];
  const double a1h = row[kInvColLead + 2], a1l = row[kInvColLead + 3];
  const double* rest_row = row + kInvColRest;
  const double rest = estrin<A, kDegree - 1>(rest_row, d);
  const double dsq = d * d;
  const double p1 = a1h * d;
  const double p1e = A::mul_error(a1h, d, p1);
  hi = a0h + p1;
  const double s1e = (a0h - hi) + p1;  // exact: |a0h| > |p1|
  double low = row[kInvColA2Lo] * dsq;
  if constexpr (kWithLow) {
    const double g = A::mul_add(d, A::mul_add(3.0 * rest_row[1], d, 2.0 * rest_row[0]), a1h);
    low = A::mul_add(g, dl, low);
  }
  lo = A::mul_add(dsq, rest, ((p1e + A::mul_add(a1l, d, a0l)) + s1e) + low);
  err = A::mul_add(row[kInvColRest + kDegree - 1 + 1], dsq, row[kInvColRest + kDegree - 1]);
}

// -ln q = Lh + Ll for 0 < q < 1/4 (tools/gen_ugaussian_inv_tables.py,
// log_bound, follows these steps and bounds the error and |Ll|).
template <class A>
VEK_INLINE void minus_log_dd(double q, double& Lh, double& Ll) {
  // A subnormal q is scaled by 2^64 (exactly) first.
  const bool tiny = q < 0x1p-1022;
  const double qs = tiny ? q * 0x1p64 : q;
  const uint64_t b = bits_of(qs);
  const int e = (tiny ? 1023 + 64 : 1023) - static_cast<int>(b >> 52);  // q = 2^-e m, e >= 3
  const double m = double_of((b & 0x000fffffffffffffu) | 0x3ff0000000000000u);
  const double* T = kInvLn[(b >> (52 - kInvLnLog2)) & ((1u << kInvLnLog2) - 1)];
  const double ph = m * T[0];
  const double pl = A::mul_error(m, T[0], ph);  // m inv_j = ph + pl exactly
  const double rh = ph - 1.0;                   // exact
  const double s2 = rh * rh;
  const double s2e = A::mul_error(rh, rh, s2);
  const double t2 = A::mul_add(s2, rh * estrin<A, kInvLog1pTerms>(kInvLog1p, rh), -0.5 * s2);
  const double u = rh + t2;
  const double ue = (rh - u) + t2;                 // exact: |t2| < |rh|
  const double plc = A::mul_add(pl, s2 - rh, pl);  // pl / (1 + rh)
  const double ed = static_cast<double>(e);
  const double s1 = A::mul_add(ed, kInvLn2Hi, T[1]);  // exact: the 2^-42 grid
  const double v = A::mul_add(ed, kInvLn2Lo, T[2]);
  const double w = v - u;
  const double we = (-u - w) + v;  // exact where |u| >= |v|
  Lh = s1 + w;
  const double e2 = (s1 - Lh) + w;  // exact: |s1| > |w|
  Ll = e2 + (((we - ue) + 0.5 * s2e) - plc);
}

// The fallback of the quantile's fast path (q and an approximation of t);
// tools substitute a struct with the same members to widen the bounds
// (kWiden) or to see the fallbacks.
struct InverseAccuratePhase {
  static constexpr double kWiden = 1.0;
  static double fallback(double q, double t0) { return vek_detail_ugaussian_Qinv_accurate(q, t0); }
};

// t = Q^-1(q) >= 0 for 0 < q <= 1/2, correctly rounded.
template <class A, class Slow = InverseAccuratePhase>
VEK_INLINE double upper_inverse(double q) {
  double hi, lo, err, r;
  if (q >= kInvBinadeFrom) {
    const double delta = 0.5 - q;  // exact for q >= 1/4, where it is used
    if (VEK_UNLIKELY(delta <= kInvSeriesEnd)) {
      const double w = delta * delta;
      const double rest = estrin<A, kInvSeriesTerms>(kInvSeries, w);
      hi = delta * kInvSqrt2PiHi;
      lo = A::mul_error(delta, kInvSqrt2PiHi, hi) + delta * A::mul_add(w, rest, kInvSqrt2PiLo);
      if (VEK_LIKELY(rounds_alike(hi, lo, kInvSeriesEps * Slow::kWiden * hi, r))) return r;
      return Slow::fallback(q, hi);
    }
    // Central rows (q >= 1/4) by delta, binade rows by the bits of q: both
    // indices are formed and one is selected, so that random q meet no
    // branch here. delta * 2^8 + 1/2 < 2^8 is exact, and truncation picks the
    // nearest c in every rounding mode.
    const bool central = q >= 0.25;
    const int ic = static_cast<int>(delta * exp2i(-kInvCentralStepLog2) + 0.5) - kInvCentralFirst;
    constexpr int kShift = 52 - kInvBinadePerLog2;
    const int ib = static_cast<int>((bits_of(q) >> kShift) - (bits_of(kInvBinadeFrom) >> kShift)) +
                   (kInvCentralLast - kInvCentralFirst + 1);
    // Masks rather than conditionals, which the compiler may turn into a branch.
    const uint64_t mask = uint64_t{0} - static_cast<uint64_t>(central);
    const double* row =
        kInvNearRows[(static_cast<uint64_t>(ic) & mask) | (static_cast<uint64_t>(ib) & ~mask)];
    const double x = double_of((bits_of(delta) & mask) | (bits_of(q) & ~mask));
    const double d = x - row[kInvNearColCentre];  // exact
    poly_dd<A, kInvNearDegree, false>(row, d, 0.0, hi, lo, err);
  } else {
    double Lh, Ll;
    minus_log_dd<A>(q, Lh, Ll);
    constexpr int kShift = 52 - kInvLogPerBinadeLog2;
    const double* row = kInvLogRows[(bits_of(Lh) >> kShift) - (bits_of(kInvLogFrom) >> kShift)];
    const double d = Lh - row[kInvLogColCentre];  // exact
    poly_dd<A, kInvLogDegree, true>(row, d, Ll, hi, lo, err);
  }
  if (VEK_LIKELY(rounds_alike(hi, lo, err * Slow::kWiden, r))) return r;
  return Slow::fallback(q, hi + lo);
}

// t(q) for 0 < q < 1/2 rounded up (round_up) or down, under a directed
// mode: from t to nearest and the side of it on which the root lies. Q
// falls, so the root lies above a double T exactly where Q(T) > q, which
// the tails' own downward rounding of Q(T) tells: the greatest double at or
// below Q(T) is >= q exactly then (Q(T) = q, T the root itself, counts as
// above). Both are correctly rounded, so this is too; Q's flags but inexact
// are not the quantile's, and are put back.
template <class A, class Slow>
VEK_INLINE double upper_inverse_directed(double q, bool round_up) {
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double t = upper_inverse<A, Slow>(q);
  std::fexcept_t flags;
  std::fegetexceptflag(&flags, FE_UNDERFLOW);
  std::fesetround(FE_DOWNWARD);
  const bool root_above = upper<A>(t) >= q;
  std::fesetround(mode);
  std::fesetexceptflag(&flags, FE_UNDERFLOW);
  if (round_up) return root_above ? std::nextafter(t, INFINITY) : t;
  return root_above ? t : std::nextafter(t, 0.0);
}
template <class Slow>
VEK_TARGET_FMA VEK_COLD double upper_inverse_directed_fma(double q, bool round_up) {
  return upper_inverse_directed<WithFma, Slow>(q, round_up);
}
template <class Slow>
VEK_COLD double upper_inverse_directed_soft(double q, bool round_up) {
  return upper_inverse_directed<WithoutFma, Slow>(q, round_up);
}

// Pinv(p) for every double p. Qinv(p) = -Pinv(p) calls it with kNegated
// set, which the NaN exit reads (a NaN then comes back as p + p gives it)
// and the directed modes: there t is rounded up where the caller's result
// is +t upward or -t downward (Pinv's sign is that of p - 1/2, Qinv's the
// opposite), down otherwise, so that each of Pinv and Qinv is rounded as the
// mode asks (and Qinv(p) = -Pinv(p) holds to nearest and toward zero only).
// (kNearest: the caller has found the mode to be round-to-nearest.)
template <class A, class Slow = InverseAccuratePhase, bool kNegated = false, bool kNearest = false>
VEK_INLINE double lower_inverse(double p) {
  // Quiet comparisons: a quiet NaN raises nothing.
  if (VEK_LIKELY(std::isgreater(p, 0.0) && std::isless(p, 1.0))) {
    // q = min(p, 1 - p) (1 - p is exact for p >= 1/2) and the sign without
    // a branch: on random p a branch on the side would mispredict half the
    // time. Pinv(1/2) = t(1/2) = +0.
    const double omp = 1.0 - p;
    const double q = p < omp ? p : omp;
    const uint64_t sign = static_cast<uint64_t>(p < 0.5) << 63;
    // t(1/2) = +0 exactly, in every mode (downward 1/2 - q would be -0) and
    // with no flag (the mode's test below raises inexact).
    if (VEK_UNLIKELY(p == 0.5)) return 0.0;
    if constexpr (!kNearest) {
      if (VEK_UNLIKELY(vek_rounding_is_directed())) {
        const bool negative = kNegated ? p > 0.5 : p < 0.5;  // the caller's result
        const int mode = std::fegetround();
        const bool up = negative ? mode == FE_DOWNWARD : mode == FE_UPWARD;
        if constexpr (std::is_same<A, WithFma>::value)
          return double_of(bits_of(upper_inverse_directed_fma<Slow>(q, up)) ^ sign);
        return double_of(bits_of(upper_inverse_directed_soft<Slow>(q, up)) ^ sign);
      }
    }
    return double_of(bits_of(upper_inverse<A, Slow>(q)) ^ sign);
  }
  if (p != p) return kNegated ? -(p + p) : p + p;
  if (p == 0.0) return -INFINITY;
  if (p == 1.0) return INFINITY;
  return invalid();
}

}  // namespace
}  // namespace vek_detail
