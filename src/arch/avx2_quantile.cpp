// SPDX-License-Identifier: MIT
// The normal quantiles Pinv and Qinv over arrays with AVX2 and FMA, four
// lanes: the block functions of the kernel "avx2" (kernel_list.cpp) for
// them and for the lognormal quantiles. The AVX-512 block
// (avx512_tails.cpp, inverse_part) four wide, in the same three passes:
//   pass one    selects the common lanes, q = min(p, 1 - p) in [2^-6,
//               1/2 - 2^-7) (the central and binade rows of upper_inverse,
//               ugaussian_inv_kernel.hpp), and their rows and x, for the
//               whole block;
//   pass two    evaluates those rows four lanes at a time and lists the
//               other lanes and those whose rounding test fails;
//   pass three  sorts the list by p's bits into the series lanes (1/2 -
//               2^-7 <= p <= 1/2 + 2^-7), the log rows' lanes (0 < q < 2^-6)
//               and the rest; the first two run four wide, the rest (p
//               outside (0, 1), NaN) and every lane whose rounding test fails
//               take the scalar lower_inverse<WithFma>.
//
// Each lane makes the operations of lower_inverse<WithFma> in its order, on
// the same table rows (four rows read in column pairs and transposed): the
// selection of q, the sign, the row, poly_dd, minus_log_dd and
// rounds_alike. The vector instructions are the scalar ones four wide
// (vfmadd/vfmsub are fma(a, b, c) and fma(a, b, -c), each rounded once), so a
// lane that passes its rounding test holds the scalar result's bits. The
// integer steps where AVX2 has no instruction are formed exactly another
// way: the central row's index by truncation in double and the bits of
// 2^52 + i, and the exponent of q as a double likewise. Lanes not common
// compute p = 1/4 + 2^-9 in pass one (every operation exact), and a group
// with no common lane computes nothing more, so that only the scalar kernel
// raises their flags; the padded last groups of pass three repeat a lane of
// their list.
//
// The results go to a buffer and are stored last: the inputs are read before
// any output is written, so the block may run in place. The vector code runs
// in round-to-nearest only; in the other modes the whole block takes the
// scalar kernel.
#include "cpu_features.hpp"

#if defined(VEK_HAVE_AVX2_KERNEL)

#include <immintrin.h>

#include <cstring>

#include "../kernel_list.hpp"
#include "../scalar_blocks.hpp"
#include "../tail_blocks.hpp"

#define VEK_AVX2_INLINE inline __attribute__((always_inline)) VEK_TARGET_AVX2

namespace vek_detail {
namespace {

typedef __m256d V;
typedef __m256i I;

VEK_AVX2_INLINE V splat(double x) { return _mm256_set1_pd(x); }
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
VEK_AVX2_INLINE unsigned lanes_of(V mask) {
  return static_cast<unsigned>(_mm256_movemask_pd(mask));
}

// The integer 0 <= i < 2^52 in a double, exactly: the bits of 2^52 + i.
VEK_AVX2_INLINE V double_of_small(I i) {
  return _mm256_castsi256_pd(
             _mm256_add_epi64(i, splat64(static_cast<long long>(bits_of(0x1p52))))) -
         splat(0x1p52);
}

// estrin<WithFma, N> with one vector per coefficient.
template <int N>
VEK_AVX2_INLINE V estrin4(const V* a, V x) {
  if constexpr (N == 1) {
    return a[0];
  } else if constexpr (N == 2) {
    return fmadd(a[1], x, a[0]);
  } else {
    constexpr int H = estrin_split(N);
    V xh = x * x;
    if constexpr (H >= 4) xh = xh * xh;
    if constexpr (H >= 8) xh = xh * xh;
    return fmadd(estrin4<N - H>(a + H, x), xh, estrin4<H>(a, x));
  }
}

// col[c] = {r0[c], r1[c], r2[c], r3[c]} and the same for c + 1 (c even),
// from four rows of 16-byte aligned doubles: two 128-bit loads per row pair
// and two unpacks.
VEK_AVX2_INLINE void column_pair(const double* const* rows, int c, V* col) {
  const V x02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(rows[0] + c)),
                                     _mm_load_pd(rows[2] + c), 1);
  const V x13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(rows[1] + c)),
                                     _mm_load_pd(rows[3] + c), 1);
  col[c] = _mm256_unpacklo_pd(x02, x13);
  col[c + 1] = _mm256_unpackhi_pd(x02, x13);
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
static_assert(kInvNearWidth % 2 == 0 && kInvLogWidth % 2 == 0, "rows of whole column pairs");

