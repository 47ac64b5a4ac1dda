// SPDX-License-Identifier: MIT
// The normal upper log-tail logQ over arrays with AVX2 and FMA: the block
// function of the kernel "avx2" for logQ and logP (kernel_list.cpp; logP
// takes it at -u), four lanes for the two regions where log_upper<WithFma>
// (ugaussian_log_kernel.hpp) spends most of its time:
//   tail rows     4 + 1/64 < x < 40: -x^2/2 + log R(x), R from the tails'
//                 row and log_dd's table and polynomial;
//   negated tail  -37.5 <= x < -4 - 1/64: log(1 - q) = -q (1 + P(q)), q =
//                 Q(|x|) from exp_neg_half_square and the tails' row
//                 (upper_tail_scaled), tested as rounds_once tests a normal
//                 result (up to |x| = kNormalEnd).
//
// Each lane makes the operations of its region of log_upper<WithFma> in the
// same order, on the same table rows (four rows loaded whole and transposed
// into one vector per column): the polynomials (estrin, sum_dd), the
// exponential's and log_dd's integer steps (exact either way), the sums, the
// bound and the rounding test (rounds_alike). The vector instructions are
// the scalar ones four wide (vfmadd/vfmsub are fma(a, b, c) and
// fma(a, b, -c), each rounded once), so a lane's sums and bound are the
// scalar kernel's bits, and where its test passes the lane holds the scalar
// result. A lane whose test fails, every element of the other regions and
// the leftover elements of a list (fewer than four) take the scalar
// log_upper<WithFma>: the scalar result, by construction.
//
// A block goes to the scalar kernel in order up to its first input outside
// the direct table (all of it, for most blocks of typical data); the rest is
// sorted into the two regions' lists and one of the others.
//
// The vector code runs in round-to-nearest only; in the other modes the
// whole block takes the scalar kernel.
#include "cpu_features.hpp"

#if defined(VEK_HAVE_AVX2_KERNEL)

#include <immintrin.h>

#include <cfenv>

#include "../kernel_list.hpp"
#include "../tail_blocks.hpp"
#include "../ugaussian_log_kernel.hpp"

#define VEK_AVX2_INLINE inline __attribute__((always_inline)) VEK_TARGET_AVX2

