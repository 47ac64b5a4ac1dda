// SPDX-License-Identifier: MIT
// The normal upper tail over arrays with AVX2 and FMA, four lanes: the
// block function of the kernel "avx2" (kernel_list.cpp), for the direct
// region, the tail and the lower far tail of tail_blocks.hpp; and the block
// of the quantiles Pinv and Qinv (below).
//
// Each lane makes the operations of upper<WithFma> (ugaussian_kernel.hpp) in
// the same order, on the same table rows: the direct region's polynomial
// and its first rounding test (the row's largest bound), the tail's
// exponential, polynomial, product and first rounding test (rounds_once:
// for x >= 0 on the unnormalised hi + lo, for x < 0 on 1 - 2^m (hi + lo)). The vector
// instructions are the scalar ones four wide (vfmadd/vfmsub are fma(a, b, c)
// and fma(a, b, -c), each rounded once), so a lane's hi, lo and bound are the
// scalar kernel's bits, and where its rounding test passes the lane holds
// the scalar result. A lane whose first test fails goes to the scalar upper<WithFma>, which tests
// again with the bound at its d and, if need be, runs the accurate phase: the scalar result, by
// construction. Leftover lanes of a list (fewer than four) take the scalar
// kernel too.
//
// Table rows are read four at a time, one row per lane, and transposed into
// one vector per column (4 loads and 8 shuffles per 4 columns), where a
// gather per column would read each row's cache line once per column. Lanes of a list are all in
// one region (tail_blocks.hpp sorts mixed blocks), so there are no masks beyond the rounding test.
//
// The quantiles' block (inverse_part) is the AVX-512 block of avx512_tails.cpp
// four wide, in the same three passes:
//   pass one    selects the common lanes, q = min(p, 1 - p) in [2^-6,
//               1/2 - 2^-7) (the central and binade rows of upper_inverse,
//               ugaussian_inv_kernel.hpp), and their rows and x, for the
//               whole block;
//   pass two    evaluates those rows four lanes at a time and lists the
//               other lanes and those whose rounding test fails;
//   pass three  sorts the list by p's bits into the series lanes (1/2 -
//               2^-7 <= p <= 1/2 + 2^-7), the log rows' lanes (0 < q < 2^-6)
//               and the rest (quantile_blocks.hpp); the first two run four
//               wide, the rest (p outside (0, 1), NaN) and every lane whose
//               rounding test fails take the scalar lower_inverse<WithFma>.
// Each lane makes the operations of lower_inverse<WithFma> in its order, on
// the same table rows (read in column pairs and transposed), so a lane that
// passes its rounding test holds the scalar result's bits. The integer steps
// where AVX2 has no instruction are formed exactly another way: the central
// row's index by truncation in double and the bits of 2^52 + i, the exponent
// of q as a double likewise. Lanes not common compute p = 1/4 + 2^-9 in pass
// one (every operation exact), and a group with no common lane computes
// nothing more, so that only the scalar kernel raises their flags; the
// padded groups of pass three repeat a lane of their list. The results go to
// a buffer and are stored last, so the block may run in place.
//
// The vector code runs in round-to-nearest only; tail_blocks.hpp takes the
// scalar kernel in the other modes (kVector), and the quantiles' block
// likewise.
#include "cpu_features.hpp"

#if defined(VEK_HAVE_AVX2_KERNEL)

#include <immintrin.h>

#include <cstring>

#include "../kernel_list.hpp"
#include "../quantile_blocks.hpp"
#include "../tail_blocks.hpp"

#define VEK_AVX2_INLINE inline __attribute__((always_inline)) VEK_TARGET_AVX2

namespace vek_detail {
namespace {

typedef __m256d V;

// WithFma, four lanes.
struct VFma {
  static VEK_AVX2_INLINE V mul_add(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
  static VEK_AVX2_INLINE V mul_error(V a, V b, V p) { return _mm256_fmsub_pd(a, b, p); }
};

VEK_AVX2_INLINE V splat(double x) { return _mm256_set1_pd(x); }

// estrin<WithFma, N> with one vector per coefficient.
template <int N>
VEK_AVX2_INLINE V estrin4(const V* a, V x) {
  if constexpr (N == 1) {
    return a[0];
  } else if constexpr (N == 2) {
    return VFma::mul_add(a[1], x, a[0]);
  } else {
    constexpr int H = N > 8 ? 8 : N > 4 ? 4 : 2;
    V xh = x * x;
    if constexpr (H >= 4) xh = xh * xh;
    if constexpr (H >= 8) xh = xh * xh;
    return VFma::mul_add(estrin4<N - H>(a + H, x), xh, estrin4<H>(a, x));
  }
}

// sum_dd<WithFma>, lead = a0 (hi, lo), a1 (hi, lo).
VEK_AVX2_INLINE void sum_dd4(const V* lead, V d, V rest, V& hi, V& lo) {
  const V a0h = lead[0], a0l = lead[1], a1h = lead[2], a1l = lead[3];
  const V p1 = a1h * d;
  const V p1e = VFma::mul_error(a1h, d, p1);
  hi = a0h + p1;
  const V s1e = (a0h - hi) + p1;
  lo = VFma::mul_add(d * d, rest, (p1e + VFma::mul_add(a1l, d, a0l)) + s1e);
}

// col[c] = {r0[c], r1[c], r2[c], r3[c]} and the same for c + 1 (c even),
// from four rows of 16-byte aligned doubles: two 128-bit loads per row pair
// and two unpacks.
// Rows are read in aligned pairs of columns.
static_assert(kDirectRowWidth % 2 == 0 && kTailRowWidth % 2 == 0, "rows of whole column pairs");

VEK_AVX2_INLINE void column_pair(const double* const* rows, int c, V* col) {
  const V x02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(rows[0] + c)),
                                     _mm_load_pd(rows[2] + c), 1);
  const V x13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(rows[1] + c)),
                                     _mm_load_pd(rows[3] + c), 1);
  col[c] = _mm256_unpacklo_pd(x02, x13);
  col[c + 1] = _mm256_unpackhi_pd(x02, x13);
}

