// SPDX-License-Identifier: MIT
// The series of the normal tails' accurate and last phases
// (ugaussian_accurate.cpp, 128 bits; ugaussian_last.cpp, 256 bits), written
// once for both widths:
//
//   W = d (1 + S),  S = sum_{n=1..N} beta_n / (n + 1),
//   beta_1 = -c d, beta_{n+1} = -(c d beta_n + d^2 beta_{n-1}) / (n + 1),
//
// so that Q(c + d) = Q(c) - phi(c) W. D = d, U = c d and V = d^2 are signed
// fixed point in the phase's unit; mul is its rounded signed product, inv(k)
// its 1/k, and add and neg (found with the type) are exact. Each phase's
// error bound follows these operations in this order
// (tools/gen_ugaussian_accurate_table.py, row and certified_row).
#pragma once

#include "platform.hpp"

namespace vek_detail {

template <class Fixed, class Mul, class Inv>
VEK_INLINE Fixed series_w(const Fixed& D, const Fixed& U, const Fixed& V, int terms, Mul mul,
                          Inv inv) {
  Fixed prev = V;      // beta_0 = 1: only V beta_0 = V is used, and prev not before n = 2
  Fixed cur = neg(U);  // beta_1
  Fixed S = mul(cur, inv(2));
  for (int n = 1; n < terms; ++n) {
    const Fixed vb = n == 1 ? V : mul(V, prev);
    const Fixed next = neg(mul(add(mul(U, cur), vb), inv(n + 1)));
    prev = cur;
    cur = next;
    S = add(S, mul(cur, inv(n + 2)));
  }
  return add(D, mul(D, S));
}

}  // namespace vek_detail
