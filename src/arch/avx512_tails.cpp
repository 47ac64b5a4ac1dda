// SPDX-License-Identifier: MIT
// The normal upper tail over arrays with AVX-512 (F, DQ, VL) and FMA, eight
// lanes: the block function of the kernel "avx512" (kernel_list.cpp), for
// the direct region, the tail and the lower far tail of tail_blocks.hpp.
//
// The arithmetic is that of the AVX2 kernel (avx2_tails.cpp) eight wide:
// each lane makes the operations of upper<WithFma> (ugaussian_kernel.hpp) in
// the same order on the same table rows, each rounded once, so a lane's
// result and rounding bound are the scalar kernel's bits; a lane whose first
// rounding test fails, and the last lanes of a list (fewer than eight), take
// the scalar upper<WithFma>. Compares give lane masks (k registers), which
// take the place of the AVX2 kernel's blends and movemasks. The sort
// appends each region's lanes to its list by a permutation from a table
// indexed by the lane mask (vpermpd), which on some CPUs costs much less
// than a compress (vcompresspd).
//
// The vector code runs in round-to-nearest only; tail_blocks.hpp takes the
// scalar kernel in the other modes (kVector).
//
// The same file holds the block of the quantiles Pinv and Qinv (inverse_part):
// the central and binade rows, the series and the log rows of
// upper_inverse<WithFma> eight wide, the rest (p outside (0, 1), NaN, and
// the lanes whose rounding test fails) by the scalar kernel.
#include "cpu_features.hpp"

#if defined(VEK_HAVE_AVX512_KERNEL)

// GCC 12's AVX-512 intrinsics start their results from a self-initialised
// "undefined" vector, which its -Wuninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "../kernel_list.hpp"
#include "../quantile_blocks.hpp"
#include "../tail_blocks.hpp"

#define VEK_AVX512_INLINE inline __attribute__((always_inline)) VEK_TARGET_AVX512

namespace vek_detail {
namespace {

typedef __m512d V;
typedef __m512i I;
typedef __mmask8 M;

VEK_AVX512_INLINE V fmadd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
VEK_AVX512_INLINE V fmsub(V a, V b, V c) { return _mm512_fmsub_pd(a, b, c); }
VEK_AVX512_INLINE V splat(double x) { return _mm512_set1_pd(x); }
VEK_AVX512_INLINE I splat64(long long x) { return _mm512_set1_epi64(x); }
VEK_AVX512_INLINE M le(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }

// estrin<WithFma, N> with one vector per coefficient.
template <int N>
VEK_AVX512_INLINE V estrin8(const V* a, V x) {
  if constexpr (N == 1) {
    return a[0];
  } else if constexpr (N == 2) {
    return fmadd(a[1], x, a[0]);
  } else {
    constexpr int H = N > 8 ? 8 : N > 4 ? 4 : 2;
    V xh = x * x;
    if constexpr (H >= 4) xh = xh * xh;
    if constexpr (H >= 8) xh = xh * xh;
    return fmadd(estrin8<N - H>(a + H, x), xh, estrin8<H>(a, x));
  }
}

// sum_dd<WithFma>, lead = a0 (hi, lo), a1 (hi, lo).
VEK_AVX512_INLINE void sum_dd8(const V* lead, V d, V rest, V& hi, V& lo) {
  const V a0h = lead[0], a0l = lead[1], a1h = lead[2], a1l = lead[3];
  const V p1 = a1h * d;
  const V p1e = fmsub(a1h, d, p1);
  hi = a0h + p1;
  const V s1e = (a0h - hi) + p1;
  lo = fmadd(d * d, rest, (p1e + fmadd(a1l, d, a0l)) + s1e);
}

// col[c] = {r0[c], .., r7[c]} and the same for c + 1 (c even), from eight
// rows of 16-byte aligned doubles: the pairs of the even and of the odd
// rows, each in one vector, and two unpacks.
VEK_AVX512_INLINE __m256d pair_of(const double* a, const double* b) {
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(a)), _mm_load_pd(b), 1);
}
VEK_AVX512_INLINE void column_pair(const double* const* rows, int c, V* col) {
  const auto half = [c](const double* a, const double* b)
                        VEK_TARGET_AVX512 { return pair_of(a + c, b + c); };
  const V even =
      _mm512_insertf64x4(_mm512_castpd256_pd512(half(rows[0], rows[2])), half(rows[4], rows[6]), 1);
  const V odd =
      _mm512_insertf64x4(_mm512_castpd256_pd512(half(rows[1], rows[3])), half(rows[5], rows[7]), 1);
  col[c] = _mm512_unpacklo_pd(even, odd);
  col[c + 1] = _mm512_unpackhi_pd(even, odd);
}

static_assert(kDirectColLead == 0 && kDirectColRest % 2 == 0 && kTailColCentre == 0 &&
                  kTailColLead == 1 && kTailColRest % 2 == 1,
              "the pairs below start at even columns and cover these");
static_assert(kDirectRowWidth % 2 == 0 && kTailRowWidth % 2 == 0 && kExp2Log2 <= 8,
              "whole pairs within a row");

