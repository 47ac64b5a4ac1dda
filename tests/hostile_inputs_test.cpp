// SPDX-License-Identifier: MIT
// Every combination of special and extreme doubles for x, mu and sigma.
// Whatever the inputs, a result is NaN or lies in [0, 1], it is NaN exactly
// when u = (log x - mu) / sigma is, P and Q are the normal tails at that u,
// and the values fixed by IEEE arithmetic come out: 0 and 1 at the
// infinities of u, one half at its zeros.
#include <gtest/gtest.h>

#include <cmath>

#include "support/special_doubles.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::bits;
using vek_test::hex;

void expect_tail_shape(double u, double p, double q, const char* what) {
  SCOPED_TRACE(testing::Message() << what << " at u=" << hex(u));
  EXPECT_EQ(std::isnan(p), std::isnan(u)) << "P=" << hex(p);
  EXPECT_EQ(std::isnan(q), std::isnan(u)) << "Q=" << hex(q);
  if (!std::isnan(u)) {
    EXPECT_TRUE(p >= 0.0 && p <= 1.0) << "P=" << hex(p);
    EXPECT_TRUE(q >= 0.0 && q <= 1.0) << "Q=" << hex(q);
  }
  if (u == -INFINITY || u == INFINITY) {
    EXPECT_EQ(p, u > 0 ? 1.0 : 0.0);
    EXPECT_EQ(q, u > 0 ? 0.0 : 1.0);
  }
  if (u == 0.0) {
    EXPECT_EQ(p, 0.5);
    EXPECT_EQ(q, 0.5);
  }
}

TEST(HostileInputs, NormalTails) {
  for (double u : vek_test::special_doubles()) {
    const double p = vek_cdf_ugaussian_P(u), q = vek_cdf_ugaussian_Q(u);
    expect_tail_shape(u, p, q, "normal");
    // The mirror, bit for bit; a NaN comes back as itself (quiet_nan_test).
    if (!std::isnan(u)) EXPECT_EQ(bits(p), bits(vek_cdf_ugaussian_Q(-u))) << hex(u);
  }
}

TEST(HostileInputs, LognormalTailsOnEveryCombination) {
  const auto values = vek_test::special_doubles();
  int combinations = 0;
  for (double x : values)
    for (double mu : values)
      for (double sigma : values) {
        ++combinations;
        SCOPED_TRACE(testing::Message()
                     << "x=" << hex(x) << " mu=" << hex(mu) << " sigma=" << hex(sigma));
        volatile double l = std::log(x);  // u as IEEE arithmetic forms it
        const double u = (l - mu) / sigma;
        const double p = vek_cdf_lognormal_P(x, mu, sigma);
        const double q = vek_cdf_lognormal_Q(x, mu, sigma);
        expect_tail_shape(u, p, q, "lognormal");
        if (!std::isnan(u)) {
          EXPECT_EQ(bits(p), bits(vek_cdf_ugaussian_P(u)));
          EXPECT_EQ(bits(q), bits(vek_cdf_ugaussian_Q(u)));
        }
        if (x < 0) {
          EXPECT_TRUE(std::isnan(p) && std::isnan(q));
        }
        if (HasFailure()) return;
      }
  EXPECT_GE(combinations, 25 * 25 * 25);
}

}  // namespace
