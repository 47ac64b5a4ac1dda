// SPDX-License-Identifier: MIT
// The full 128-bit product of two 64-bit integers, the one primitive of the
// accurate phases' fixed-point arithmetic (ugaussian_accurate.cpp,
// ugaussian_log_accurate.cpp): with the compiler's 128-bit type where it has
// one, else from four 32-bit products (i686). Exact either way, so the
// accurate phases give the same bits on every machine.
#pragma once

#include <cstdint>

#include "platform.hpp"

namespace vek_detail {
namespace {

// a b = hi 2^64 + lo.
#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 vek_u128;
VEK_INLINE void mul64(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
  const vek_u128 p = static_cast<vek_u128>(a) * b;
  hi = static_cast<uint64_t>(p >> 64);
  lo = static_cast<uint64_t>(p);
}
#else
VEK_INLINE void mul64(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
  const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  lo = (mid << 32) | (p00 & 0xffffffffu);
  hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}
#endif

}  // namespace
}  // namespace vek_detail