// The row pointers of eight row indices.
template <class Row>
VEK_AVX512_INLINE void rows_of(const Row* table, I index, uint64_t mask, const double** rows) {
  alignas(64) uint64_t i[8];
  _mm512_store_si512(i, index);
  for (int k = 0; k < 8; ++k) rows[k] = table[i[k] & mask];
}

// tiny_lifted (ugaussian_kernel.hpp) of eight lanes, by the bits.
VEK_AVX512_INLINE V tiny_lifted8(V x) {
  const I b = _mm512_castpd_si512(x);
  const I mag = _mm512_and_si512(b, splat64(static_cast<long long>(~kSignBit)));
  const M tiny = _mm512_cmplt_epu64_mask(_mm512_sub_epi64(mag, splat64(1)),
                                         splat64(static_cast<long long>(bits_of(kTinyLift) - 1)));
  const I lifted = _mm512_or_si512(_mm512_and_si512(b, splat64(static_cast<long long>(kSignBit))),
                                   splat64(static_cast<long long>(bits_of(kTinyLift))));
  return _mm512_castsi512_pd(_mm512_mask_blend_epi64(tiny, b, lifted));
}

// Lanes of upper<WithFma> that passed the first rounding test: r[k] for
// k < 8 from x[k], all in the direct region. Returns the lanes that failed.
VEK_AVX512_INLINE unsigned direct8(const double* xp, double* rp) {
  // (the grid point from x as it is; d from x lifted, which has the same one)
  const V x0 = _mm512_loadu_pd(xp);
  const V x = tiny_lifted8(x0);
  const V y = x0 + splat(kDirectShift);
  const I row = _mm512_sub_epi64(
      _mm512_castpd_si512(y), splat64(static_cast<long long>(bits_of(kDirectShift) - kDirectHalf)));
  const double* rows[8];
  rows_of(kDirect, row, ~uint64_t{0}, rows);
  const V c = y - splat(kDirectShift);
  const V d = x - c;
  const V d2 = d * d;
  V col[kDirectRowWidth];
  for (int k = kDirectColLead; k < kDirectColRest + kDirectDegree - 1; k += 2)
    column_pair(rows, k, col);
  column_pair(rows, kDirectColBmax - kDirectColBmax % 2, col);
  const V rest = estrin8<kDirectDegree - 1>(col + kDirectColRest, d);
  V hi, lo;
  sum_dd8(col + kDirectColLead, d, rest, hi, lo);
  const V err = col[kDirectColBmax];
  const V lower = hi + (lo - err);
  const V r = hi + (lo + err);
  // The scalar kernel's range check on d and its first rounding test;
  // unordered compares fail.
  const M ok = le(r, lower) & le(d2, splat(kHalfStep2));
  _mm512_storeu_pd(rp, r);
  return static_cast<unsigned>(~ok) & 0xffu;
}

// exp(-t^2/2) = 2^m (eh + el) as in upper_tail_scaled, with biased =
// m + 1023 (tail_exp4 of avx2_tails.cpp).
VEK_AVX512_INLINE void tail_exp8(V t, V& eh, V& el, I& biased) {
  const V h = t * t;
  const V hl = fmsub(t, t, h);
  const V shifted = fmadd(h, splat(-0.5 * kInvLn2N), splat(kExpShift));
  const V kd = shifted - splat(kExpShift);
  const I k = _mm512_sub_epi64(_mm512_castpd_si512(shifted),
                               splat64(static_cast<long long>(bits_of(kExpShift))));
  constexpr long long kBias = 1ll << 30;
  biased = _mm512_sub_epi64(_mm512_srli_epi64(_mm512_add_epi64(k, splat64(kBias)), kExp2Log2),
                            splat64((kBias >> kExp2Log2) - 1023));
  const double* exp_rows[8];
  rows_of(kExp2, k, (1u << kExp2Log2) - 1, exp_rows);
  const V w0 = fmadd(kd, splat(2 * kLn2NHi), h);
  const V w1 = fmadd(kd, splat(2 * kLn2NLo), hl);
  const V w = w0 + w1;
  const V wl = w1 - (w - w0);
  const V taylor[5] = {splat(kExpTaylor[0]), splat(kExpTaylor[1]), splat(kExpTaylor[2]),
                       splat(kExpTaylor[3]), splat(kExpTaylor[4])};
  const V z = fmadd(w * w, estrin8<5>(taylor, w), wl);
  V T[4];
  column_pair(exp_rows, 0, T);
  column_pair(exp_rows, 2, T);
  const V p = T[2] * w;
  const V pe = fmsub(T[2], w, p);
  eh = T[0] + p;
  const V e1 = (T[0] - eh) + p;
  el = fmadd(T[2], z, fmadd(T[3], w, T[1]) + (e1 + pe));
}