// r with its sign flipped where flip has the sign bit, stored; returns the
// lanes not in ok.
VEK_AVX2_INLINE unsigned store_signed(V r, V flip, V ok, double* rp) {
  _mm256_store_pd(rp, _mm256_xor_pd(r, flip));
  return ~lanes_of(ok) & 0xfu;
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
  return lanes_of(common);
}

// Pass two for four common lanes of pass one (poly_dd<WithFma,
// kInvNearDegree, false>, rounds_alike). Returns the lanes whose rounding
// test fails, and those not common.
VEK_AVX2_INLINE unsigned inverse_rows4(unsigned common, V flip, const double* xp,
                                       const uint64_t* offset, double* rp) {
  const double* rows[4];
  rows_at(kInvNearRows, offset, rows);
  V col[kInvNearWidth];
  for (int c = 0; c < kInvNearWidth; c += 2) column_pair(rows, c, col);
  const V d = _mm256_load_pd(xp) - col[kInvNearColCentre];
  const V rest = estrin4<kInvNearDegree - 1>(col + kInvColRest, d);
  const V dsq = d * d;
  const V a0h = col[kInvColLead], a0l = col[kInvColLead + 1];
  const V a1h = col[kInvColLead + 2], a1l = col[kInvColLead + 3];
  const V p1 = a1h * d;
  const V p1e = fmsub(a1h, d, p1);
  const V hi = a0h + p1;
  const V s1e = (a0h - hi) + p1;
  const V low = col[kInvColA2Lo] * dsq;
  const V lo = fmadd(dsq, rest, ((p1e + fmadd(a1l, d, a0l)) + s1e) + low);
  const V err = fmadd(col[kInvNearColB0 + 1], dsq, col[kInvNearColB0]);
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
  column_pair(ln_rows, 0, T);
  column_pair(ln_rows, 2, T);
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
  const V rest = estrin4<kInvLogDegree - 1>(col + kInvColRest, d);
  const V dsq = d * d;
  const V a0h = col[kInvColLead], a0l = col[kInvColLead + 1];
  const V a1h = col[kInvColLead + 2], a1l = col[kInvColLead + 3];
  const V p1 = a1h * d;
  const V p1e = fmsub(a1h, d, p1);
  const V hi = a0h + p1;
  const V s1e = (a0h - hi) + p1;
  const V g =
      fmadd(d, fmadd(splat(3.0) * col[kInvColRest + 1], d, splat(2.0) * col[kInvColRest]), a1h);
  const V low = fmadd(g, Ll, col[kInvColA2Lo] * dsq);
  const V lo = fmadd(dsq, rest, ((p1e + fmadd(a1l, d, a0l)) + s1e) + low);
  const V err =
      fmadd(col[kInvLogColB0 + 1], dsq, col[kInvLogColB0]) * splat(InverseAccuratePhase::kWiden);
  const V lower = hi + (lo - err);
  const V r = hi + (lo + err);
  return store_signed(r, flip, le(r, lower), rp);
}

template <bool Negated>
VEK_AVX2_INLINE double inverse_scalar(double p) {
  return Negated ? -lower_inverse<WithFma, InverseAccuratePhase, true>(p)
                 : lower_inverse<WithFma>(p);
}

