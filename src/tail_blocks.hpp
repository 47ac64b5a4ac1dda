// SPDX-License-Identifier: MIT
// The normal upper tail Q over a block of inputs, region by region: the
// second pass of every array entry point (array_driver.hpp), written once
// for any kernel K.
//
// upper<A> (ugaussian_kernel.hpp) branches on the region of x. Over an array
// whose inputs switch regions at random (tail-heavy data), about every other
// call mispredicts one of those branches, and a vector kernel needs lanes of
// one region. So a block is first classified by the kernel's own tests, in
// the order upper<A> makes them:
//   direct  the direct region's range check (x rounded to the kDirectStep
//           grid by kDirectShift, row index within 2 kDirectHalf);
//   tail    0 <= x <= kNormalEnd beyond it: the upper far tail with a
//           normal result, the common tail path;
//   one     x <= -kOneFrom, where Q rounds to 1 to nearest (this file
//           writes 1.0 and raises inexact as upper<A> does);
//   lower   -kOneFrom < x < 0 beyond the direct region: the lower far tail,
//           1 - Q(|x|) in double-double;
//   other   the rest: subnormal and zero results, NaN; each gets the scalar
//           upper<A>.
// A block that lies in the direct region (most blocks of typical data) runs
// as it is; any other block is sorted into one list per region (a branch-free
// counting sort) and each list runs on its own, each result stored to its
// own place. The order of the calls changes the time and never the result.
//
// K provides
//   K::scalar(x)        upper<A>(x) of the kernel's arithmetic;
//   K::all_direct(u, m)  all_direct_of (below), or the same in vector code;
//   K::sort(u, m, sorted, out, sout)  sort_by_region (below), or the same in
//                       vector code (out and sout for a sort that stores the
//                       ones' results itself), which may move inputs from
//                       the other region into a list whose routine takes
//                       them (the AVX2 kernel's tail list reaches kZeroFrom);
//   K::direct(x, n, r)  r[k] = K::scalar(x[k]) for k < n, every x[k] in the
//                       direct region (r may be the caller's output array;
//                       x never shares memory with it);
//   K::tail(x, n, r)    the same for the tail region;
//   K::lower(x, n, r)   the same for the lower far tail;
//   K::kVector          whether direct, tail and lower are vector code.
// In a rounding mode other than to nearest every block takes K::scalar in
// order: the regions (and the ones, written here without arithmetic) are
// those of round-to-nearest, and upper<A> has its own path for the others.
// Scalar kernels (kernel_list.cpp) give direct, tail and lower as loops of
// K::scalar; vector kernels (arch/) compute the same operations lane by
// lane and hand every lane whose rounding test fails to K::scalar.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ugaussian_kernel.hpp"