// The lanes of tail8 beyond kNormalEnd (beyond_normal4 of avx2_tails.cpp):
// rounds_once on the normalised hi0 + lo0, a normal result or a subnormal
// one decided on the 2^-1074 grid; the other lanes keep r0 (unscaled) and
// ok_normal and take the subnormal steps with m = -1000.
VEK_TARGET_AVX512 __attribute__((noinline)) unsigned beyond_normal8(M beyond, V r0, V scale,
                                                                    M ok_normal, V hi0, V lo0,
                                                                    V eps, I biased, double* rp) {
  const V r_normal = r0 * _mm512_mask_blend_pd(beyond, scale, splat(1.0));
  const V hi = hi0 + lo0;
  const V lo = lo0 - (hi - hi0);
  const V err = eps * hi;
  const V lower1 = hi + (lo - err);
  const V r1 = hi + (lo + err);
  const M ok1 = le(r1, lower1);
  const I b = _mm512_mask_blend_epi64(beyond, splat64(23), biased);
  // big = pow2(-1022 - m)
  const V big = _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_sub_epi64(splat64(1024), b), 52));
  const M normal = _mm512_cmp_pd_mask(hi, big, _CMP_GT_OQ);
  const V scaled1 = r1 * _mm512_mask_blend_pd(normal, splat(1.0),
                                              _mm512_castsi512_pd(_mm512_slli_epi64(biased, 52)));
  const V s = big + hi;
  const V e = (big - s) + hi;
  const V rest = e + lo;
  const V e2 = err + splat(0x1p-103) * big;
  const V lower2 = s + (rest - e2);
  const V r2 = s + (rest + e2);
  // (r2 - big) 2^m as the difference of the bits, for big <= r2 <= 2 big
  const M ok2 = le(r2, lower2) & _mm512_cmp_pd_mask(r2, big, _CMP_GE_OQ) & le(r2, big + big);
  const V scaled2 =
      _mm512_castsi512_pd(_mm512_sub_epi64(_mm512_castpd_si512(r2), _mm512_castpd_si512(big)));
  const V r =
      _mm512_mask_blend_pd(beyond, r_normal, _mm512_mask_blend_pd(normal, scaled2, scaled1));
  const M ok =
      static_cast<M>((beyond & ((normal & ok1) | (~normal & ok2))) | (~beyond & ok_normal));
  if ((beyond & ~normal & 0xff) != 0) vek_detail_set_underflow_flags();
  _mm512_storeu_pd(rp, r);
  return static_cast<unsigned>(~ok) & 0xffu;
}

// The tail region (Lower false) or the lower far tail (Lower true), as
// tail4 of avx2_tails.cpp.
template <bool Lower>
VEK_AVX512_INLINE unsigned tail8(const double* xp, double* rp) {
  const V t = _mm512_abs_pd(_mm512_loadu_pd(xp));
  V eh, el;
  I biased;
  tail_exp8(t, eh, el, biased);
  const V scale = _mm512_castsi512_pd(_mm512_slli_epi64(biased, 52));  // pow2(m), m >= -1022
  constexpr int kRowShift = 52 - kTailPerBinadeLog2;
  const I tail_rows =
      _mm512_sub_epi64(_mm512_srli_epi64(_mm512_castpd_si512(t), kRowShift),
                       splat64(static_cast<long long>(bits_of(kTailFrom) >> kRowShift)));
  const double* rows[8];
  rows_of(kTail, tail_rows, ~uint64_t{0}, rows);
  V col[kTailRowWidth];
  for (int c = kTailColCentre; c < kTailColRest + kTailDegree - 1; c += 2)
    column_pair(rows, c, col);
  column_pair(rows, kTailColEpsMax - kTailColEpsMax % 2, col);
  const V d = t - col[kTailColCentre];
  V rh, rl;
  sum_dd8(col + kTailColLead, d, estrin8<kTailDegree - 1>(col + kTailColRest, d), rh, rl);
  const V hi = eh * rh;
  const V lo = fmsub(eh, rh, hi) + fmadd(eh, rl, el * (rh + rl));
  const V eps = col[kTailColEpsMax];
  if constexpr (!Lower) {
    const V err = eps * hi;
    const V lower = hi + (lo - err);
    const V r = hi + (lo + err);
    const M ok = le(r, lower);
    const M beyond = _mm512_cmp_pd_mask(t, splat(kNormalEnd), _CMP_GT_OQ);
    if (VEK_UNLIKELY(beyond != 0))
      return beyond_normal8(beyond, r, scale, ok, hi, lo, eps, biased, rp);
    _mm512_storeu_pd(rp, r * scale);
    return static_cast<unsigned>(~ok) & 0xffu;
  } else {
    const V hn = hi + lo;
    const V ln = lo - (hn - hi);
    const V err = eps * hn;
    const V qh = hn * scale, ql = ln * scale, e2 = err * scale + splat(0x1p-104);
    const V s = splat(1.0) - qh;
    const V e = (splat(1.0) - s) - qh;
    const V rest = e - ql;
    const V lower = s + (rest - e2);
    const V r = s + (rest + e2);
    const M ok = le(r, lower);
    _mm512_storeu_pd(rp, r);
    return static_cast<unsigned>(~ok) & 0xffu;
  }
}

// For each mask of eight lanes, the selected lanes in increasing order, one
// per byte from the lowest (the bytes past them 0): the permutation that
// moves the selected doubles to the front, and their offsets in the group.
struct CompressTable {
  uint64_t lanes[256];
  constexpr const uint64_t& operator[](unsigned mask) const { return lanes[mask]; }
};
constexpr CompressTable make_compress_table() {
  CompressTable t{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    int k = 0;
    for (unsigned lane = 0; lane < 8; ++lane)
      if (mask & (1u << lane)) t.lanes[mask] |= uint64_t{lane} << (8 * k++);
  }
  return t;
}
constexpr CompressTable kCompress = make_compress_table();

