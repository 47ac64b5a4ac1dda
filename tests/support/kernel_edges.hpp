// SPDX-License-Identifier: MIT
// Where the normal kernel changes interval (src/ugaussian_kernel.hpp): the
// places where a fault in one table row or in the choice of row would show.
// The grid and the interval counts come from the generated tables' own
// layout constants (src/ugaussian_tables.hpp).
#pragma once

#include <cmath>
#include <vector>

#include "ugaussian_tables.hpp"

namespace vek_test {

// The positive interval edges: (i + 1/2) kDirectStep in the direct region,
// up to (kDirectHalf + 1/2) kDirectStep (4 + 1/64), and 2^e (1 + k/n) with
// n = kTailPerBinade in the tail, from kTailFrom to the binade that holds
// kTailEnd. The kernel is symmetric in its choice of row, so the negative
// edges are these negated.
inline std::vector<double> interval_edges() {
  using namespace vek_detail;
  std::vector<double> edges;
  for (int i = 0; i <= kDirectHalf; ++i) edges.push_back((i + 0.5) * kDirectStep);
  for (double b = kTailFrom; b < kTailEnd; b *= 2)
    for (int k = 0; k <= kTailPerBinade; ++k)
      edges.push_back(b * (1.0 + k / double(kTailPerBinade)));
  return edges;
}

}  // namespace vek_test
