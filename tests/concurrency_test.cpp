// SPDX-License-Identifier: MIT
// Many threads calling all four functions on one shared set of inputs get
// the single-threaded results bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "support/special_doubles.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

// One argument triple; mu doubles as the argument of the two normal tails.
struct Input {
  double x, mu, sigma;
};

// Four words per input in fixed order, kept as bit patterns so that identical NaNs compare equal
// and +0 differs from -0.
std::vector<uint64_t> evaluate(const std::vector<Input>& in) {
  std::vector<uint64_t> out;
  out.reserve(4 * in.size());
  for (const Input& i : in) {
    out.push_back(vek_test::bits(vek_cdf_lognormal_P(i.x, i.mu, i.sigma)));
    out.push_back(vek_test::bits(vek_cdf_lognormal_Q(i.x, i.mu, i.sigma)));
    out.push_back(vek_test::bits(vek_cdf_ugaussian_P(i.mu)));
    out.push_back(vek_test::bits(vek_cdf_ugaussian_Q(i.mu)));
  }
  return out;
}

TEST(Concurrency, ThreadsAgreeWithOneThreadBitForBit) {
  std::vector<Input> inputs;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> z(-39.0, 39.0), mu(-10.0, 10.0), ls(-4.0, 4.0);
  for (int i = 0; i < 20000; ++i) {
    // s lies between 2^-4 and 2^4, so the exponent below stays within 10 + 16 * 39 = 634 and x
    // neither overflows nor underflows.
    const double m = mu(rng), s = std::exp2(ls(rng));
    inputs.push_back({std::exp(m + s * z(rng)), z(rng), s});
  }
  const auto special = vek_test::special_doubles();
  for (double a : special)
    for (double b : special) inputs.push_back({a, b, 1.0});

  const std::vector<uint64_t> expected = evaluate(inputs);
  // hardware_concurrency may return 0; the floor of 8 still gives contention.
  const unsigned n = std::max(8u, std::thread::hardware_concurrency());
  std::vector<std::vector<uint64_t>> results(n);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes only its own slot of the presized results and just reads inputs, so no
      // lock is needed.
      for (int round = 0; round < 3; ++round) results[t] = evaluate(inputs);
    });
  // Joining first makes every slot complete before it is read.
  for (auto& th : threads) th.join();
  for (unsigned t = 0; t < n; ++t) {
    ASSERT_EQ(results[t].size(), expected.size());
    EXPECT_TRUE(results[t] == expected) << "thread " << t << " differs";
  }
}

}  // namespace