// col[c, c + 4) from four rows at a 32-byte aligned column c: one load of
// four doubles per row and a 4 x 4 transpose (four unpacks, four lane
// permutations), half the loads of two column_pairs.
VEK_AVX2_INLINE void column_quad(const double* const* rows, int c, V* col) {
  const V r0 = _mm256_load_pd(rows[0] + c), r1 = _mm256_load_pd(rows[1] + c);
  const V r2 = _mm256_load_pd(rows[2] + c), r3 = _mm256_load_pd(rows[3] + c);
  const V t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const V t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  col[c] = _mm256_permute2f128_pd(t0, t2, 0x20);
  col[c + 1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  col[c + 2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  col[c + 3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The columns the two regions read, in quads (column_quad) from column 0
// and one pair (column_pair) for the bound; the tables' rows are 64-byte
// aligned, so a quad at a multiple of four columns is 32-byte aligned.
static_assert(kDirectRowWidth % 4 == 0 && kTailRowWidth % 4 == 0 &&
                  sizeof kExp2[0] == 4 * sizeof(double),
              "rows of whole column quads");
static_assert(kDirectColLead == 0 && kDirectColRest % 2 == 0 && kTailColCentre == 0 &&
                  kTailColLead == 1 && kTailColRest % 2 == 1,
              "the pairs below start at even columns and cover these");
static_assert(kDirectRowWidth % 2 == 0 && kTailRowWidth % 2 == 0 && kExp2Log2 <= 8,
              "whole pairs within a row");

// tiny_lifted (ugaussian_kernel.hpp) of four lanes, by the bits.
VEK_AVX2_INLINE V tiny_lifted4(V x) {
  const __m256i mag = _mm256_and_si256(_mm256_castpd_si256(x),
                                       _mm256_set1_epi64x(static_cast<long long>(~kSignBit)));
  const __m256i tiny = _mm256_and_si256(
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(bits_of(kTinyLift))), mag),
      _mm256_cmpgt_epi64(mag, _mm256_setzero_si256()));
  const V lifted = _mm256_or_pd(_mm256_and_pd(x, splat(-0.0)), splat(kTinyLift));
  return _mm256_blendv_pd(x, lifted, _mm256_castsi256_pd(tiny));
}

// Lanes of upper<WithFma> that passed the first rounding test: r[k] for
// k < 4 from x[k], all in the direct region. Returns the lanes that failed
// as a bit mask.
VEK_AVX2_INLINE int direct4(const double* xp, double* rp) {
  // (the grid point from x as it is; d from x lifted, which has the same one)
  const V x0 = _mm256_loadu_pd(xp);
  const V x = tiny_lifted4(x0);
  const V y = x0 + splat(kDirectShift);
  const __m256i row = _mm256_sub_epi64(
      _mm256_castpd_si256(y),
      _mm256_set1_epi64x(static_cast<long long>(bits_of(kDirectShift) - kDirectHalf)));
  alignas(32) uint64_t i[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(i), row);
  const V c = y - splat(kDirectShift);
  const V d = x - c;
  const V d2 = d * d;
  const double* const rows[4] = {kDirect[i[0]], kDirect[i[1]], kDirect[i[2]], kDirect[i[3]]};
  V col[kDirectRowWidth];
  for (int c = kDirectColLead; c < kDirectColRest + kDirectDegree - 1; c += 4)
    column_quad(rows, c, col);
  column_pair(rows, kDirectColBmax - kDirectColBmax % 2, col);
  const V rest = estrin4<kDirectDegree - 1>(col + kDirectColRest, d);
  V hi, lo;
  sum_dd4(col + kDirectColLead, d, rest, hi, lo);
  const V err = col[kDirectColBmax];
  const V lower = hi + (lo - err);
  const V r = hi + (lo + err);
  // The scalar kernel's range check on d (fails in directed modes only) and
  // its first rounding test; unordered compares fail.
  const V ok = _mm256_and_pd(_mm256_cmp_pd(r, lower, _CMP_LE_OQ),
                             _mm256_cmp_pd(d2, splat(kHalfStep2), _CMP_LE_OQ));
  _mm256_storeu_pd(rp, r);
  return _mm256_movemask_pd(ok) ^ 0xf;
}

// The same for the tail region, 0 <= x < kZeroFrom beyond the direct
// region (beyond kNormalEnd in beyond_normal4), or with Lower for the lower
// far tail,
// -kOneFrom < x < 0 (the result 1 - Q(t) formed in double-double), t = |x|.
// First exp(-t^2/2) = 2^m (eh + el) as in upper_tail_scaled, with
// biased = m + 1023, the exponent field of 2^m:
VEK_AVX2_INLINE void tail_exp4(V t, V& eh, V& el, __m256i& biased) {
  // exp_neg_half_square<WithFma>
  const V h = t * t;
  const V hl = VFma::mul_error(t, t, h);
  const V shifted = VFma::mul_add(h, splat(-0.5 * kInvLn2N), splat(kExpShift));
  const V kd = shifted - splat(kExpShift);
  // k = bits(shifted) - bits(kExpShift), the scalar kernel's low word
  // (shifted stays in kExpShift's binade); m = floor(k / 128) by a logical
  // shift of k + kBias, kBias a multiple of 2^kExp2Log2 above -k.
  const __m256i k = _mm256_sub_epi64(
      _mm256_castpd_si256(shifted), _mm256_set1_epi64x(static_cast<long long>(bits_of(kExpShift))));
  constexpr long long kBias = 1ll << 30;
  biased =
      _mm256_sub_epi64(_mm256_srli_epi64(_mm256_add_epi64(k, _mm256_set1_epi64x(kBias)), kExp2Log2),
                       _mm256_set1_epi64x((kBias >> kExp2Log2) - 1023));
  alignas(32) uint64_t kk[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(kk), k);
  const V w0 = VFma::mul_add(kd, splat(2 * kLn2NHi), h);
  const V w1 = VFma::mul_add(kd, splat(2 * kLn2NLo), hl);
  const V w = w0 + w1;
  const V wl = w1 - (w - w0);
  const V taylor[5] = {splat(kExpTaylor[0]), splat(kExpTaylor[1]), splat(kExpTaylor[2]),
                       splat(kExpTaylor[3]), splat(kExpTaylor[4])};
  const V z = VFma::mul_add(w * w, estrin4<5>(taylor, w), wl);
  constexpr uint64_t kRowMask = (1u << kExp2Log2) - 1;
  const double* const exp_rows[4] = {kExp2[kk[0] & kRowMask], kExp2[kk[1] & kRowMask],
                                     kExp2[kk[2] & kRowMask], kExp2[kk[3] & kRowMask]};
  V T[4];
  column_quad(exp_rows, 0, T);
  const V p = T[2] * w;
  const V pe = VFma::mul_error(T[2], w, p);
  eh = T[0] + p;
  const V e1 = (T[0] - eh) + p;
  el = VFma::mul_add(T[2], z, VFma::mul_add(T[3], w, T[1]) + (e1 + pe));
}

// The lanes of tail4 beyond kNormalEnd (kNormalEnd < x < kZeroFrom, marked
// in beyond), where rounds_once normalises hi0 + lo0 first: a normal result
// where hi > 2^(-1022 - m), else a subnormal one (or 2^-1022) decided on the
// 2^-1074 grid, with underflow raised as the scalar kernel raises it. The
// other lanes keep the normal path's r0 (unscaled) and ok; they take the
// subnormal branch's steps with m = -1000 in place of theirs, whose every
// step stays normal (big = 2^-22) and raises no flag.
VEK_TARGET_AVX2 __attribute__((noinline)) int beyond_normal4(V beyond, V r0, V scale, V ok_normal,
                                                             V hi0, V lo0, V eps, __m256i biased,
                                                             double* rp) {
  // (the scaling of the normal path, with 1 in the lanes beyond, where
  // pow2(m) has no bits)
  const V r_normal = r0 * _mm256_blendv_pd(scale, splat(1.0), beyond);
  const V hi = hi0 + lo0;
  const V lo = lo0 - (hi - hi0);
  const V err = eps * hi;
  // past kNormalEnd with a normal result (then m > -1020)
  const V lower1 = hi + (lo - err);
  const V r1 = hi + (lo + err);
  const V ok1 = _mm256_cmp_pd(r1, lower1, _CMP_LE_OQ);
  // subnormal: biased = m + 1023 <= 1 there, or 23 (m = -1000) in other lanes
  const __m256i b = _mm256_castpd_si256(_mm256_blendv_pd(
      _mm256_castsi256_pd(_mm256_set1_epi64x(23)), _mm256_castsi256_pd(biased), beyond));
  // big = pow2(-1022 - m)
  const V big =
      _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(1024), b), 52));
  const V normal = _mm256_cmp_pd(hi, big, _CMP_GT_OQ);
  // (scaled by 1 where the result is subnormal: a product with a subnormal
  // result is slow, and this one is not used there)
  const V scaled1 =
      r1 * _mm256_blendv_pd(splat(1.0), _mm256_castsi256_pd(_mm256_slli_epi64(biased, 52)), normal);
  const V s = big + hi;
  const V e = (big - s) + hi;
  const V rest = e + lo;
  const V e2 = err + splat(0x1p-103) * big;
  const V lower2 = s + (rest - e2);
  const V r2 = s + (rest + e2);
  // The scalar kernel's (|r - big| 2^(m/2)) 2^(m - m/2) is (r - big) 2^m,
  // exact: for big <= r2 <= 2 big, whose spacing is 2^-52 big, it is the
  // double whose bits are bits(r2) - bits(big) (a multiple of 2^-1074 up to
  // 2^-1022), formed here without a product, which would be slow with a
  // subnormal result. A lane beyond those ends counts as failed.
  const V ok2 = _mm256_and_pd(
      _mm256_cmp_pd(r2, lower2, _CMP_LE_OQ),
      _mm256_and_pd(_mm256_cmp_pd(r2, big, _CMP_GE_OQ), _mm256_cmp_pd(r2, big + big, _CMP_LE_OQ)));
  const V scaled2 =
      _mm256_castsi256_pd(_mm256_sub_epi64(_mm256_castpd_si256(r2), _mm256_castpd_si256(big)));
  const V r = _mm256_blendv_pd(r_normal, _mm256_blendv_pd(scaled2, scaled1, normal), beyond);
  const V ok = _mm256_blendv_pd(ok_normal, _mm256_blendv_pd(ok2, ok1, normal), beyond);
  if (!_mm256_testz_pd(beyond, _mm256_andnot_pd(normal, beyond))) vek_detail_set_underflow_flags();
  _mm256_storeu_pd(rp, r);
  return _mm256_movemask_pd(ok) ^ 0xf;
}