// The kernel of tail_blocks.hpp (the members as in avx2_tails.cpp).
struct Avx512Tails {
  static constexpr bool kVector = true;
  static VEK_TARGET_AVX512 double scalar(double x) { return upper<WithFma>(x); }

  // all_direct_of, eight inputs per step.
  static VEK_TARGET_AVX512 bool all_direct(const double* u, size_t m) {
    const I base = splat64(static_cast<long long>(bits_of(kDirectShift) - kDirectHalf));
    const I above = splat64(2 * kDirectHalf);
    size_t i = 0;
    for (; i + 8 <= m; i += 8) {
      const I a =
          _mm512_sub_epi64(_mm512_castpd_si512(_mm512_loadu_pd(u + i) + splat(kDirectShift)), base);
      // outside [0, 2 kDirectHalf] as an unsigned value
      if (_mm512_cmpgt_epu64_mask(a, above) != 0) return false;
    }
    return all_direct_of(u + i, m - i);
  }

  // sort_by_region, eight lanes at a time (the sort of avx2_tails.cpp, whose
  // comments explain the regions' tests): each region's lanes moved to the
  // front of one vector of inputs and one of places by kCompress, both
  // stored whole at the end of the region's list (Sorted has the room), the
  // count advanced by the mask's population. The last lanes of the block load and
  // store under a mask.
  static VEK_TARGET_AVX512 void sort(const double* u, size_t m, Sorted& s, char* out,
                                     ptrdiff_t sout) {
    const I abs_mask = splat64(0x7fffffffffffffffLL);
    const I direct_end = splat64(static_cast<long long>(bits_of(kDirectEnd)));
    const I zero_below = splat64(static_cast<long long>(bits_of(kZeroFrom) - 1));
    const I one_below = splat64(static_cast<long long>(bits_of(kOneFrom) - 1));
    const I inf = splat64(static_cast<long long>(bits_of(INFINITY)));
    const bool ones_out = sout == static_cast<ptrdiff_t>(sizeof(double)) &&
                          reinterpret_cast<uintptr_t>(out) % alignof(double) == 0;
    double* const o = reinterpret_cast<double*>(out);
    size_t n[kRegions] = {0, 0, 0, 0, 0};
    const auto append = [&](unsigned r, M mask, V x, size_t i) VEK_TARGET_AVX512 {
      const __m128i lanes = _mm_set_epi64x(0, static_cast<long long>(kCompress[mask]));
      _mm512_storeu_pd(s.u[r] + n[r], _mm512_permutexvar_pd(_mm512_cvtepu8_epi64(lanes), x));
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(s.at[r] + n[r]),
          _mm_add_epi16(_mm_cvtepu8_epi16(lanes), _mm_set1_epi16(static_cast<short>(i))));
      n[r] += static_cast<size_t>(__builtin_popcount(mask));
    };
    for (size_t i = 0; i < m; i += 8) {
      const M valid = m - i >= 8 ? M{0xff} : static_cast<M>((1u << (m - i)) - 1);
      const V x = _mm512_maskz_loadu_pd(valid, u + i);
      const I bits = _mm512_castpd_si512(x);
      const I ax = _mm512_and_si512(bits, abs_mask);
      const M neg = _mm512_movepi64_mask(bits);
      const M beyond_direct = _mm512_cmpgt_epi64_mask(ax, direct_end);
      const M from_zero = _mm512_cmpgt_epi64_mask(ax, zero_below);
      const M from_one = _mm512_cmpgt_epi64_mask(ax, one_below);
      const M nan = _mm512_cmpgt_epi64_mask(ax, inf);
      const M direct = valid & ~beyond_direct;
      const M tail = beyond_direct & ~neg & ~from_zero;
      const M lower = beyond_direct & neg & ~from_one;
      const M one = neg & from_one & ~nan;
      append(kRegionDirect, direct, x, i);
      append(kRegionTail, tail, x, i);
      append(kRegionLower, lower, x, i);
      if (ones_out) {
        // 1.0 in every valid place: the other lanes' results overwrite
        // theirs later (every lane of the block lies in one list).
        if (VEK_LIKELY(valid == 0xff))
          _mm512_storeu_pd(o + i, splat(1.0));
        else
          _mm512_mask_storeu_pd(o + i, valid, splat(1.0));
      } else {
        append(kRegionOne, one, x, i);
      }
      // the rest: x >= kZeroFrom and NaN
      unsigned other = static_cast<unsigned>((from_zero & ~neg) | nan);
      while (VEK_UNLIKELY(other != 0)) {
        const int lane = __builtin_ctz(other);
        s.at[kRegionOther][n[kRegionOther]++] = static_cast<uint16_t>(i + lane);
        other &= other - 1;
      }
    }
    for (unsigned r = 0; r < kRegions; ++r) s.count[r] = n[r];
    s.ones_written = ones_out;
  }

  // The scalar kernel for the lanes of x[0, 8) in the mask failed.
  static VEK_AVX512_INLINE void redo(unsigned failed, const double* x, double* r) {
    while (VEK_UNLIKELY(failed != 0)) {
      const int lane = __builtin_ctz(failed);
      r[lane] = upper<WithFma>(x[lane]);
      failed &= failed - 1;
    }
  }

  // group(x, r) computes x[0, 8) into r[0, 8) and returns the lanes that
  // failed; the last one to seven inputs of a list run as a group padded
  // with copies of the list's last input (whose results are dropped).
  template <class Group>
  static VEK_AVX512_INLINE void lanes(Group group, const double* x, size_t n, double* r) {
    size_t k = 0;
    // Two groups per step, one branch for both.
    for (; k + 16 <= n; k += 16) {
      const unsigned failed = group(x + k, r + k) | group(x + k + 8, r + k + 8) << 8;
      if (VEK_UNLIKELY(failed != 0)) {
        redo(failed & 0xffu, x + k, r + k);
        redo(failed >> 8, x + k + 8, r + k + 8);
      }
    }
    for (; k + 8 <= n; k += 8) redo(group(x + k, r + k), x + k, r + k);
    if (k == n) return;
    alignas(64) double xs[8], rs[8];
    for (size_t j = 0; j < 8; ++j) xs[j] = x[k + j < n ? k + j : n - 1];
    redo(group(xs, rs) & ((1u << (n - k)) - 1), xs, rs);
    for (size_t j = 0; k + j < n; ++j) r[k + j] = rs[j];
  }
  static VEK_TARGET_AVX512 void direct(const double* x, size_t n, double* r) {
    lanes([](const double* a, double* b)
              VEK_TARGET_AVX512 VEK_INLINE_LAMBDA { return direct8(a, b); },
          x, n, r);
  }
  static VEK_TARGET_AVX512 void tail(const double* x, size_t n, double* r) {
    lanes([](const double* a, double* b)
              VEK_TARGET_AVX512 VEK_INLINE_LAMBDA { return tail8<false>(a, b); },
          x, n, r);
  }
  static VEK_TARGET_AVX512 void lower(const double* x, size_t n, double* r) {
    lanes([](const double* a, double* b)
              VEK_TARGET_AVX512 VEK_INLINE_LAMBDA { return tail8<true>(a, b); },
          x, n, r);
  }
};

