// SPDX-License-Identifier: MIT
// The scalar steps the vector blocks of the quantiles share
// (arch/avx512_tails.cpp, eight lanes; arch/avx2_tails.cpp, four lanes):
// the scalar kernel of a lane, the sort of a block's leftover lanes into
// kinds, the groups of one kind's places, and the block's stores. Each
// function is inlined into the vector block's function, so that the scalar
// kernel is compiled for its target (FMA in one instruction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tail_blocks.hpp"
#include "ugaussian_inv_kernel.hpp"

namespace vek_detail {
namespace {

// Pinv(p), or Qinv(p) = -Pinv(p) as kernel_list.cpp forms it, by the fma
// kernel.
template <bool Negated>
VEK_INLINE double inverse_scalar(double p) {
  return Negated ? -lower_inverse<WithFma, InverseAccuratePhase, true>(p)
                 : lower_inverse<WithFma>(p);
}

// A block's places (one byte each) of the lanes its vector rows did not
// decide, by kind: the series (1/2 - 2^-7 <= p <= 1/2 + 2^-7), the log rows
// (0 < q < 2^-6) and the rest, each in increasing order.
static_assert(kBlock <= 256, "a place in a byte");
enum QuantileKind { kKindSeries, kKindLog, kKindRest };
struct QuantileLeftovers {
  uint8_t at[3][kBlock];
  size_t n[3];
};

// The sort, without a branch per lane: p's bits against the kinds' ends
// (positive doubles order as their bits; 1 - p is exact for p >= 1/2, so
// that q < 2^-6 is p < 2^-6 or p > 1 - 2^-6), each range of bits [a, b]
// tested as x - a <= b - a, unsigned.
VEK_INLINE void sort_leftovers(const uint8_t* failed_at, size_t n_failed, const double* u,
                               QuantileLeftovers& s) {
  const auto within = [](uint64_t x, uint64_t a, uint64_t b) {
    return static_cast<unsigned>(x - a <= b - a);
  };
  const uint64_t series_from = bits_of(0.5 - kInvSeriesEnd),
                 series_to = bits_of(0.5 + kInvSeriesEnd);
  const uint64_t log_below = bits_of(kInvBinadeFrom) - 1;        // 0 < p < 2^-6
  const uint64_t log_above = bits_of(1.0 - kInvBinadeFrom) + 1;  // 1 - 2^-6 < p < 1
  s.n[kKindSeries] = s.n[kKindLog] = s.n[kKindRest] = 0;
  for (size_t k = 0; k < n_failed; ++k) {
    const uint8_t at = failed_at[k];
    const uint64_t b = bits_of(u[at]);
    const unsigned series = within(b, series_from, series_to);
    const unsigned log = within(b, 1, log_below) | within(b, log_above, bits_of(1.0) - 1);
    for (int kind = 0; kind < 3; ++kind) s.at[kind][s.n[kind]] = at;
    s.n[kKindSeries] += series;
    s.n[kKindLog] += log;
    s.n[kKindRest] += 1 - series - log;  // the kinds are disjoint
  }
}

// ps[0, L) = p at the places at[k, k + L) of n, the last place repeated past n.
template <int L>
VEK_INLINE void gather_places(const uint8_t* at, size_t k, size_t n, const double* u, double* ps) {
  for (size_t j = 0; j < L; ++j) ps[j] = u[at[k + j < n ? k + j : n - 1]];
}

// r at those places from rs, or by the scalar kernel for the lanes in failed.
template <bool Negated, int L>
VEK_INLINE void scatter_places(const uint8_t* at, size_t k, size_t n, unsigned failed,
                               const double* ps, const double* rs, double* r) {
  for (size_t j = 0; j < L && k + j < n; ++j)
    r[at[k + j]] = VEK_UNLIKELY(failed >> j & 1) ? inverse_scalar<Negated>(ps[j]) : rs[j];
}

// Ask for the inputs of the block after the next, and for a contiguous
// output its places, while this block runs: the work of two blocks hides
// their cache misses, which the hardware prefetchers alone leave to stall the
// block when the core's caches are shared. A prefetch never faults, past the
// arrays' ends included (the addresses are formed as integers, not as
// pointers past the arrays).
VEK_INLINE void prefetch_ahead(const double* u, char* out, ptrdiff_t sout) {
  constexpr uintptr_t kBytes = kBlock * sizeof(double), kLine = 64;
  const uintptr_t next_u = reinterpret_cast<uintptr_t>(u) + 2 * kBytes;
  const uintptr_t next_out = reinterpret_cast<uintptr_t>(out) + 2 * kBytes;
  for (uintptr_t i = 0; i < kBytes; i += kLine) {
    __builtin_prefetch(reinterpret_cast<const void*>(next_u + i), 0, 3);
    if (sout == static_cast<ptrdiff_t>(sizeof(double)))
      __builtin_prefetch(reinterpret_cast<const void*>(next_out + i), 1, 3);
  }
}

// The block's results from its buffer, last.
VEK_INLINE void store_block(const double* r, size_t m, char* out, ptrdiff_t sout) {
  if (sout == static_cast<ptrdiff_t>(sizeof(double))) {
    std::memcpy(out, r, m * sizeof(double));
  } else {
    for (size_t i = 0; i < m; ++i) store_at(out, sout, i, r[i]);
  }
}

// The whole block by the scalar kernel, for the other rounding modes.
template <bool Negated>
VEK_INLINE void inverse_scalar_block(const double* u, size_t m, char* out, ptrdiff_t sout) {
  for (size_t i = 0; i < m; ++i) store_at(out, sout, i, inverse_scalar<Negated>(u[i]));
}

}  // namespace
}  // namespace vek_detail