template <bool Lower>
VEK_AVX2_INLINE int tail4(const double* xp, double* rp) {
  const V t = _mm256_andnot_pd(splat(-0.0), _mm256_loadu_pd(xp));
  V eh, el;
  __m256i biased;
  tail_exp4(t, eh, el, biased);
  const V scale = _mm256_castsi256_pd(_mm256_slli_epi64(biased, 52));  // pow2(m), m >= -1022
  // then the rest of upper_tail_scaled<WithFma>
  // tail_row of each lane, four wide
  constexpr int kRowShift = 52 - kTailPerBinadeLog2;
  const __m256i tail_rows =
      _mm256_sub_epi64(_mm256_srli_epi64(_mm256_castpd_si256(t), kRowShift),
                       _mm256_set1_epi64x(static_cast<long long>(bits_of(kTailFrom) >> kRowShift)));
  alignas(32) uint64_t j[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(j), tail_rows);
  const double* const rows[4] = {kTail[j[0]], kTail[j[1]], kTail[j[2]], kTail[j[3]]};
  V col[kTailRowWidth];
  for (int c = kTailColCentre; c < kTailColRest + kTailDegree - 1; c += 4)
    column_quad(rows, c, col);
  column_pair(rows, kTailColEpsMax - kTailColEpsMax % 2, col);
  const V d = t - col[kTailColCentre];
  V rh, rl;
  sum_dd4(col + kTailColLead, d, estrin4<kTailDegree - 1>(col + kTailColRest, d), rh, rl);
  const V hi = eh * rh;
  const V lo = VFma::mul_error(eh, rh, hi) + VFma::mul_add(eh, rl, el * (rh + rl));
  // rounds_once with the row's largest bound
  const V eps = col[kTailColEpsMax];
  if constexpr (!Lower) {
    // normal_upper: the unnormalised hi + lo, then the exact scaling
    const V err = eps * hi;
    const V lower = hi + (lo - err);
    const V r = hi + (lo + err);
    const V ok = _mm256_cmp_pd(r, lower, _CMP_LE_OQ);
    const V beyond = _mm256_cmp_pd(t, splat(kNormalEnd), _CMP_GT_OQ);
    if (VEK_UNLIKELY(!_mm256_testz_pd(beyond, beyond)))
      return beyond_normal4(beyond, r, scale, ok, hi, lo, eps, biased, rp);
    _mm256_storeu_pd(rp, r * scale);
    return _mm256_movemask_pd(ok) ^ 0xf;
  } else {
    // x < 0: normalised, scaled, and subtracted from 1 in double-double
    const V hn = hi + lo;
    const V ln = lo - (hn - hi);
    const V err = eps * hn;
    const V qh = hn * scale, ql = ln * scale, e2 = err * scale + splat(0x1p-104);
    const V s = splat(1.0) - qh;
    const V e = (splat(1.0) - s) - qh;
    const V rest = e - ql;
    const V lower = s + (rest - e2);
    const V r = s + (rest + e2);
    const V ok = _mm256_cmp_pd(r, lower, _CMP_LE_OQ);
    _mm256_storeu_pd(rp, r);
    return _mm256_movemask_pd(ok) ^ 0xf;
  }
}

