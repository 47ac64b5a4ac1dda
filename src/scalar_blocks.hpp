// SPDX-License-Identifier: MIT
// The block functions of the scalar kernels for the log-tail, the quantiles
// and the density: a block of inputs, each element by the scalar kernel of
// one arithmetic (kernel_list.cpp instantiates them for the portable and
// fma kernels; the avx2 kernel's logQ block is arch/avx2_log_tails.cpp).
// The second pass of their array entry points (array_driver.hpp).
//
// A kernel that branches on the region of its argument mispredicts about
// once per element over inputs that switch regions at random. Where that
// costs more than a sort, sorted_block sorts a block whose inputs do not
// all lie in the common region by region first (a branch-free counting
// sort into one list, region after region, each in increasing order of
// place), and the kernel then runs over that list: its branches change
// direction only where one region's run ends. Each result goes to its own
// place; the order of the calls changes the time, never a result, a flag
// or the rounding: every element is one call of the same scalar function
// in any rounding mode.
//
// Every family takes plain_block today, the scalar kernel in order: the
// quantile kernel picks its side of 1/2 and its rows without a branch, and
// sorting its blocks measured 1.17-1.24 times the plain loop's time on p
// uniform in (0, 1) (bench/array_blocks_bench.cpp, which keeps the sorted
// loop as its comparison row; docs/performance.md). The avx512 kernel has
// its own quantile blocks (arch/avx512_tails.cpp).
//
// R provides
//   R::scalar(x)   the family's scalar function of the kernel's arithmetic;
//   R::kRegions    how many regions R::region tells apart (at most 5);
//   R::region(x)   the region of x, 0 for the common one, by the kernel's own
//                  tests and without a branch (nor an ordered comparison of a
//                  NaN: no flag); a region that is only a bound on where the
//                  kernel branches still gives the right result, only slower.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tail_blocks.hpp"
#include "ugaussian_inv_kernel.hpp"
#include "ugaussian_log_kernel.hpp"
#include "ugaussian_pdf_kernel.hpp"

namespace vek_detail {
namespace {

constexpr unsigned kRegionBits = 12;  // a count per region, up to kBlock
static_assert(kBlock < (1u << kRegionBits), "a count fits in its field");

// out[i * sout] = R::scalar(u[i]) for i < m <= kBlock (byte stride sout); u
// never shares memory with out.
template <class R>
VEK_INLINE void sorted_block(const double* u, size_t m, char* out, ptrdiff_t sout) {
  static_assert(R::kRegions >= 1 && R::kRegions * kRegionBits <= 64, "counts in one word");
  // Most blocks of typical data lie in the common region: a scan that stops
  // at the first input outside it decides those before any sorting.
  size_t first = 0;
  while (first < m && R::region(u[first]) == 0) ++first;
  if (first == m) {
    for (size_t i = 0; i < m; ++i) store_at(out, sout, i, R::scalar(u[i]));
    return;
  }
  unsigned char region[kBlock];
  uint64_t counts = first;
  for (size_t i = 0; i < first; ++i) region[i] = 0;
  for (size_t i = first; i < m; ++i) {
    const unsigned r = R::region(u[i]);
    region[i] = static_cast<unsigned char>(r);
    counts += uint64_t{1} << (kRegionBits * r);
  }
  constexpr uint64_t kMask = (uint64_t{1} << kRegionBits) - 1;
  // The start of each region's run in the list, all in one word.
  uint64_t fill = 0, start = 0;
  for (unsigned r = 0; r < R::kRegions; ++r) {
    fill |= start << (kRegionBits * r);
    start += (counts >> (kRegionBits * r)) & kMask;
  }
  double list[kBlock];
  uint16_t at[kBlock];
  for (size_t i = 0; i < m; ++i) {
    const unsigned r = region[i];
    const size_t k = (fill >> (kRegionBits * r)) & kMask;
    list[k] = u[i];
    at[k] = static_cast<uint16_t>(i);
    fill += uint64_t{1} << (kRegionBits * r);
  }
  for (size_t k = 0; k < m; ++k) store_at(out, sout, at[k], R::scalar(list[k]));
}

// out[i * sout] = F::scalar(u[i]) in order (F::nearest(u[i]), the same
// function told that the mode is round-to-nearest, where the block finds it
// so, once), for a family with one region:
// each input is read before its place is written, so the output may be the
// input or trail it (array_driver.hpp, KeepInPlace).
template <class F>
VEK_INLINE void plain_block(const double* u, size_t m, char* out, ptrdiff_t sout) {
  if (VEK_LIKELY(std::fegetround() == FE_TONEAREST)) {
    for (size_t i = 0; i < m; ++i) store_at(out, sout, i, F::nearest(u[i]));
    return;
  }
  for (size_t i = 0; i < m; ++i) store_at(out, sout, i, F::scalar(u[i]));
}

// logQ: one plain loop. Sorting a block by log_upper's regions (direct
// table, tail rows, negated tail, the rest) gains little on tail-heavy data
// and its scan costs more than that on typical data (bench/
// array_blocks_bench.cpp, docs/performance.md): each branch of log_upper
// tests x alone, so a mispredicted one is resolved long before the
// arithmetic of the elements in flight. (The AVX2 kernel's block,
// arch/avx2_log_tails.cpp, sorts for its vector lanes instead.)
template <class A>
struct LogUpper {
  static VEK_INLINE double scalar(double x) { return log_upper<A>(x); }
  static VEK_INLINE double nearest(double x) {
    return log_upper<A, LogAccuratePhase, false, true>(x);
  }
};

// Pinv and Qinv, with the regions the benchmark's sorted row uses: 0 for
// 1/2 <= p <= 1, 1 for 0 <= p < 1/2, 2 for the rest (NaN, p < 0 or p > 1).
VEK_INLINE unsigned quantile_region(double p) {
  const uint64_t b = bits_of(p);
  const unsigned upper = b >= bits_of(0.5) && b <= bits_of(1.0);
  const unsigned lower = b < bits_of(0.5);  // +0 <= p < 1/2
  return 2u - 2u * upper - lower;
}

template <class A>
struct LowerInverseRegions {
  static constexpr unsigned kRegions = 3;
  static VEK_INLINE double scalar(double p) { return lower_inverse<A>(p); }
  static VEK_INLINE double nearest(double p) {
    return lower_inverse<A, InverseAccuratePhase, false, true>(p);
  }
  static VEK_INLINE unsigned region(double p) { return quantile_region(p); }
};

// Qinv(p) = -Pinv(p) as kernel_list.cpp forms it (the NaN exit of kNegated).
template <class A>
struct NegatedInverseRegions {
  static constexpr unsigned kRegions = 3;
  static VEK_INLINE double scalar(double p) {
    return -lower_inverse<A, InverseAccuratePhase, true>(p);
  }
  static VEK_INLINE double nearest(double p) {
    return -lower_inverse<A, InverseAccuratePhase, true, true>(p);
  }
  static VEK_INLINE unsigned region(double p) { return quantile_region(p); }
};

// The density: one common region for every |u| < 38.6, one plain loop.
template <class A>
struct Density {
  static VEK_INLINE double scalar(double u) { return density<A>(u); }
  static VEK_INLINE double nearest(double u) { return density<A, DensityAccuratePhase, true>(u); }
};

}  // namespace
}  // namespace vek_detail
