// SPDX-License-Identifier: MIT
// Where the normal kernel changes interval (src/ugaussian_kernel.hpp): the
// places where a fault in one table row or in the choice of row would show.
#pragma once

#include <cmath>
#include <vector>

namespace vek_test {

// Tail intervals per binade, as in src/ugaussian_tables.hpp (tools/accuracy,
// which sees the table, checks that the two agree).
constexpr int kTailIntervalsPerBinade = 64;

// The positive interval edges: 1/64 + i/32 in the direct region up to
// 4 + 1/64, and 2^e (1 + k/64) in the tail from 4 to 64. The kernel is
// symmetric in its choice of row, so the negative edges are these negated.
inline std::vector<double> interval_edges() {
  std::vector<double> edges;
  for (int i = 0; i <= 128; ++i) edges.push_back((i + 0.5) / 32);
  for (int e = 2; e <= 5; ++e)
    for (int k = 0; k <= kTailIntervalsPerBinade; ++k)
      edges.push_back(std::ldexp(1.0 + k / double(kTailIntervalsPerBinade), e));
  return edges;
}

}  // namespace vek_test