// For each mask of four lanes: the 32-bit lanes that move the selected
// doubles to the front (permutevar8x32), and the selected lanes' offsets.
struct CompressTables {
  alignas(32) int32_t lanes[16][8];
  alignas(8) uint16_t places[16][4];
};
constexpr CompressTables make_compress_tables() {
  CompressTables t{};
  for (int mask = 0; mask < 16; ++mask) {
    int k = 0;
    for (int lane = 0; lane < 4; ++lane) {
      if (mask & (1 << lane)) {
        t.lanes[mask][2 * k] = 2 * lane;
        t.lanes[mask][2 * k + 1] = 2 * lane + 1;
        t.places[mask][k] = static_cast<uint16_t>(lane);
        ++k;
      }
    }
  }
  return t;
}
constexpr CompressTables kCompress = make_compress_tables();

// The kernel of tail_blocks.hpp. Its members carry the target attribute
// without forced inlining, since upper_block, which calls them, has none of
// its own (the compiler inlines them where that pays).
struct Avx2Tails {
  static constexpr bool kVector = true;
  static VEK_TARGET_AVX2 double scalar(double x) { return upper<WithFma>(x); }

  // all_direct_of, eight inputs per step: a row index outside
  // [0, 2 kDirectHalf] is, as a signed value, below 0 or above 2 kDirectHalf.
  static VEK_TARGET_AVX2 bool all_direct(const double* u, size_t m) {
    const __m256i base =
        _mm256_set1_epi64x(static_cast<long long>(bits_of(kDirectShift) - kDirectHalf));
    const __m256i zero = _mm256_setzero_si256(), above = _mm256_set1_epi64x(2 * kDirectHalf);
    size_t i = 0;
    for (; i + 8 <= m; i += 8) {
      const __m256i a =
          _mm256_sub_epi64(_mm256_castpd_si256(_mm256_loadu_pd(u + i) + splat(kDirectShift)), base);
      const __m256i b = _mm256_sub_epi64(
          _mm256_castpd_si256(_mm256_loadu_pd(u + i + 4) + splat(kDirectShift)), base);
      const __m256i outside = _mm256_or_si256(
          _mm256_or_si256(_mm256_cmpgt_epi64(zero, a), _mm256_cmpgt_epi64(a, above)),
          _mm256_or_si256(_mm256_cmpgt_epi64(zero, b), _mm256_cmpgt_epi64(b, above)));
      if (!_mm256_testz_si256(outside, outside)) return false;
    }
    return all_direct_of(u + i, m - i);
  }