// The quantile's common lanes: q = min(p, 1 - p) >= 2^-6 and 1/2 - q > 2^-7,
// that is p in [2^-6, 1/2 - 2^-7) or (1/2 + 2^-7, 1 - 2^-6] (1 - p and
// 1/2 - q are exact there): the central and binade rows of upper_inverse.
static_assert(kInvBinadeFrom == 0x1p-6 && kInvSeriesEnd == 0x1p-7 && kInvNearWidth == 16 &&
                  kInvNearDegree == 9 && kInvColRest == 5 && kInvNearColB0 == 13,
              "the common lanes' bounds and the row layout below");

// q = min(p, 1 - p) and the sign of the result (- for p < 1/2, and once
// more for Qinv) for eight lanes of p in (0, 1), as lower_inverse forms them.
template <bool Negated>
VEK_AVX512_INLINE V lower_q(V p, M& flip) {
  const V omp = splat(1.0) - p;
  const M negative = _mm512_cmp_pd_mask(p, splat(0.5), _CMP_LT_OQ);
  flip = Negated ? static_cast<M>(~negative) : negative;
  return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(p, omp, _CMP_LT_OQ), omp, p);
}

// Pass one of the quantile's block, for p[0, 8): the common lanes (the mask
// returned), and for each lane the sign of its result (flip: - for p < 1/2,
// and once more for Qinv), the x of its row (delta for the central rows, q
// for the binade rows) and the byte offset of the row in kInvNearRows, each
// formed as upper_inverse forms them. The other lanes take p = 1/4 + 2^-9,
// for which every operation here is exact (delta 2^8 + 1/2 = 64 converts
// without inexact), and with no common lane the caller computes nothing
// past this point, so that the scalar kernel alone raises the flags of
// those lanes.
template <bool Negated>
VEK_AVX512_INLINE M inverse_select8(V p_in, M& flip, V& x, I& offset) {
  const M common = static_cast<M>((_mm512_cmp_pd_mask(p_in, splat(0x1p-6), _CMP_GE_OQ) &
                                   _mm512_cmp_pd_mask(p_in, splat(0.5 - 0x1p-7), _CMP_LT_OQ)) |
                                  (_mm512_cmp_pd_mask(p_in, splat(0.5 + 0x1p-7), _CMP_GT_OQ) &
                                   _mm512_cmp_pd_mask(p_in, splat(1.0 - 0x1p-6), _CMP_LE_OQ)));
  const V q = lower_q<Negated>(_mm512_mask_blend_pd(common, splat(0.25 + 0x1p-9), p_in), flip);
  const V delta = splat(0.5) - q;
  const M central = _mm512_cmp_pd_mask(q, splat(0.25), _CMP_GE_OQ);
  const I ic =
      _mm512_sub_epi64(_mm512_cvttpd_epi64(delta * splat(exp2i(-kInvCentralStepLog2)) + splat(0.5)),
                       splat64(kInvCentralFirst));
  constexpr int kShift = 52 - kInvBinadePerLog2;
  const I ib = _mm512_add_epi64(
      _mm512_sub_epi64(_mm512_srli_epi64(_mm512_castpd_si512(q), kShift),
                       splat64(static_cast<long long>(bits_of(kInvBinadeFrom) >> kShift))),
      splat64(kInvCentralLast - kInvCentralFirst + 1));
  constexpr int kRowBytesLog2 = 7;
  static_assert(sizeof kInvNearRows[0] == 1u << kRowBytesLog2, "the row offset by a shift");
  offset = _mm512_slli_epi64(_mm512_mask_blend_epi64(central, ib, ic), kRowBytesLog2);
  x = _mm512_mask_blend_pd(central, q, delta);
  return common;
}

