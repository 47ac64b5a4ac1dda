// SPDX-License-Identifier: MIT
// Inputs for the array entry points: the mixes of the normal kernel's
// regions that arrays meet, and NaN payloads.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "array_driver.hpp"
#include "support/kernels.hpp"
#include "support/special_doubles.hpp"

namespace vek_test {

struct Mix {
  std::string name;
  std::vector<double> u;
};

inline double nan_with(uint64_t sign, uint64_t quiet, uint64_t payload) {
  const uint64_t b = sign << 63 | uint64_t{0x7ff} << 52 | quiet << 51 | payload;
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// NaNs of both signs, quiet and signalling, with small and large payloads.
inline std::vector<double> nan_payloads() {
  std::vector<double> v;
  for (uint64_t sign : {0, 1})
    for (uint64_t quiet : {0, 1})
      for (uint64_t payload : {uint64_t{1}, uint64_t{0x5a5a5}, (uint64_t{1} << 51) - 1})
        v.push_back(nan_with(sign, quiet, payload));
  return v;
}

// Random arrays: typical (z ~ N(0, 1)), tail-heavy (U[-38, 38]), runs of
// one region broken by others at random places (blocks that are mixed, and
// blocks of one region), and everything (specials and NaNs among normal
// values, |u| up to 40).
inline std::vector<Mix> random_mixes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> wide(-38.0, 38.0), wider(-40.0, 40.0), unit(0.0, 1.0);
  std::vector<Mix> mixes = {{"typical", {}}, {"tail-heavy", {}}, {"runs", {}}, {"everything", {}}};
  const std::vector<double> odd = special_doubles(), nans = nan_payloads();
  for (size_t i = 0; i < n; ++i) {
    mixes[0].u.push_back(normal(rng));
    mixes[1].u.push_back(wide(rng));
    // Runs of a few hundred values of one kind: direct region, upper tail,
    // lower tail, one, beyond 37.5; with a stray of another kind now and then.
    const int run = static_cast<int>((i / 300) % 5);
    const int kind = unit(rng) < 0.01 ? static_cast<int>(unit(rng) * 5) : run;
    const double v = kind == 0   ? wider(rng) / 10
                     : kind == 1 ? 4 + 33.5 * unit(rng)
                     : kind == 2 ? -4 - 4.3 * unit(rng)
                     : kind == 3 ? -8.3 - 30 * unit(rng)
                                 : 37.5 + 2 * unit(rng);
    mixes[2].u.push_back(v);
    const double r = unit(rng);
    mixes[3].u.push_back(r < 0.05  ? odd[i % odd.size()]
                         : r < 0.1 ? nans[i % nans.size()]
                                   : wider(rng));
  }
  return mixes;
}

// Each of edges with its neighbours two doubles either way, then extra;
// shuffled among each other eight times over (seeded), so that they fall on
// every lane of mixed groups.
inline std::vector<double> around_edges(const std::vector<double>& edges,
                                        const std::vector<double>& extra, uint64_t seed) {
  std::vector<double> v;
  for (double edge : edges) {
    double below = edge, above = edge;
    v.push_back(edge);
    for (int k = 0; k < 2; ++k) {
      below = std::nextafter(below, -INFINITY);
      above = std::nextafter(above, INFINITY);
      v.push_back(below);
      v.push_back(above);
    }
  }
  v.insert(v.end(), extra.begin(), extra.end());
  std::mt19937_64 rng(seed);
  std::vector<double> mixed;
  for (int pass = 0; pass < 8; ++pass) {
    std::shuffle(v.begin(), v.end(), rng);
    mixed.insert(mixed.end(), v.begin(), v.end());
  }
  return mixed;
}

// The edges of the regions a block is sorted into (tail_blocks.hpp), both
// signs (around_edges): the end of the direct region (kDirectHalf + 1/2)
// kDirectStep (the tie rounds into it), kOneFrom, kNormalEnd, kZeroFrom, 0
// and the smallest normal, infinity and the largest double.
inline std::vector<double> region_edges(uint64_t seed) {
  using namespace vek_detail;
  std::vector<double> edges;
  for (double edge :
       {(kDirectHalf + 0.5) * kDirectStep, kOneFrom, kNormalEnd, kZeroFrom, 0.0, DBL_MIN, DBL_MAX})
    for (double sign : {1.0, -1.0}) edges.push_back(sign * edge);
  return around_edges(edges, {INFINITY, -INFINITY}, seed);
}

// The ends of the quantile blocks' kinds of lanes, as probabilities
// (around_edges): the series about 1/2 (1/2 +- 2^-7), the central rows (1/4,
// 3/4), the binade rows (2^-6, 1 - 2^-6), the log rows and their subnormal q
// (the smallest normal, the smallest subnormal), 0, 1/2 and 1.
inline std::vector<double> quantile_edges(uint64_t seed) {
  return around_edges({0.5 - 0x1p-7, 0.5 + 0x1p-7, 0.25, 0.75, 0x1p-6, 1.0 - 0x1p-6, 0x1p-1022,
                       0x1p-1074, 0.0, 0.5, 1.0},
                      {}, seed);
}

// Blocks of kBlock inputs in the direct region but one, for the scan that
// sends a block of the direct region to it as it is: each block holds one
// input just beyond either end of the direct region, at a place that moves
// through the block's vector steps.
inline std::vector<double> lone_outsiders() {
  using namespace vek_detail;
  const double end = (kDirectHalf + 0.5) * kDirectStep;
  std::vector<double> v;
  int place = 0;
  for (double outsider : {std::nextafter(end, INFINITY), -std::nextafter(end, INFINITY),
                          end + kDirectStep, -end - kDirectStep})
    for (int k = 0; k < 4; ++k, place = (place + 37) % kBlock)
      for (int i = 0; i < kBlock; ++i) v.push_back(i == place ? outsider : 0.5 - i * 0x1p-9);
  return v;
}

}  // namespace vek_test