  // sort_by_region, four lanes at a time, and each lane appended to its
  // region's list by a compress (a permutation from kCompress by the
  // region's lane mask, one store of four values and one of four places,
  // the count advanced by the mask's population). The one region keeps its
  // places only, or, where out is contiguous and aligned, gets its 1.0 at
  // once.
  //
  // The regions come from four compares of |x|'s bits and the sign bits, as
  // lane masks in general registers. In round-to-nearest (the only mode of
  // this code) the direct region's range check of upper<WithFma> holds
  // exactly for |x| <= kDirectEnd (tail_blocks.hpp); the tail list takes every
  // 0 <= x < kZeroFrom beyond it (tail4 decides the results past
  // kNormalEnd), and the other tests are |x| against kOneFrom and infinity
  // (beyond which lie the NaNs) with the sign; integer compares raise no
  // flag on a NaN.
  static VEK_TARGET_AVX2 void sort(const double* u, size_t m, Sorted& s, char* out,
                                   ptrdiff_t sout) {
    const __m256i abs_mask = _mm256_set1_epi64x(0x7fffffffffffffffLL);
    const __m256i direct_end = _mm256_set1_epi64x(static_cast<long long>(bits_of(kDirectEnd)));
    const __m256i zero_below = _mm256_set1_epi64x(static_cast<long long>(bits_of(kZeroFrom) - 1));
    const __m256i one_below = _mm256_set1_epi64x(static_cast<long long>(bits_of(kOneFrom) - 1));
    const __m256i inf = _mm256_set1_epi64x(static_cast<long long>(bits_of(INFINITY)));
    const bool ones_out = sout == static_cast<ptrdiff_t>(sizeof(double)) &&
                          reinterpret_cast<uintptr_t>(out) % alignof(double) == 0;
    double* const o = reinterpret_cast<double*>(out);
    size_t n[kRegions] = {0, 0, 0, 0, 0};
    const auto append = [&](unsigned r, unsigned mask, V x, size_t i) VEK_TARGET_AVX2 {
      const __m256 packed = _mm256_permutevar8x32_ps(
          _mm256_castpd_ps(x),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(kCompress.lanes[mask])));
      _mm256_storeu_pd(s.u[r] + n[r], _mm256_castps_pd(packed));
      const __m128i places =
          _mm_add_epi16(_mm_set1_epi16(static_cast<short>(i)),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompress.places[mask])));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(s.at[r] + n[r]), places);
      n[r] += static_cast<size_t>(__builtin_popcount(mask));
    };
    const auto lanes_of = [](__m256i mask) VEK_TARGET_AVX2 {
      return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(mask)));
    };
    size_t i = 0;
    for (; i + 4 <= m; i += 4) {
      const V x = _mm256_loadu_pd(u + i);
      const __m256i ax = _mm256_and_si256(_mm256_castpd_si256(x), abs_mask);
      const unsigned neg = static_cast<unsigned>(_mm256_movemask_pd(x));
      const unsigned beyond_direct = lanes_of(_mm256_cmpgt_epi64(ax, direct_end));
      const unsigned from_zero = lanes_of(_mm256_cmpgt_epi64(ax, zero_below));
      const unsigned from_one = lanes_of(_mm256_cmpgt_epi64(ax, one_below));
      const unsigned nan = lanes_of(_mm256_cmpgt_epi64(ax, inf));
      const unsigned direct = beyond_direct ^ 0xf;
      const unsigned tail = beyond_direct & ~neg & ~from_zero;
      const unsigned lower = beyond_direct & neg & ~from_one;
      const unsigned one = neg & from_one & ~nan;
      append(kRegionDirect, direct, x, i);
      append(kRegionTail, tail, x, i);
      append(kRegionLower, lower, x, i);
      if (ones_out) {
        // 1.0 in all four places: the other lanes' results overwrite theirs
        // later (every lane of the block lies in one list), and a plain store
        // costs less than a masked one.
        _mm256_storeu_pd(o + i, splat(1.0));
      } else {
        append(kRegionOne, one, x, i);
      }
      // the rest: x >= kZeroFrom and NaN
      unsigned other = (from_zero & ~neg) | nan;
      while (VEK_UNLIKELY(other != 0)) {
        const int lane = __builtin_ctz(other);
        s.at[kRegionOther][n[kRegionOther]++] = static_cast<uint16_t>(i + lane);
        other &= other - 1;
      }
    }
    for (; i < m; ++i) {
      const unsigned r = region_of(u[i]);
      if (r == kRegionOne && ones_out) {
        o[i] = 1.0;
        continue;
      }
      s.u[r][n[r]] = u[i];
      s.at[r][n[r]++] = static_cast<uint16_t>(i);
    }
    for (unsigned r = 0; r < kRegions; ++r) s.count[r] = n[r];
    s.ones_written = ones_out;
  }

  // The scalar kernel for the lanes of x[0, 4) in the mask failed.
  static VEK_AVX2_INLINE void redo(int failed, const double* x, double* r) {
    while (VEK_UNLIKELY(failed != 0)) {
      const int lane = __builtin_ctz(static_cast<unsigned>(failed));
      r[lane] = upper<WithFma>(x[lane]);
      failed &= failed - 1;
    }
  }

  // The last one to three inputs of a list as a group of four, padded with
  // copies of the list's last input (in the same region; the padding's
  // results are dropped): xs from x[k, n).
  static VEK_AVX2_INLINE void pad(const double* x, size_t k, size_t n, double* xs) {
    for (size_t j = 0; j < 4; ++j) xs[j] = x[k + j < n ? k + j : n - 1];
  }

  // group(x, r) computes one group of lanes, x[0, 4) into r[0, 4), and
  // returns the lanes that failed (a lambda: a direct call, which
  // -fsanitize=function leaves alone).
  template <class Group>
  static VEK_AVX2_INLINE void lanes(Group group, const double* x, size_t n, double* r) {
    size_t k = 0;
    // Two groups per step, one branch for both.
    for (; k + 8 <= n; k += 8) {
      const int failed = group(x + k, r + k) | group(x + k + 4, r + k + 4) << 4;
      if (VEK_UNLIKELY(failed != 0)) {
        redo(failed & 0xf, x + k, r + k);
        redo(failed >> 4, x + k + 4, r + k + 4);
      }
    }
    for (; k + 4 <= n; k += 4) redo(group(x + k, r + k), x + k, r + k);
    if (k == n) return;
    alignas(32) double xs[4], rs[4];
    pad(x, k, n, xs);
    redo(group(xs, rs) & ((1 << (n - k)) - 1), xs, rs);
    for (size_t j = 0; k + j < n; ++j) r[k + j] = rs[j];
  }
  static VEK_TARGET_AVX2 void direct(const double* x, size_t n, double* r) {
    lanes([](const double* a, double* b) VEK_TARGET_AVX2 { return direct4(a, b); }, x, n, r);
  }
  static VEK_TARGET_AVX2 void tail(const double* x, size_t n, double* r) {
    lanes([](const double* a, double* b) VEK_TARGET_AVX2 { return tail4<false>(a, b); }, x, n, r);
  }
  static VEK_TARGET_AVX2 void lower(const double* x, size_t n, double* r) {
    lanes([](const double* a, double* b) VEK_TARGET_AVX2 { return tail4<true>(a, b); }, x, n, r);
  }
};