// Columns c .. c + 3 of eight rows, each column in one vector: every row
// read by a 256-bit load, the rows paired into vectors (rows 0 and 2, 1 and
// 3, 4 and 6, 5 and 7), then two steps of shuffles; columns8 for c .. c + 7.
VEK_AVX512_INLINE V two_halves(const double* a, const double* b) {
  return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(a)), _mm256_loadu_pd(b), 1);
}
VEK_AVX512_INLINE void columns4(const double* const* rows, int c, V* col) {
  const V a0 = two_halves(rows[0] + c, rows[2] + c), a1 = two_halves(rows[1] + c, rows[3] + c);
  const V a2 = two_halves(rows[4] + c, rows[6] + c), a3 = two_halves(rows[5] + c, rows[7] + c);
  // lanes: {r0, r1, r0, r1, r2, r3, r2, r3} of columns c, c + 2 (lo) or
  // c + 1, c + 3 (hi), and the same of rows 4 to 7
  const V lo01 = _mm512_unpacklo_pd(a0, a1), hi01 = _mm512_unpackhi_pd(a0, a1);
  const V lo23 = _mm512_unpacklo_pd(a2, a3), hi23 = _mm512_unpackhi_pd(a2, a3);
  col[c] = _mm512_shuffle_f64x2(lo01, lo23, 0x88);  // 128-bit parts 0, 2 of each
  col[c + 1] = _mm512_shuffle_f64x2(hi01, hi23, 0x88);
  col[c + 2] = _mm512_shuffle_f64x2(lo01, lo23, 0xdd);  // parts 1, 3
  col[c + 3] = _mm512_shuffle_f64x2(hi01, hi23, 0xdd);
}
VEK_AVX512_INLINE void columns8(const double* const* rows, int c, V* col) {
  columns4(rows, c, col);
  columns4(rows, c + 4, col);
}

// r with its sign flipped in the lanes of flip, stored; returns the lanes
// not in ok.
VEK_AVX512_INLINE unsigned store_signed(V r, M flip, M ok, double* rp) {
  const V signed_r = _mm512_castsi512_pd(
      _mm512_mask_xor_epi64(_mm512_castpd_si512(r), flip, _mm512_castpd_si512(r),
                            splat64(static_cast<long long>(1ull << 63))));
  _mm512_store_pd(rp, signed_r);
  return static_cast<unsigned>(~ok) & 0xffu;
}