// r[at[k]] for the n places at[k] of one kind of lane, by group(p, r) four
// at a time (the last group padded with copies of the last p, whose results
// are dropped); a lane whose rounding test fails takes the scalar kernel.
template <bool Negated, class Group>
VEK_AVX2_INLINE void inverse_lanes(Group group, const uint8_t* at, size_t n, const double* u,
                                   double* r) {
  for (size_t k = 0; k < n; k += 4) {
    alignas(32) double ps[4], rs[4];
    for (size_t j = 0; j < 4; ++j) ps[j] = u[at[k + j < n ? k + j : n - 1]];
    const unsigned failed = group(ps, rs);
    for (size_t j = 0; j < 4 && k + j < n; ++j)
      r[at[k + j]] = VEK_UNLIKELY(failed >> j & 1) ? inverse_scalar<Negated>(ps[j]) : rs[j];
  }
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
  static_assert(kBlock % 4 == 0 && kBlock <= 256, "whole groups of four, a place in a byte");
  alignas(32) double x[kBlock], r[kBlock], flip[kBlock];
  alignas(32) uint64_t offset[kBlock];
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
  // The failed lanes by kind without a branch per lane, as in
  // avx512_tails.cpp: ranges of p's bits [a, b] tested as x - a <= b - a.
  const auto within = [](uint64_t v, uint64_t a, uint64_t b) {
    return static_cast<unsigned>(v - a <= b - a);
  };
  const uint64_t kSeriesFrom = bits_of(0.5 - kInvSeriesEnd),
                 kSeriesTo = bits_of(0.5 + kInvSeriesEnd);
  const uint64_t kLogBelow = bits_of(kInvBinadeFrom) - 1;        // 0 < p < 2^-6
  const uint64_t kLogAbove = bits_of(1.0 - kInvBinadeFrom) + 1;  // 1 - 2^-6 < p < 1
  uint8_t kind_at[3][kBlock];
  size_t n_kind[3] = {0, 0, 0};
  for (size_t k = 0; k < n_failed; ++k) {
    const uint8_t at = failed_at[k];
    const uint64_t b = bits_of(u[at]);
    const unsigned series = within(b, kSeriesFrom, kSeriesTo);
    const unsigned log = within(b, 1, kLogBelow) | within(b, kLogAbove, bits_of(1.0) - 1);
    kind_at[0][n_kind[0]] = at;
    kind_at[1][n_kind[1]] = at;
    kind_at[2][n_kind[2]] = at;
    n_kind[0] += series;
    n_kind[1] += log;
    n_kind[2] += 1 - series - log;  // the kinds are disjoint
  }
  inverse_lanes<Negated>([](const double* a, double* b)
                             VEK_TARGET_AVX2 VEK_INLINE_LAMBDA { return series4<Negated>(a, b); },
                         kind_at[0], n_kind[0], u, r);
  inverse_lanes<Negated>([](const double* a, double* b)
                             VEK_TARGET_AVX2 VEK_INLINE_LAMBDA { return log4<Negated>(a, b); },
                         kind_at[1], n_kind[1], u, r);
  for (size_t k = 0; k < n_kind[2]; ++k)
    r[kind_at[2][k]] = inverse_scalar<Negated>(u[kind_at[2][k]]);
  if (sout == static_cast<ptrdiff_t>(sizeof(double))) {
    std::memcpy(out, r, m * sizeof(double));
  } else {
    for (size_t i = 0; i < m; ++i) store_at(out, sout, i, r[i]);
  }
}

template <bool Negated>
VEK_TARGET_AVX2 void inverse_block(const double* u, size_t m, char* out, ptrdiff_t sout) {
  if (VEK_UNLIKELY(!vek_rounds_to_nearest())) {
    for (size_t i = 0; i < m; ++i) store_at(out, sout, i, inverse_scalar<Negated>(u[i]));
    return;
  }
  for (size_t i = 0; i < m; i += kBlock)
    inverse_part<Negated>(u + i, m - i < size_t{kBlock} ? m - i : size_t{kBlock},
                          out + static_cast<ptrdiff_t>(i) * sout, sout);
}

}  // namespace
}  // namespace vek_detail

extern "C" VEK_TARGET_AVX2 void vek_detail_ugaussian_Pinv_block_avx2(const double* p, size_t m,
                                                                     char* out, ptrdiff_t sout) {
  vek_detail::inverse_block<false>(p, m, out, sout);
}
extern "C" VEK_TARGET_AVX2 void vek_detail_ugaussian_Qinv_block_avx2(const double* p, size_t m,
                                                                     char* out, ptrdiff_t sout) {
  vek_detail::inverse_block<true>(p, m, out, sout);
}

#endif  // VEK_HAVE_AVX2_KERNEL