typedef __m256i I;

VEK_AVX2_INLINE I splat64(long long x) { return _mm256_set1_epi64x(x); }
VEK_AVX2_INLINE V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
VEK_AVX2_INLINE V fmsub(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }
// Lane masks of quiet compares (a NaN compares false and raises nothing).
VEK_AVX2_INLINE V lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
VEK_AVX2_INLINE V le(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
// b where mask, else a
VEK_AVX2_INLINE V select(V mask, V b, V a) { return _mm256_blendv_pd(a, b, mask); }
VEK_AVX2_INLINE I select64(V mask, I b, I a) {
  return _mm256_castpd_si256(
      _mm256_blendv_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), mask));
}
VEK_AVX2_INLINE unsigned mask_bits(V mask) {
  return static_cast<unsigned>(_mm256_movemask_pd(mask));
}

// The integer 0 <= i < 2^52 in a double, exactly: the bits of 2^52 + i.
VEK_AVX2_INLINE V double_of_small(I i) {
  return _mm256_castsi256_pd(
             _mm256_add_epi64(i, splat64(static_cast<long long>(bits_of(0x1p52))))) -
         splat(0x1p52);
}

// The rows of four byte offsets into a table.
template <class Row>
VEK_AVX2_INLINE void rows_at(const Row* table, const uint64_t* offset, const double** rows) {
  for (int k = 0; k < 4; ++k)
    rows[k] = reinterpret_cast<const double*>(reinterpret_cast<const char*>(table) + offset[k]);
}
template <class Row>
VEK_AVX2_INLINE void rows_of(const Row* table, I index, const double** rows) {
  alignas(32) uint64_t i[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
  for (int k = 0; k < 4; ++k) rows[k] = table[i[k]];
}

static_assert(kInvBinadeFrom == 0x1p-6 && kInvSeriesEnd == 0x1p-7 && kInvNearWidth == 16 &&
                  kInvNearDegree == 9 && kInvColRest == 5 && kInvNearColB0 == 13 &&
                  kInvLnLog2 == 7 && kInvLog1pTerms == 7 && kInvLogDegree == 11 &&
                  kInvLogWidth == 18 && kInvLogColB0 == 15 && kInvLogColCentre == 17,
              "the lanes' bounds and the tables' layout as read below");
static_assert(kInvNearWidth % 4 == 0 && kInvLogWidth % 2 == 0 && sizeof kInvLn[0] == 32,
              "near and kInvLn rows of whole column quads (64-byte aligned tables), log rows "
              "of whole pairs");

// r with its sign flipped where flip has the sign bit, stored; returns the
// lanes not in ok.
VEK_AVX2_INLINE unsigned store_signed(V r, V flip, V ok, double* rp) {
  _mm256_store_pd(rp, _mm256_xor_pd(r, flip));
  return ~mask_bits(ok) & 0xfu;
}

// q = min(p, 1 - p) and the sign of the result (-0.0 where it is -: p < 1/2,
// once more for Qinv) for four lanes of p in (0, 1), as lower_inverse forms
// them.
template <bool Negated>
VEK_AVX2_INLINE V lower_q(V p, V& flip) {
  const V omp = splat(1.0) - p;
  const V negative = lt(p, splat(0.5));
  flip = Negated ? _mm256_andnot_pd(negative, splat(-0.0)) : _mm256_and_pd(negative, splat(-0.0));
  return select(lt(p, omp), p, omp);
}

// Pass one for p[0, 4): the common lanes (returned), and per lane its sign,
// the x of its row (delta or q) and the byte offset of the row in
// kInvNearRows, as upper_inverse forms them (the other lanes: p = 1/4 +
// 2^-9, delta 2^8 + 1/2 = 64 exactly).
template <bool Negated>
VEK_AVX2_INLINE unsigned inverse_select4(V p_in, V& flip, V& x, I& offset) {
  const V common =
      _mm256_or_pd(_mm256_and_pd(le(splat(0x1p-6), p_in), lt(p_in, splat(0.5 - 0x1p-7))),
                   _mm256_and_pd(lt(splat(0.5 + 0x1p-7), p_in), le(p_in, splat(1.0 - 0x1p-6))));
  const V q = lower_q<Negated>(select(common, p_in, splat(0.25 + 0x1p-9)), flip);
  const V delta = splat(0.5) - q;
  const V central = le(splat(0.25), q);
  // static_cast<int>(delta 2^8 + 1/2): the truncation, exact in double
  // (below 2^8), then its bits as an integer
  const V t = _mm256_round_pd(delta * splat(exp2i(-kInvCentralStepLog2)) + splat(0.5),
                              _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const I ic =
      _mm256_sub_epi64(_mm256_castpd_si256(t + splat(0x1p52)),
                       splat64(static_cast<long long>(bits_of(0x1p52)) + kInvCentralFirst));
  constexpr int kShift = 52 - kInvBinadePerLog2;
  const I ib = _mm256_add_epi64(
      _mm256_sub_epi64(_mm256_srli_epi64(_mm256_castpd_si256(q), kShift),
                       splat64(static_cast<long long>(bits_of(kInvBinadeFrom) >> kShift))),
      splat64(kInvCentralLast - kInvCentralFirst + 1));
  constexpr int kRowBytesLog2 = 7;
  static_assert(sizeof kInvNearRows[0] == 1u << kRowBytesLog2, "the row offset by a shift");
  offset = _mm256_slli_epi64(select64(central, ic, ib), kRowBytesLog2);
  x = select(central, delta, q);
  return mask_bits(common);
}

// poly_dd<WithFma, kDegree, kWithLow> for one row per lane, the rows'
// columns in col, and the bound err times InverseAccuratePhase::kWiden, as
// upper_inverse passes it to rounds_alike.
template <int kDegree, bool kWithLow>
VEK_AVX2_INLINE void poly_dd4(const V* col, V d, V dl, V& hi, V& lo, V& err) {
  const V* rest_col = col + kInvColRest;
  const V rest = estrin4<kDegree - 1>(rest_col, d);
  const V dsq = d * d;
  const V a0h = col[kInvColLead], a0l = col[kInvColLead + 1];
  const V a1h = col[kInvColLead + 2], a1l = col[kInvColLead + 3];
  const V p1 = a1h * d;
  const V p1e = fmsub(a1h, d, p1);
  hi = a0h + p1;
  const V s1e = (a0h - hi) + p1;
  V low = col[kInvColA2Lo] * dsq;
  if constexpr (kWithLow) {
    const V g = fmadd(d, fmadd(splat(3.0) * rest_col[1], d, splat(2.0) * rest_col[0]), a1h);
    low = fmadd(g, dl, low);
  }
  lo = fmadd(dsq, rest, ((p1e + fmadd(a1l, d, a0l)) + s1e) + low);
  err = fmadd(rest_col[kDegree - 1 + 1], dsq, rest_col[kDegree - 1]) *
        splat(InverseAccuratePhase::kWiden);
}

// Pass two for four common lanes of pass one (poly_dd<WithFma,
// kInvNearDegree, false>, rounds_alike). Returns the lanes whose rounding
// test fails, and those not common.
VEK_AVX2_INLINE unsigned inverse_rows4(unsigned common, V flip, const double* xp,
                                       const uint64_t* offset, double* rp) {
  const double* rows[4];
  rows_at(kInvNearRows, offset, rows);
  V col[kInvNearWidth];
  for (int c = 0; c < kInvNearWidth; c += 4) column_quad(rows, c, col);
  const V d = _mm256_load_pd(xp) - col[kInvNearColCentre];
  V hi, lo, err;
  poly_dd4<kInvNearDegree, false>(col, d, splat(0.0), hi, lo, err);
  const V lower = hi + (lo - err);
  const V r = hi + (lo + err);
  return store_signed(r, flip, le(r, lower), rp) | (~common & 0xfu);
}

// Four lanes of the series (delta <= kInvSeriesEnd), signed into r[0, 4).
// Returns the lanes whose rounding test fails.
template <bool Negated>
VEK_AVX2_INLINE unsigned series4(const double* pp, double* rp) {
  V flip;
  const V delta = splat(0.5) - lower_q<Negated>(_mm256_load_pd(pp), flip);
  const V w = delta * delta;
  V a[kInvSeriesTerms];
  for (int k = 0; k < kInvSeriesTerms; ++k) a[k] = splat(kInvSeries[k]);
  const V rest = estrin4<kInvSeriesTerms>(a, w);
  const V hi = delta * splat(kInvSqrt2PiHi);
  const V lo =
      fmsub(delta, splat(kInvSqrt2PiHi), hi) + delta * fmadd(w, rest, splat(kInvSqrt2PiLo));
  const V err = splat(kInvSeriesEps * InverseAccuratePhase::kWiden) * hi;
  const V lower = hi + (lo - err);
  const V r = hi + (lo + err);
  return store_signed(r, flip, le(r, lower), rp);
}

// Four lanes of the log rows (0 < q < 2^-6): minus_log_dd<WithFma>, the row
// of Lh, poly_dd<WithFma, kInvLogDegree, true>, signed into r[0, 4). Returns
// the lanes whose rounding test fails.
template <bool Negated>
VEK_AVX2_INLINE unsigned log4(const double* pp, double* rp) {
  V flip;
  const V q = lower_q<Negated>(_mm256_load_pd(pp), flip);
  // minus_log_dd: a subnormal q scaled by 2^64 (exact for every q here)
  const V tiny = lt(q, splat(0x1p-1022));
  const I b = _mm256_castpd_si256(select(tiny, q * splat(0x1p64), q));
  const I e =
      _mm256_sub_epi64(select64(tiny, splat64(1023 + 64), splat64(1023)), _mm256_srli_epi64(b, 52));
  const V m =
      _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(b, splat64(0x000fffffffffffffLL)),
                                          splat64(static_cast<long long>(bits_of(1.0)))));
  const double* ln_rows[4];
  rows_of(kInvLn,
          _mm256_and_si256(_mm256_srli_epi64(b, 52 - kInvLnLog2), splat64((1 << kInvLnLog2) - 1)),
          ln_rows);
  V T[4];
  column_quad(ln_rows, 0, T);
  const V ph = m * T[0];
  const V pl = fmsub(m, T[0], ph);
  const V rh = ph - splat(1.0);
  const V s2 = rh * rh;
  const V s2e = fmsub(rh, rh, s2);
  V c[kInvLog1pTerms];
  for (int k = 0; k < kInvLog1pTerms; ++k) c[k] = splat(kInvLog1p[k]);
  const V t2 = fmadd(s2, rh * estrin4<kInvLog1pTerms>(c, rh), splat(-0.5) * s2);
  const V u = rh + t2;
  const V ue = (rh - u) + t2;
  const V plc = fmadd(pl, s2 - rh, pl);
  const V ed = double_of_small(e);  // e >= 3
  const V s1 = fmadd(ed, splat(kInvLn2Hi), T[1]);
  const V v = fmadd(ed, splat(kInvLn2Lo), T[2]);
  const V w = v - u;
  const V we = (-u - w) + v;
  const V Lh = s1 + w;
  const V e2 = (s1 - Lh) + w;
  const V Ll = e2 + (((we - ue) + splat(0.5) * s2e) - plc);
  // the row of Lh
  constexpr int kShift = 52 - kInvLogPerBinadeLog2;
  const double* rows[4];
  rows_of(kInvLogRows,
          _mm256_sub_epi64(_mm256_srli_epi64(_mm256_castpd_si256(Lh), kShift),
                           splat64(static_cast<long long>(bits_of(kInvLogFrom) >> kShift))),
          rows);
  V col[kInvLogWidth];
  for (int k = 0; k < kInvLogWidth; k += 2) column_pair(rows, k, col);
  const V d = Lh - col[kInvLogColCentre];
  V hi, lo, err;
  poly_dd4<kInvLogDegree, true>(col, d, Ll, hi, lo, err);
  const V lower = hi + (lo - err);
  const V r = hi + (lo + err);
  return store_signed(r, flip, le(r, lower), rp);
}