// poly_dd<WithFma, kDegree, kWithLow> for one row per lane, the rows'
// columns in col, and the bound err times InverseAccuratePhase::kWiden, as
// upper_inverse passes it to rounds_alike.
template <int kDegree, bool kWithLow>
VEK_AVX512_INLINE void poly_dd8(const V* col, V d, V dl, V& hi, V& lo, V& err) {
  const V* rest_col = col + kInvColRest;
  const V rest = estrin8<kDegree - 1>(rest_col, d);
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

// Pass two for eight lanes of pass one: each lane makes upper_inverse's
// operations for its central or binade row in the same order (poly_dd,
// rounds_alike), so its bits are the scalar kernel's, and r gets the sign.
// Returns the lanes whose rounding test fails, and those not common.
VEK_AVX512_INLINE unsigned inverse_rows8(M common, M flip, const double* xp, const uint64_t* offset,
                                         double* rp) {
  const double* rows[8];
  for (int k = 0; k < 8; ++k)
    rows[k] =
        reinterpret_cast<const double*>(reinterpret_cast<const char*>(kInvNearRows) + offset[k]);
  V col[kInvNearWidth];
  for (int c = 0; c < kInvNearWidth; c += 8) columns8(rows, c, col);
  const V d = _mm512_load_pd(xp) - col[kInvNearColCentre];
  V hi, lo, err;
  poly_dd8<kInvNearDegree, false>(col, d, splat(0.0), hi, lo, err);
  // rounds_alike
  const V lower = hi + (lo - err);
  const V r = hi + (lo + err);
  return store_signed(r, flip, static_cast<M>(le(r, lower) & common), rp);
}

// Eight lanes of the series, 1/2 - 2^-7 <= p <= 1/2 + 2^-7 (delta <=
// kInvSeriesEnd): upper_inverse's operations in its order, the results
// signed into r[0, 8). Returns the lanes whose rounding test fails.
template <bool Negated>
VEK_AVX512_INLINE unsigned series8(const double* pp, double* rp) {
  M flip;
  const V delta = splat(0.5) - lower_q<Negated>(_mm512_load_pd(pp), flip);
  const V w = delta * delta;
  V a[kInvSeriesTerms];
  for (int k = 0; k < kInvSeriesTerms; ++k) a[k] = splat(kInvSeries[k]);
  const V rest = estrin8<kInvSeriesTerms>(a, w);
  const V hi = delta * splat(kInvSqrt2PiHi);
  const V lo =
      fmsub(delta, splat(kInvSqrt2PiHi), hi) + delta * fmadd(w, rest, splat(kInvSqrt2PiLo));
  const V err = splat(kInvSeriesEps * InverseAccuratePhase::kWiden) * hi;
  const V lower = hi + (lo - err);
  const V r = hi + (lo + err);
  return store_signed(r, flip, le(r, lower), rp);
}

// Eight lanes of the log rows, 0 < q < 2^-6: minus_log_dd<WithFma>, then
// the row of Lh and poly_dd<WithFma, kInvLogDegree, true>, each in its
// order, the results signed into r[0, 8). Returns the lanes whose rounding
// test fails.
static_assert(kInvLnLog2 == 7 && kInvLog1pTerms == 7 && kInvLogDegree == 11 && kInvLogWidth == 18 &&
                  kInvLogColB0 == 15 && kInvLogColCentre == 17,
              "the log lanes' tables as read below");
template <bool Negated>
VEK_AVX512_INLINE unsigned log8(const double* pp, double* rp) {
  M flip;
  const V q = lower_q<Negated>(_mm512_load_pd(pp), flip);
  // minus_log_dd: a subnormal q scaled by 2^64 (exact for every q here)
  const M tiny = _mm512_cmp_pd_mask(q, splat(0x1p-1022), _CMP_LT_OQ);
  const I b = _mm512_castpd_si512(_mm512_mask_blend_pd(tiny, q, q * splat(0x1p64)));
  const I e = _mm512_sub_epi64(_mm512_mask_blend_epi64(tiny, splat64(1023), splat64(1023 + 64)),
                               _mm512_srli_epi64(b, 52));
  const V m =
      _mm512_castsi512_pd(_mm512_or_si512(_mm512_and_si512(b, splat64(0x000fffffffffffffLL)),
                                          splat64(static_cast<long long>(bits_of(1.0)))));
  const double* ln_rows[8];
  rows_of(kInvLn, _mm512_srli_epi64(b, 52 - kInvLnLog2), (1u << kInvLnLog2) - 1, ln_rows);
  V T[4];
  columns4(ln_rows, 0, T);
  const V ph = m * T[0];
  const V pl = fmsub(m, T[0], ph);
  const V rh = ph - splat(1.0);
  const V s2 = rh * rh;
  const V s2e = fmsub(rh, rh, s2);
  V c[kInvLog1pTerms];
  for (int k = 0; k < kInvLog1pTerms; ++k) c[k] = splat(kInvLog1p[k]);
  const V t2 = fmadd(s2, rh * estrin8<kInvLog1pTerms>(c, rh), splat(-0.5) * s2);
  const V u = rh + t2;
  const V ue = (rh - u) + t2;
  const V plc = fmadd(pl, s2 - rh, pl);
  const V ed = _mm512_cvtepi64_pd(e);
  const V s1 = fmadd(ed, splat(kInvLn2Hi), T[1]);
  const V v = fmadd(ed, splat(kInvLn2Lo), T[2]);
  const V w = v - u;
  const V we = (-u - w) + v;
  const V Lh = s1 + w;
  const V e2 = (s1 - Lh) + w;
  const V Ll = e2 + (((we - ue) + splat(0.5) * s2e) - plc);
  // the row of Lh
  constexpr int kShift = 52 - kInvLogPerBinadeLog2;
  const double* rows[8];
  rows_of(kInvLogRows,
          _mm512_sub_epi64(_mm512_srli_epi64(_mm512_castpd_si512(Lh), kShift),
                           splat64(static_cast<long long>(bits_of(kInvLogFrom) >> kShift))),
          ~uint64_t{0}, rows);
  V col[kInvLogWidth];
  columns8(rows, 0, col);
  columns8(rows, 8, col);
  column_pair(rows, 16, col);
  const V d = Lh - col[kInvLogColCentre];
  V hi, lo, err;
  poly_dd8<kInvLogDegree, true>(col, d, Ll, hi, lo, err);
  const V lower = hi + (lo - err);
  const V r = hi + (lo + err);
  return store_signed(r, flip, le(r, lower), rp);
}

// The quantile's block in three passes, each lane making the operations of
// lower_inverse<WithFma> in its order, so that every result has the scalar
// kernel's bits (and the block raises the scalar calls' flags):
//   pass one    selects the common lanes (the central and binade rows) and
//               their rows for the whole block, eight lanes per step (the
//               last group loaded under a mask: its missing lanes are not
//               common);
//   pass two    evaluates those rows eight lanes at a time, reading each
//               lane's row offset from memory, and appends the other lanes
//               and those whose rounding test fails to a list by kCompress,
//               without a branch per lane;
//   pass three  sorts the list by p's bits into the series lanes, the log
//               rows' lanes and the rest; the first two run eight wide
//               (series8, log8), the rest and every lane whose rounding test
//               fails take the scalar kernel.
// Splitting the selection from the rows keeps each step's chain of
// operations short, so that the steps overlap. The results go to a buffer
// and are stored last: the inputs are read before any output is written, so
// the block may run in place. In another rounding mode the scalar kernel
// throughout.
template <bool Negated>
VEK_AVX512_INLINE void inverse_part(const double* u, size_t m, char* out, ptrdiff_t sout) {
  static_assert(kBlock % 8 == 0, "whole groups of eight");
  static_assert(sizeof kInvNearRows[0] % 32 == 0, "rows read by aligned 256-bit loads");
  alignas(64) double x[kBlock], r[kBlock];
  alignas(64) uint64_t offset[kBlock];
  M common[kBlock / 8], flip[kBlock / 8];
  prefetch_ahead(u, out, sout);
  const size_t groups = (m + 7) / 8;
  for (size_t g = 0; g < groups; ++g) {
    const size_t i = 8 * g;
    const M valid = m - i >= 8 ? M{0xff} : static_cast<M>((1u << (m - i)) - 1);
    V xg;
    I off;
    common[g] = inverse_select8<Negated>(_mm512_maskz_loadu_pd(valid, u + i), flip[g], xg, off);
    _mm512_store_pd(x + i, xg);
    _mm512_store_si512(offset + i, off);
  }
  // The places of the failed lanes, one byte each (kBlock <= 256): the
  // group's kCompress bytes plus its first place in every byte (the bytes
  // past the count are overwritten by the next group).
  uint8_t failed_at[kBlock + 8];
  size_t n_failed = 0;
  for (size_t g = 0; g < groups; ++g) {
    const size_t i = 8 * g;
    const unsigned failed =
        common[g] == 0 ? 0xffu : inverse_rows8(common[g], flip[g], x + i, offset + i, r + i);
    const uint64_t places = kCompress[failed] + i * 0x0101010101010101u;
    std::memcpy(failed_at + n_failed, &places, sizeof places);
    n_failed += static_cast<size_t>(__builtin_popcount(failed));
  }
  // The last group's lanes past m are listed too.
  while (n_failed > 0 && failed_at[n_failed - 1] >= m) --n_failed;
  // Pass three (quantile_blocks.hpp): the series and the log rows eight at a
  // time, padded with copies of their last lane; the rest by the scalar
  // kernel.
  QuantileLeftovers left;
  sort_leftovers(failed_at, n_failed, u, left);
  for (size_t k = 0; k < left.n[kKindSeries]; k += 8) {
    alignas(64) double ps[8], rs[8];
    gather_places<8>(left.at[kKindSeries], k, left.n[kKindSeries], u, ps);
    const unsigned failed = series8<Negated>(ps, rs);
    scatter_places<Negated, 8>(left.at[kKindSeries], k, left.n[kKindSeries], failed, ps, rs, r);
  }
  for (size_t k = 0; k < left.n[kKindLog]; k += 8) {
    alignas(64) double ps[8], rs[8];
    gather_places<8>(left.at[kKindLog], k, left.n[kKindLog], u, ps);
    const unsigned failed = log8<Negated>(ps, rs);
    scatter_places<Negated, 8>(left.at[kKindLog], k, left.n[kKindLog], failed, ps, rs, r);
  }
  for (size_t k = 0; k < left.n[kKindRest]; ++k)
    r[left.at[kKindRest][k]] = inverse_scalar<Negated>(u[left.at[kKindRest][k]]);
  store_block(r, m, out, sout);
}
template <bool Negated>
VEK_TARGET_AVX512 void inverse_block(const double* u, size_t m, char* out, ptrdiff_t sout) {
  if (VEK_UNLIKELY(!vek_rounds_to_nearest())) return inverse_scalar_block<Negated>(u, m, out, sout);
  // The driver's blocks hold at most kBlock elements; longer calls in parts.
  for (size_t i = 0; i < m; i += kBlock)
    inverse_part<Negated>(u + i, m - i < size_t{kBlock} ? m - i : size_t{kBlock},
                          out + static_cast<ptrdiff_t>(i) * sout, sout);
}

}  // namespace
}  // namespace vek_detail

extern "C" VEK_TARGET_AVX512 void vek_detail_ugaussian_Q_block_avx512(const double* u, size_t m,
                                                                      char* out, ptrdiff_t sout) {
  vek_detail::upper_block<vek_detail::Avx512Tails>(u, m, out, sout);
}
extern "C" VEK_TARGET_AVX512 void vek_detail_ugaussian_Pinv_block_avx512(const double* p, size_t m,
                                                                         char* out,
                                                                         ptrdiff_t sout) {
  vek_detail::inverse_block<false>(p, m, out, sout);
}
extern "C" VEK_TARGET_AVX512 void vek_detail_ugaussian_Qinv_block_avx512(const double* p, size_t m,
                                                                         char* out,
                                                                         ptrdiff_t sout) {
  vek_detail::inverse_block<true>(p, m, out, sout);
}

#endif  // VEK_HAVE_AVX512_KERNEL
