// SPDX-License-Identifier: MIT
// The normal upper tail over arrays with NEON, two lanes: the block function
// of the kernel "neon" (kernel_list.cpp) on aarch64, for the direct region,
// the tail and the lower far tail of tail_blocks.hpp.
//
// The same construction as arch/avx2_tails.cpp, two lanes wide: each lane
// makes the operations of upper<WithFma> in the same order on the same
// rows (vfmaq_f64 is fma(a, b, c), rounded once; a * b - p is
// vfmaq_f64(-p, a, b)), the first rounding test per lane, and every lane
// that fails it, and a leftover lane, takes the scalar kernel. Rows are read
// in column pairs, one 128-bit load per row and two zips. The classification
// is tail_blocks.hpp's scalar one.
#include "cpu_features.hpp"

#if defined(VEK_HAVE_NEON_KERNEL)

#include <arm_neon.h>

#include "../kernel_list.hpp"
#include "../tail_blocks.hpp"

namespace vek_detail {
namespace {

typedef float64x2_t V;

struct VFma {
  static VEK_INLINE V mul_add(V a, V b, V c) { return vfmaq_f64(c, a, b); }
  static VEK_INLINE V mul_error(V a, V b, V p) { return vfmaq_f64(vnegq_f64(p), a, b); }
};

VEK_INLINE V splat(double x) { return vdupq_n_f64(x); }

// estrin<WithFma, N> with one vector per coefficient.
template <int N>
VEK_INLINE V estrin2(const V* a, V x) {
  if constexpr (N == 1) {
    return a[0];
  } else if constexpr (N == 2) {
    return VFma::mul_add(a[1], x, a[0]);
  } else {
    constexpr int H = N > 8 ? 8 : N > 4 ? 4 : 2;
    V xh = x * x;
    if constexpr (H >= 4) xh = xh * xh;
    if constexpr (H >= 8) xh = xh * xh;
    return VFma::mul_add(estrin2<N - H>(a + H, x), xh, estrin2<H>(a, x));
  }
}

// sum_dd<WithFma>, lead = a0 (hi, lo), a1 (hi, lo).
VEK_INLINE void sum_dd2(const V* lead, V d, V rest, V& hi, V& lo) {
  const V a0h = lead[0], a0l = lead[1], a1h = lead[2], a1l = lead[3];
  const V p1 = a1h * d;
  const V p1e = VFma::mul_error(a1h, d, p1);
  hi = a0h + p1;
  const V s1e = (a0h - hi) + p1;
  lo = VFma::mul_add(d * d, rest, (p1e + VFma::mul_add(a1l, d, a0l)) + s1e);
}

// col[c] = {r0[c], r1[c]} and the same for c + 1.
VEK_INLINE void column_pair(const double* const* rows, int c, V* col) {
  const V a = vld1q_f64(rows[0] + c), b = vld1q_f64(rows[1] + c);
  col[c] = vzip1q_f64(a, b);
  col[c + 1] = vzip2q_f64(a, b);
}

VEK_INLINE int failed_lanes(uint64x2_t ok) {
  return static_cast<int>((~vgetq_lane_u64(ok, 0) & 1) | (~vgetq_lane_u64(ok, 1) & 1) << 1);
}

static_assert(kDirectColLead == 0 && kDirectColRest % 2 == 0 && kTailColCentre == 0 &&
                  kTailColLead == 1 && kTailColRest % 2 == 1,
              "the pairs below start at even columns and cover these");

// tiny_lifted (ugaussian_kernel.hpp) of two lanes, by the bits.
VEK_INLINE V tiny_lifted2(V x) {
  const uint64x2_t b = vreinterpretq_u64_f64(x);
  const uint64x2_t sign = vdupq_n_u64(kSignBit);
  const uint64x2_t tiny =
      vcltq_u64(vsubq_u64(vbicq_u64(b, sign), vdupq_n_u64(1)), vdupq_n_u64(bits_of(kTinyLift) - 1));
  const uint64x2_t lifted = vorrq_u64(vandq_u64(b, sign), vdupq_n_u64(bits_of(kTinyLift)));
  return vreinterpretq_f64_u64(vbslq_u64(tiny, lifted, b));
}

// upper<WithFma> of two direct-region inputs where the first rounding test
// passes; returns the lanes that failed as a bit mask.
VEK_INLINE int direct2(const double* xp, double* rp) {
  // (the grid point from x as it is; d from x lifted, which has the same one)
  const V x0 = vld1q_f64(xp);
  const V x = tiny_lifted2(x0);
  const V y = x0 + splat(kDirectShift);
  const uint64x2_t row =
      vsubq_u64(vreinterpretq_u64_f64(y), vdupq_n_u64(bits_of(kDirectShift) - kDirectHalf));
  const V c = y - splat(kDirectShift);
  const V d = x - c;
  const V d2 = d * d;
  const double* const rows[2] = {kDirect[vgetq_lane_u64(row, 0)], kDirect[vgetq_lane_u64(row, 1)]};
  V col[kDirectRowWidth];
  for (int k = kDirectColLead; k < kDirectColRest + kDirectDegree - 1; k += 2)
    column_pair(rows, k, col);
  column_pair(rows, kDirectColBmax - kDirectColBmax % 2, col);
  const V rest = estrin2<kDirectDegree - 1>(col + kDirectColRest, d);
  V hi, lo;
  sum_dd2(col + kDirectColLead, d, rest, hi, lo);
  const V err = col[kDirectColBmax];
  const V lower = hi + (lo - err);
  const V r = hi + (lo + err);
  const uint64x2_t ok =
      vandq_u64(vcleq_f64(r, lower), vcleq_f64(d2, splat((kDirectStep / 2) * (kDirectStep / 2))));
  vst1q_f64(rp, r);
  return failed_lanes(ok);
}

// The tail (x >= 0) or, with Lower, the lower far tail (x < 0), t = |x|.
template <bool Lower>
VEK_INLINE int tail2(const double* xp, double* rp) {
  const V x = vld1q_f64(xp);
  const V t = vabsq_f64(x);
  const V h = t * t;
  const V hl = VFma::mul_error(t, t, h);
  const V shifted = VFma::mul_add(h, splat(-0.5 * kInvLn2N), splat(kExpShift));
  const V kd = shifted - splat(kExpShift);
  // k = bits(shifted) - bits(kExpShift) (the scalar kernel's low word), m = k >> 7
  const int64x2_t k = vsubq_s64(vreinterpretq_s64_f64(shifted),
                                vdupq_n_s64(static_cast<int64_t>(bits_of(kExpShift))));
  const int64x2_t m = vshrq_n_s64(k, kExp2Log2);
  const V scale = vreinterpretq_f64_s64(vshlq_n_s64(vaddq_s64(m, vdupq_n_s64(1023)), 52));
  const V w0 = VFma::mul_add(kd, splat(2 * kLn2NHi), h);
  const V w1 = VFma::mul_add(kd, splat(2 * kLn2NLo), hl);
  const V w = w0 + w1;
  const V wl = w1 - (w - w0);
  const V taylor[5] = {splat(kExpTaylor[0]), splat(kExpTaylor[1]), splat(kExpTaylor[2]),
                       splat(kExpTaylor[3]), splat(kExpTaylor[4])};
  const V z = VFma::mul_add(w * w, estrin2<5>(taylor, w), wl);
  constexpr int64_t kRowMask = (1 << kExp2Log2) - 1;
  const double* const exp_rows[2] = {kExp2[vgetq_lane_s64(k, 0) & kRowMask],
                                     kExp2[vgetq_lane_s64(k, 1) & kRowMask]};
  V T[4];
  column_pair(exp_rows, 0, T);
  column_pair(exp_rows, 2, T);
  const V p = T[2] * w;
  const V pe = VFma::mul_error(T[2], w, p);
  const V eh = T[0] + p;
  const V e1 = (T[0] - eh) + p;
  const V el = VFma::mul_add(T[2], z, VFma::mul_add(T[3], w, T[1]) + (e1 + pe));
  const double* const rows[2] = {kTail[tail_row(std::fabs(xp[0]))],
                                 kTail[tail_row(std::fabs(xp[1]))]};
  V col[kTailRowWidth];
  for (int c = kTailColCentre; c < kTailColRest + kTailDegree - 1; c += 2)
    column_pair(rows, c, col);
  column_pair(rows, kTailColEpsMax - kTailColEpsMax % 2, col);
  const V d = t - col[kTailColCentre];
  V rh, rl;
  sum_dd2(col + kTailColLead, d, estrin2<kTailDegree - 1>(col + kTailColRest, d), rh, rl);
  const V hi = eh * rh;
  const V lo = VFma::mul_error(eh, rh, hi) + VFma::mul_add(eh, rl, el * (rh + rl));
  const V eps = col[kTailColEpsMax];
  if constexpr (!Lower) {
    const V err = eps * hi;
    const V lower = hi + (lo - err);
    const V r = hi + (lo + err);
    vst1q_f64(rp, r * scale);
    return failed_lanes(vcleq_f64(r, lower));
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
    vst1q_f64(rp, r);
    return failed_lanes(vcleq_f64(r, lower));
  }
}

struct NeonTails {
  static constexpr bool kVector = true;
  static double scalar(double x) { return upper<WithFma>(x); }
  static VEK_INLINE void sort(const double* u, size_t m, Sorted& s, char*, ptrdiff_t) {
    sort_by_region(u, m, s);
  }
  static VEK_INLINE bool all_direct(const double* u, size_t m) { return all_direct_of(u, m); }
  // group(x, r) computes one group of lanes (a lambda: a direct call, which
  // -fsanitize=function leaves alone).
  template <class Group>
  static VEK_INLINE void lanes(Group group, const double* x, size_t n, double* r) {
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
      int failed = group(x + k, r + k) | group(x + k + 2, r + k + 2) << 2;
      while (VEK_UNLIKELY(failed != 0)) {
        const int lane = __builtin_ctz(static_cast<unsigned>(failed));
        r[k + lane] = upper<WithFma>(x[k + lane]);
        failed &= failed - 1;
      }
    }
    for (; k < n; ++k) r[k] = upper<WithFma>(x[k]);
  }
  static void direct(const double* x, size_t n, double* r) {
    lanes([](const double* a, double* b) { return direct2(a, b); }, x, n, r);
  }
  static void tail(const double* x, size_t n, double* r) {
    lanes([](const double* a, double* b) { return tail2<false>(a, b); }, x, n, r);
  }
  static void lower(const double* x, size_t n, double* r) {
    lanes([](const double* a, double* b) { return tail2<true>(a, b); }, x, n, r);
  }
};

}  // namespace
}  // namespace vek_detail

extern "C" void vek_detail_ugaussian_Q_block_neon(const double* u, size_t m, char* out,
                                                  ptrdiff_t sout) {
  vek_detail::upper_block<vek_detail::NeonTails>(u, m, out, sout);
}

#endif  // VEK_HAVE_NEON_KERNEL