// For each mask of four lanes, the selected lanes in increasing order, one
// per byte from the lowest.
struct LaneBytes {
  uint32_t lanes[16];
};
constexpr LaneBytes make_lane_bytes() {
  LaneBytes t{};
  for (unsigned mask = 0; mask < 16; ++mask) {
    int k = 0;
    for (unsigned lane = 0; lane < 4; ++lane)
      if (mask & (1u << lane)) t.lanes[mask] |= uint32_t{lane} << (8 * k++);
  }
  return t;
}
constexpr LaneBytes kLaneBytes = make_lane_bytes();

template <bool Negated>
VEK_AVX2_INLINE void inverse_part(const double* u, size_t m, char* out, ptrdiff_t sout) {
  static_assert(kBlock % 4 == 0, "whole groups of four");
  alignas(32) double x[kBlock], r[kBlock], flip[kBlock];
  alignas(32) uint64_t offset[kBlock];
  prefetch_ahead(u, out, sout);
  uint8_t common[kBlock / 4];
  const size_t groups = (m + 3) / 4;
  for (size_t g = 0; g < groups; ++g) {
    const size_t i = 4 * g;
    V pg;
    if (VEK_LIKELY(m - i >= 4)) {
      pg = _mm256_loadu_pd(u + i);
    } else {
      alignas(32) double p[4] = {0.0, 0.0, 0.0, 0.0};  // missing lanes: not common
      for (size_t j = 0; i + j < m; ++j) p[j] = u[i + j];
      pg = _mm256_load_pd(p);
    }
    V fg, xg;
    I off;
    common[g] = static_cast<uint8_t>(inverse_select4<Negated>(pg, fg, xg, off));
    _mm256_store_pd(flip + i, fg);
    _mm256_store_pd(x + i, xg);
    _mm256_store_si256(reinterpret_cast<__m256i*>(offset + i), off);
  }
  // The places of the failed lanes, one byte each: the group's lane bytes
  // plus its first place in every byte (the bytes past the count are
  // overwritten by the next group).
  uint8_t failed_at[kBlock + 4];
  size_t n_failed = 0;
  for (size_t g = 0; g < groups; ++g) {
    const size_t i = 4 * g;
    const unsigned failed = common[g] == 0 ? 0xfu
                                           : inverse_rows4(common[g], _mm256_load_pd(flip + i),
                                                           x + i, offset + i, r + i);
    const uint32_t places = kLaneBytes.lanes[failed] + static_cast<uint32_t>(i) * 0x01010101u;
    std::memcpy(failed_at + n_failed, &places, sizeof places);
    n_failed += static_cast<size_t>(__builtin_popcount(failed));
  }
  while (n_failed > 0 && failed_at[n_failed - 1] >= m) --n_failed;
  // Pass three (quantile_blocks.hpp): the series and the log rows four at a
  // time, padded with copies of their last lane; the rest by the scalar
  // kernel.
  QuantileLeftovers left;
  sort_leftovers(failed_at, n_failed, u, left);
  for (size_t k = 0; k < left.n[kKindSeries]; k += 4) {
    alignas(32) double ps[4], rs[4];
    gather_places<4>(left.at[kKindSeries], k, left.n[kKindSeries], u, ps);
    const unsigned failed = series4<Negated>(ps, rs);
    scatter_places<Negated, 4>(left.at[kKindSeries], k, left.n[kKindSeries], failed, ps, rs, r);
  }
  for (size_t k = 0; k < left.n[kKindLog]; k += 4) {
    alignas(32) double ps[4], rs[4];
    gather_places<4>(left.at[kKindLog], k, left.n[kKindLog], u, ps);
    const unsigned failed = log4<Negated>(ps, rs);
    scatter_places<Negated, 4>(left.at[kKindLog], k, left.n[kKindLog], failed, ps, rs, r);
  }
  for (size_t k = 0; k < left.n[kKindRest]; ++k)
    r[left.at[kKindRest][k]] = inverse_scalar<Negated>(u[left.at[kKindRest][k]]);
  store_block(r, m, out, sout);
}