namespace vek_detail {
namespace {

// Elements per block: the buffers of a block (its inputs, the sorted lists
// and the results, about 17 KiB) stay in L1, and an index fits in 16 bits.
constexpr int kBlock = 256;

// For the vector kernels (arch/), whose code runs in round-to-nearest only:
// the d^2 bound of the direct rows, as the scalar kernel takes it, and the
// end of the direct region. x + kDirectShift rounds x to the nearest
// multiple c of kDirectStep, ties to an even multiple, and the row index
// c / kDirectStep lies within kDirectHalf of 0 exactly for
// |x| <= (kDirectHalf + 1/2) kDirectStep, the tie at the end going to the
// even kDirectHalf; NaN lies beyond.
constexpr double kHalfStep2 = (kDirectStep / 2) * (kDirectStep / 2);
constexpr double kDirectEnd = (kDirectHalf + 0.5) * kDirectStep;
static_assert(kDirectHalf % 2 == 0, "the tie at kDirectEnd rounds into the direct region");

enum Region : unsigned {
  kRegionDirect,
  kRegionTail,
  kRegionOne,
  kRegionLower,
  kRegionOther,
  kRegions
};

// A block's count of each region r sits in bits kCountBits r and up of one
// word: kBlock fits in a field, and the fields in 64 bits.
constexpr unsigned kCountBits = 12;
constexpr uint64_t kCountMask = (uint64_t{1} << kCountBits) - 1;
static_assert(kBlock <= kCountMask && kRegions * kCountBits <= 64, "counts in one word");

// The region of x, by the tests of upper<A>, without a branch.
VEK_INLINE unsigned region_of(double x) {
  const uint64_t i = bits_of(x + kDirectShift) - bits_of(kDirectShift) + kDirectHalf;
  const unsigned direct = i <= 2 * kDirectHalf;
  const unsigned tail = bits_of(x) <= bits_of(kNormalEnd);
  // Quiet compares, false for NaN, which then raises no flag.
  const unsigned one = std::islessequal(x, -kOneFrom);
  const unsigned lower = std::isgreater(x, -kOneFrom) && std::isless(x, 0.0);
  return (1u - direct) * (1u + (1u - tail) * (1u + (1u - one) * (1u + (1u - lower))));
}

// Raises inexact (1 + 2^-60 is not a double; the sum is discarded).
VEK_INLINE void raise_inexact() {
  volatile double one = 1.0;
  volatile double sink = one + 0x1p-60;
  (void)sink;
}

VEK_INLINE void store_at(char* out, ptrdiff_t stride, size_t i, double v) {
  std::memcpy(out + static_cast<ptrdiff_t>(i) * stride, &v, sizeof v);
}

// Whether every u[i], i < m, lies in the direct region; stops at the first
// that does not.
VEK_INLINE bool all_direct_of(const double* u, size_t m) {
  for (size_t i = 0; i < m; ++i)
    if (bits_of(u[i] + kDirectShift) - bits_of(kDirectShift) + kDirectHalf > 2 * kDirectHalf)
      return false;
  return true;
}

// region[i] = region_of(u[i]) for i < m; returns the count of each region
// (kCountBits).
VEK_INLINE uint64_t regions_of(const double* u, size_t m, unsigned char* region) {
  uint64_t counts = 0;
  for (size_t i = 0; i < m; ++i) {
    const unsigned r = region_of(u[i]);
    region[i] = static_cast<unsigned char>(r);
    counts += uint64_t{1} << (kCountBits * r);
  }
  return counts;
}

// A block sorted by region: the inputs of region r are u[r][0, count[r]),
// in increasing order of their places at[r][k] in the block. A sort may
// leave the inputs of the one region out (only at[] counts there), and may
// write their results, 1.0, itself (ones_written). Each list has room for
// a vector's worth past kBlock.
struct Sorted {
  alignas(64) double u[kRegions][kBlock + 8];
  alignas(16) uint16_t at[kRegions][kBlock + 8];
  size_t count[kRegions];
  bool ones_written;
};

// The sort of any kernel: regions_of, then a counting sort with the fill
// counts in one register (a count kept in memory would make each element
// wait for the store of the one before).
VEK_INLINE void sort_by_region(const double* u, size_t m, Sorted& s) {
  unsigned char region[kBlock];
  const uint64_t counts = regions_of(u, m, region);
  uint64_t fill = 0;
  for (size_t i = 0; i < m; ++i) {
    const unsigned r = region[i];
    const size_t k = (fill >> (kCountBits * r)) & kCountMask;
    s.u[r][k] = u[i];
    s.at[r][k] = static_cast<uint16_t>(i);
    fill += uint64_t{1} << (kCountBits * r);
  }
  for (unsigned r = 0; r < kRegions; ++r) s.count[r] = (counts >> (kCountBits * r)) & kCountMask;
  s.ones_written = false;
}

// out[i * sout] = K::scalar(u[i]) for i < m <= kBlock (byte stride sout).
// u is the caller's own buffer: it never shares memory with out.
template <class K>
VEK_INLINE void upper_block(const double* u, size_t m, char* out, ptrdiff_t sout) {
  // The regions, and the ones written without arithmetic, are those of
  // round-to-nearest; another mode takes K::scalar in order, for every kernel.
  if (VEK_UNLIKELY(!vek_rounds_to_nearest())) {
    for (size_t i = 0; i < m; ++i) store_at(out, sout, i, K::scalar(u[i]));
    return;
  }
  // Most blocks of typical data lie in the direct region: a scan that stops
  // at the first input outside it decides those before any classification.
  const bool direct_out = sout == static_cast<ptrdiff_t>(sizeof(double)) &&
                          reinterpret_cast<uintptr_t>(out) % alignof(double) == 0;
  if (K::all_direct(u, m)) {
    if (direct_out) {
      K::direct(u, m, reinterpret_cast<double*>(out));
    } else {
      double result[kBlock];
      K::direct(u, m, result);
      for (size_t i = 0; i < m; ++i) store_at(out, sout, i, result[i]);
    }
    return;
  }
  // A mixed block: one list per region, each in increasing order.
  Sorted sorted;
  K::sort(u, m, sorted, out, sout);
  double result[kBlock];
  // (The region's routine as a lambda, called directly: an indirect call
  // would be instrumented by -fsanitize=function, see platform.hpp.)
  const auto run = [&](auto routine, unsigned r) VEK_INLINE_LAMBDA {
    const size_t n = sorted.count[r];
    if (n == 0) return;
    routine(sorted.u[r], n, result);
    const uint16_t* at = sorted.at[r];
    if (direct_out) {
      double* const o = reinterpret_cast<double*>(out);
      size_t k = 0;
      for (; k + 4 <= n; k += 4) {
        o[at[k]] = result[k];
        o[at[k + 1]] = result[k + 1];
        o[at[k + 2]] = result[k + 2];
        o[at[k + 3]] = result[k + 3];
      }
      for (; k < n; ++k) o[at[k]] = result[k];
    } else {
      for (size_t k = 0; k < n; ++k) store_at(out, sout, at[k], result[k]);
    }
  };
  run([](const double* x, size_t n, double* r) VEK_INLINE_LAMBDA { K::direct(x, n, r); },
      kRegionDirect);
  run([](const double* x, size_t n, double* r) VEK_INLINE_LAMBDA { K::tail(x, n, r); },
      kRegionTail);
  run([](const double* x, size_t n, double* r) VEK_INLINE_LAMBDA { K::lower(x, n, r); },
      kRegionLower);
  if (!sorted.ones_written)
    for (size_t k = 0; k < sorted.count[kRegionOne]; ++k)
      store_at(out, sout, sorted.at[kRegionOne][k], 1.0);
  // upper<A> raises inexact for a finite x <= -kOneFrom (1 - Q(|x|) is not
  // 1), none for -inf: so does the block, once. (A sort that writes the
  // ones itself counts them nowhere: they are what the other regions leave.)
  const size_t ones = m - (sorted.count[kRegionDirect] + sorted.count[kRegionTail] +
                           sorted.count[kRegionLower] + sorted.count[kRegionOther]);
  if (ones != 0)
    for (size_t i = 0; i < m; ++i)
      if (std::islessequal(u[i], -kOneFrom) && u[i] != -INFINITY) {
        raise_inexact();
        break;
      }
  for (size_t k = 0; k < sorted.count[kRegionOther]; ++k)
    store_at(out, sout, sorted.at[kRegionOther][k], K::scalar(u[sorted.at[kRegionOther][k]]));
}

// The kernel K of a scalar arithmetic A: every region by upper<A>.
template <class A>
struct ScalarTails {
  static constexpr bool kVector = false;
  static VEK_INLINE double scalar(double x) { return upper<A>(x); }
  static VEK_INLINE void sort(const double* u, size_t m, Sorted& s, char*, ptrdiff_t) {
    sort_by_region(u, m, s);
  }
  static VEK_INLINE bool all_direct(const double* u, size_t m) { return all_direct_of(u, m); }
  static VEK_INLINE void direct(const double* x, size_t n, double* r) {
    for (size_t k = 0; k < n; ++k) r[k] = upper<A>(x[k]);
  }
  static VEK_INLINE void tail(const double* x, size_t n, double* r) {
    for (size_t k = 0; k < n; ++k) r[k] = upper<A>(x[k]);
  }
  static VEK_INLINE void lower(const double* x, size_t n, double* r) {
    for (size_t k = 0; k < n; ++k) r[k] = upper<A>(x[k]);
  }
};

}  // namespace
}  // namespace vek_detail
