// SPDX-License-Identifier: MIT
// 256-bit fixed point for the last phases (ugaussian_last.cpp,
// ugaussian_log_last.cpp): signed integers in two's complement on four
// 64-bit words, products rounded to nearest, sums exact (modulo 2^256), so
// the bits are the same on every machine and in every rounding mode.
#pragma once

#include <cstdint>

#include "mul64.hpp"

namespace vek_detail {
namespace fixed {

using vek_detail::mul64;

constexpr int kWords = 4;

// A 256-bit integer, least significant word first; signed values in two's
// complement.
struct U256 {
  uint64_t w[kWords] = {};
};

inline U256 add(const U256& a, const U256& b) {
  U256 r{};
  uint64_t carry = 0;
  for (int k = 0; k < kWords; ++k) {
    const uint64_t s = a.w[k] + carry;
    const uint64_t c1 = s < carry;
    r.w[k] = s + b.w[k];
    carry = c1 + (r.w[k] < s);
  }
  return r;
}
inline U256 neg(const U256& a) {
  U256 r{};
  for (int k = 0; k < kWords; ++k) r.w[k] = ~a.w[k];
  return add(r, U256{{1, 0, 0, 0}});
}
inline bool is_negative(const U256& a) { return (a.w[kWords - 1] >> 63) != 0; }
inline U256 magnitude(const U256& a) { return is_negative(a) ? neg(a) : a; }
inline U256 with_sign(const U256& a, bool negative) { return negative ? neg(a) : a; }

// Bit k of a (0 beyond the top), and whether any bit below k is set.
inline bool bit(const U256& a, int k) {
  return k >= 0 && k < 64 * kWords && ((a.w[k / 64] >> (k % 64)) & 1) != 0;
}
inline bool any_below(const U256& a, int k) {
  for (int j = 0; j < kWords; ++j) {
    const int lo = 64 * j;
    if (k <= lo) break;
    const uint64_t mask = k - lo >= 64 ? ~uint64_t{0} : (uint64_t{1} << (k - lo)) - 1;
    if (a.w[j] & mask) return true;
  }
  return false;
}
inline int top_bit(const U256& a) {  // a > 0
  for (int j = kWords - 1; j >= 0; --j)
    for (int b = 63; b >= 0; --b)
      if ((a.w[j] >> b) & 1) return 64 * j + b;
  return -1;
}

// Bits s .. s + 255 of the n-word value p plus 2^(s - 1): p 2^-s rounded to
// nearest (ties up), for 0 < s and a result below 2^256.
template <int n>
inline U256 shift_rounded(uint64_t (&p)[n], int s) {
  uint64_t carry = 0;
  for (int k = 0; k < n; ++k) {  // add 2^(s - 1)
    const int j = s - 1 - 64 * k;
    const uint64_t h = j >= 0 && j < 64 ? uint64_t{1} << j : 0;
    const uint64_t t = p[k] + carry;
    const uint64_t c1 = t < carry;
    p[k] = t + h;
    carry = c1 + (p[k] < t);
  }
  U256 r{};
  for (int k = 0; k < kWords; ++k) {
    const int lo = s + 64 * k, q = lo / 64, b = lo % 64;
    const uint64_t w0 = q < n ? p[q] : 0, w1 = q + 1 < n ? p[q + 1] : 0;
    r.w[k] = b ? (w0 >> b) | (w1 << (64 - b)) : w0;
  }
  return r;
}

// (a b) 2^-s rounded to nearest, a, b >= 0, for a product below 2^(s + 256).
inline U256 mul_shift(const U256& a, const U256& b, int s) {
  uint64_t p[2 * kWords] = {};
  for (int i = 0; i < kWords; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < kWords; ++j) {
      uint64_t hi, lo;
      mul64(a.w[i], b.w[j], hi, lo);
      lo += carry;
      hi += lo < carry;
      p[i + j] += lo;
      hi += p[i + j] < lo;
      carry = hi;
    }
    p[i + kWords] = carry;
  }
  return shift_rounded(p, s);
}

// The signed product in units of 2^-255.
inline U256 mul255(const U256& a, const U256& b) {
  return with_sign(mul_shift(magnitude(a), magnitude(b), 255), is_negative(a) != is_negative(b));
}

// 1/k in units of 2^-255 for 2 <= k < n, rounded to nearest: binary long
// division of 2^255 by k.
template <int n>
struct Inverses {
  U256 v[n];
  constexpr Inverses() : v() {
    for (int k = 2; k < n; ++k) {
      const uint64_t kk = static_cast<uint64_t>(k);
      uint64_t r = 1;  // the remainder, after the leading bit 2^255
      U256 quot{};
      for (int b = 254; b >= -1; --b) {
        r <<= 1;
        const bool one = r >= kk;
        if (one) r -= kk;
        if (b >= 0 && one) quot.w[b / 64] |= uint64_t{1} << (b % 64);
        if (b == -1 && one) {  // the first dropped bit: round up
          uint64_t carry = 1;
          for (int j = 0; j < kWords; ++j) {
            quot.w[j] += carry;
            carry = carry && quot.w[j] == 0;
          }
        }
      }
      v[k] = quot;
    }
  }
};

// The table's words, most significant first, as a U256.
inline U256 from_table(const uint64_t (&t)[kWords]) {
  U256 r{};
  for (int k = 0; k < kWords; ++k) r.w[k] = t[kWords - 1 - k];
  return r;
}

}  // namespace fixed
}  // namespace vek_detail