template <bool Negated>
VEK_TARGET_AVX2 void inverse_block(const double* u, size_t m, char* out, ptrdiff_t sout) {
  if (VEK_UNLIKELY(!vek_rounds_to_nearest())) return inverse_scalar_block<Negated>(u, m, out, sout);
  for (size_t i = 0; i < m; i += kBlock)
    inverse_part<Negated>(u + i, m - i < size_t{kBlock} ? m - i : size_t{kBlock},
                          out + static_cast<ptrdiff_t>(i) * sout, sout);
}

}  // namespace
}  // namespace vek_detail

extern "C" VEK_TARGET_AVX2 void vek_detail_ugaussian_Q_block_avx2(const double* u, size_t m,
                                                                  char* out, ptrdiff_t sout) {
  vek_detail::upper_block<vek_detail::Avx2Tails>(u, m, out, sout);
}

extern "C" VEK_TARGET_AVX2 void vek_detail_ugaussian_Pinv_block_avx2(const double* p, size_t m,
                                                                     char* out, ptrdiff_t sout) {
  vek_detail::inverse_block<false>(p, m, out, sout);
}
extern "C" VEK_TARGET_AVX2 void vek_detail_ugaussian_Qinv_block_avx2(const double* p, size_t m,
                                                                     char* out, ptrdiff_t sout) {
  vek_detail::inverse_block<true>(p, m, out, sout);
}

#endif  // VEK_HAVE_AVX2_KERNEL