namespace vek_detail {
namespace {

typedef __m256d V;
typedef __m256i I;

VEK_AVX2_INLINE V splat(double x) { return _mm256_set1_pd(x); }
VEK_AVX2_INLINE I splat64(uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
VEK_AVX2_INLINE V fma4(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
VEK_AVX2_INLINE V fms4(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }
VEK_AVX2_INLINE V abs4(V x) { return _mm256_andnot_pd(splat(-0.0), x); }

// Columns 4 c to 4 c + 3 of four rows, one row per lane:
// four loads and a 4 x 4 transpose. Loads of whole rows read each row's
// cache line once, where a gather per column would read it once per column
// (and gathers are slow on some cores).
VEK_AVX2_INLINE void columns(const double* const* rows, int c, V* col) {
  const V r0 = _mm256_loadu_pd(rows[0] + 4 * c), r1 = _mm256_loadu_pd(rows[1] + 4 * c);
  const V r2 = _mm256_loadu_pd(rows[2] + 4 * c), r3 = _mm256_loadu_pd(rows[3] + 4 * c);
  const V t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const V t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  col[4 * c] = _mm256_permute2f128_pd(t0, t2, 0x20);
  col[4 * c + 1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  col[4 * c + 2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  col[4 * c + 3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The rows of a table of rows of `width` doubles at the four lanes' indices.
template <int kWidth>
VEK_AVX2_INLINE void rows_at(const double (*table)[kWidth], I index, const double** rows) {
  alignas(32) uint64_t i[4];
  _mm256_store_si256(reinterpret_cast<I*>(i), index);
  for (int k = 0; k < 4; ++k) rows[k] = table[i[k]];
}

// estrin<WithFma, N> on coefficients a (the same in every lane) or on
// per-lane coefficients c.
template <int N>
VEK_AVX2_INLINE V estrin4(const V* c, V x) {
  if constexpr (N == 1) {
    return c[0];
  } else if constexpr (N == 2) {
    return fma4(c[1], x, c[0]);
  } else {
    constexpr int H = estrin_split(N);
    V xh = x * x;
    if constexpr (H >= 4) xh = xh * xh;
    if constexpr (H >= 8) xh = xh * xh;
    return fma4(estrin4<N - H>(c + H, x), xh, estrin4<H>(c, x));
  }
}

// TwoSum, four lanes.
VEK_AVX2_INLINE void two_sum4(V a, V b, V& s, V& e) {
  s = a + b;
  const V bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// log_dd<WithFma>(xh, xl), four lanes (xh normal and positive in each).
VEK_AVX2_INLINE void log_dd4(V xh, V xl, V& hi, V& lo) {
  static_assert(kLogBits == 7 && sizeof kLog[0] == 4 * sizeof(double), "kLog: 128 rows of 4");
  const I ix = _mm256_castpd_si256(xh);
  const I tmp = _mm256_sub_epi64(ix, splat64(kLogOffsetBits));
  // k = tmp >> 52, arithmetic: the top 12 bits, sign-extended.
  const I k = _mm256_sub_epi64(_mm256_xor_si256(_mm256_srli_epi64(tmp, 52), splat64(0x800)),
                               splat64(0x800));
  const I row = _mm256_and_si256(_mm256_srli_epi64(tmp, 52 - kLogBits), splat64(127));
  const V z = _mm256_castsi256_pd(
      _mm256_sub_epi64(ix, _mm256_and_si256(tmp, splat64(uint64_t{0xfff} << 52))));
  const double* rows[4];
  rows_at<4>(kLog, row, rows);
  V c[4];
  columns(rows, 0, c);
  const V invc = c[0];
  const V p = z * invc;
  const V pe = fms4(z, invc, p);
  const V r0 = p - splat(1.0);
  // 2^-k, as pow2(-k) forms it; k as a double, exactly (|k| < 2^11).
  const V scale = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_sub_epi64(splat64(1023), k), 52));
  const V kd =
      _mm256_castsi256_pd(_mm256_add_epi64(k, splat64(bits_of(0x1.8p52)))) - splat(0x1.8p52);
  const V r1 = fma4(xl * scale, invc, pe);
  V rh, rl;
  two_sum4(r0, r1, rh, rl);
  const V p2 = rh * rh;
  const V p2e = fms4(rh, rh, p2);
  const V half = splat(0.5);
  const V u1h = rh - half * p2;
  const V u1l = (rh - u1h) - half * p2;
  const V corr = fma4(rl, p2 - rh, rl) - half * p2e;
  V taylor[7];
  for (int i = 0; i < 7; ++i) taylor[i] = splat(kLogTaylor[i]);
  const V t3 = (p2 * rh) * estrin4<7>(taylor, rh);
  const V t0 = kd * splat(kLn2Hi);
  const V th = t0 + c[1];
  const V tl = (t0 - th) + c[1];
  V s, se;
  two_sum4(th, u1h, s, se);
  const V l = ((se + (tl + fma4(kd, splat(kLn2Lo), c[2]))) + (u1l + corr)) + t3;
  hi = s + l;
  lo = l - (hi - s);
}

// The tail table's row of t (kTail[tail_row(t)]) in four lanes, 4 <= t < 40:
// d = t - c, R(t) = rh + rl (sum_dd<WithFma>, unnormalised), and the row's
// bound eps0 + eps2 d^2 as log_upper and upper_tail_scaled form it.
VEK_AVX2_INLINE void tail_row4(V t, V& d, V& rh, V& rl, V& eps) {
  static_assert(kTailRowWidth == 16 && kTailColEps2 == kTailColEps0 + 1, "rows of 16 doubles");
  constexpr int kShift = 52 - kTailPerBinadeLog2;
  const I j = _mm256_sub_epi64(_mm256_srli_epi64(_mm256_castpd_si256(t), kShift),
                               splat64(bits_of(kTailFrom) >> kShift));
  const double* rows[4];
  rows_at<kTailRowWidth>(kTail, j, rows);
  V col[kTailRowWidth];
  for (int c = 0; c < kTailRowWidth / 4; ++c) columns(rows, c, col);
  d = t - col[kTailColCentre];
  const V* rest = col + kTailColRest;
  const V a0h = col[kTailColLead], a0l = col[kTailColLead + 1];
  const V a1h = col[kTailColLead + 2], a1l = col[kTailColLead + 3];
  const V rv = estrin4<kTailDegree - 1>(rest, d);
  const V p1 = a1h * d;
  const V p1e = fms4(a1h, d, p1);
  rh = a0h + p1;
  const V s1e = (a0h - rh) + p1;
  rl = fma4(d * d, rv, (p1e + fma4(a1l, d, a0l)) + s1e);
  eps = fma4(col[kTailColEps2], d * d, col[kTailColEps0]);
}

// 2^e for -1022 <= e <= 1023 in the low 32 bits of each lane (pow2).
VEK_AVX2_INLINE V pow2_4(I e) {
  return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi32(e, splat64(1023)), 52));
}

// The lanes' results where rounds_alike(hi, lo, err) passes, in r; the
// lanes that failed as a bit mask.
VEK_AVX2_INLINE int rounds_alike4(V hi, V lo, V err, V& r) {
  const V lower = hi + (lo - err);
  r = hi + (lo + err);
  return 15 ^ _mm256_movemask_pd(_mm256_cmp_pd(r, lower, _CMP_LE_OQ));
}

// logQ(t) for four t in the tail rows' region (log_upper's -t^2/2 + log R(t)).
VEK_AVX2_INLINE int tail4(V t, V& r) {
  V d, r0, r1, eps;
  tail_row4(t, d, r0, r1, eps);
  const V rh = r0 + r1;
  const V rl = r1 - (rh - r0);
  V lh, ll;
  log_dd4(rh, rl, lh, ll);
  const V h = t * t;
  const V hl = fms4(t, t, h);
  const V mh = splat(-0.5) * h;
  const V s = mh + lh;
  const V se = (mh - s) + lh;
  const V lo = se + (ll - splat(0.5) * hl);
  const V err = fma4(abs4(lh), splat(kLogRel), fma4(abs4(s), splat(0x1p-100), eps));
  return rounds_alike4(s, lo, err, r);
}

// logQ(-t) = log(1 - Q(t)) for four t, 4 + 1/64 < t <= 37.5 (log_upper's
// negated tail, where rounds_once tests the unnormalised sum): Q(t) =
// 2^m (hi + lo) from exp_neg_half_square and the tail row
// (upper_tail_scaled<WithFma>), then -q (1 + P(q)).
VEK_AVX2_INLINE int negated4(V t, V& r) {
  static_assert(kExp2Log2 == 7 && sizeof kExp2[0] == 4 * sizeof(double), "kExp2: 128 rows of 4");
  // exp_neg_half_square<WithFma>: the integers k and m sit in the low 32
  // bits of each lane (the shifted sum's low word).
  const V h = t * t;
  const V hl = fms4(t, t, h);
  const V shifted = fma4(h, splat(-0.5 * kInvLn2N), splat(kExpShift));
  const V kd = shifted - splat(kExpShift);
  const I k = _mm256_castpd_si256(shifted);
  const V w0 = fma4(kd, splat(2 * kLn2NHi), h);
  const V w1 = fma4(kd, splat(2 * kLn2NLo), hl);
  const V w = w0 + w1;
  const V wl = w1 - (w - w0);
  V taylor[5];
  for (int i = 0; i < 5; ++i) taylor[i] = splat(kExpTaylor[i]);
  const V z = fma4(w * w, estrin4<5>(taylor, w), wl);
  const I row = _mm256_and_si256(k, splat64(127));
  const double* rows[4];
  rows_at<4>(kExp2, row, rows);
  V T[4];
  columns(rows, 0, T);
  const V T0 = T[0], T1 = T[1], T2 = T[2], T3 = T[3];
  const I m = _mm256_srai_epi32(k, kExp2Log2);
  const V p = T2 * w;
  const V pe = fms4(T2, w, p);
  const V eh = T0 + p;
  const V e1 = (T0 - eh) + p;
  const V el = fma4(T2, z, fma4(T3, w, T1) + (e1 + pe));
  // upper_tail_scaled<WithFma>
  V d, rh, rl, eps0;
  tail_row4(t, d, rh, rl, eps0);
  const V hi = eh * rh;
  const V lo = fms4(eh, rh, hi) + fma4(eh, rl, el * (rh + rl));
  // q = Q(t) = (hi + lo) 2^(m/2) 2^(m - m/2), m/2 rounded toward zero.
  const I m2 = _mm256_srai_epi32(_mm256_add_epi32(m, _mm256_srli_epi32(m, 31)), 1);
  const V q = ((hi + lo) * pow2_4(m2)) * pow2_4(_mm256_sub_epi32(m, m2));
  const V P =
      q * fma4(q,
               fma4(q,
                    fma4(q, fma4(q, splat(0x1.5555555555555p-3), splat(0x1.999999999999ap-3)),
                         splat(0x1p-2)),
                    splat(0x1.5555555555555p-2)),
               splat(0.5));
  const V lo2 = fma4(hi, P, fma4(lo, P, lo));
  const V eps = fma4(eps0, splat(1.0 + 0x1p-14), splat(0x1p-66));
  // rounds_once, normal_upper: rounds_alike(hi, lo2, eps hi), then 2^m.
  V rr;
  const int failed = rounds_alike4(hi, lo2, eps * hi, rr);
  r = _mm256_xor_pd(rr * pow2_4(m), splat(-0.0));  // -r
  return failed;
}

// log_upper<WithFma> told that the mode is round-to-nearest, as the block
// below has found it.
VEK_AVX2_INLINE double nearest_log_upper(double x) {
  return log_upper<WithFma, LogAccuratePhase, false, true>(x);
}

// Where log_upper takes x, for the lists of a block: 1 the tail rows (outside
// the direct table, 0 <= x < 40), 2 the negated tail with a normal Q(|x|)
// (outside the direct table, -37.5 <= x < 0), 0 the rest. The tests on the
// bits leave out NaN.
VEK_INLINE unsigned list_of(double x) {
  const uint64_t i = bits_of(x + kDirectShift) - bits_of(kDirectShift) + kLogDirectHalf;
  const uint64_t b = bits_of(x);
  const unsigned outside = i > 2 * kLogDirectHalf;
  return outside *
         ((b < bits_of(kLogAsymStart)) + 2u * (b > bits_of(-0.0) && b <= bits_of(-kNormalEnd)));
}

}  // namespace
}  // namespace vek_detail

extern "C" VEK_TARGET_AVX2 void vek_detail_ugaussian_logQ_block_avx2(const double* u, size_t m,
                                                                     char* out, ptrdiff_t sout) {
  using namespace vek_detail;
  if (VEK_UNLIKELY(std::fegetround() != FE_TONEAREST)) {
    for (size_t i = 0; i < m; ++i) store_at(out, sout, i, log_upper<WithFma>(u[i]));
    return;
  }
  // Typical data lie in the direct table almost always: the scalar kernel
  // takes the block in order up to the first input outside it (most blocks:
  // all of it), the lists below the rest. The test is log_upper's own, which
  // the compiler then need not repeat.
  size_t first = 0;
  for (; first < m; ++first) {
    const double x = u[first];
    if (VEK_UNLIKELY(bits_of(x + kDirectShift) - bits_of(kDirectShift) + kLogDirectHalf >
                     2 * kLogDirectHalf))
      break;
    store_at(out, sout, first, nearest_log_upper(x));
  }
  if (first == m) return;
  // One list per kind (list_of), each in increasing order of place, made
  // without a branch; the rest then takes the scalar kernel, the tail rows
  // and the negated tail four lanes at a time.
  alignas(32) double list[3][kBlock];
  uint16_t at[3][kBlock];
  size_t n[3] = {0, 0, 0};
  for (size_t i = first; i < m; ++i) {
    const double x = u[i];
    const unsigned l = list_of(x);
    for (unsigned r = 0; r < 3; ++r) {
      list[r][n[r]] = x;
      at[r][n[r]] = static_cast<uint16_t>(i);
      n[r] += r == l;
    }
  }
  for (size_t k = 0; k < n[0]; ++k) store_at(out, sout, at[0][k], nearest_log_upper(list[0][k]));
  for (unsigned l = 1; l < 3; ++l) {
    size_t k = 0;
    for (; k + 4 <= n[l]; k += 4) {
      const V x = _mm256_load_pd(list[l] + k);
      V r;
      const int failed = l == 1 ? tail4(x, r) : negated4(_mm256_xor_pd(x, splat(-0.0)), r);
      alignas(32) double rr[4];
      _mm256_store_pd(rr, r);
      for (int j = 0; j < 4; ++j)
        store_at(out, sout, at[l][k + j],
                 (failed >> j) & 1 ? nearest_log_upper(list[l][k + j]) : rr[j]);
    }
    for (; k < n[l]; ++k) store_at(out, sout, at[l][k], nearest_log_upper(list[l][k]));
  }
}

#endif
