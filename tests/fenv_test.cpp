// SPDX-License-Identifier: MIT
// The functions leave the floating-point environment alone: exception flags
// raised before a call are still raised after it, and the rounding mode is
// unchanged. Under every rounding mode a result is NaN or lies in [0, 1]
// (accuracy is promised for round-to-nearest only).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <random>
#include <vector>

#include "support/special_doubles.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

std::vector<double> sample_points() {
  std::vector<double> u = vek_test::special_doubles();
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> z(-40.0, 40.0);
  for (int i = 0; i < 20000; ++i) u.push_back(z(rng));
  for (int i = -40; i <= 40; ++i) u.push_back(i + 0.5);
  return u;
}

TEST(FloatingPointEnvironment, RaisedFlagsStayRaised) {
  const auto pts = sample_points();
  std::feclearexcept(FE_ALL_EXCEPT);
  std::feraiseexcept(FE_ALL_EXCEPT);
  const int before = std::fetestexcept(FE_ALL_EXCEPT);
  ASSERT_NE(before, 0);
  volatile double sink = 0;
  for (double u : pts) {
    sink = sink + vek_cdf_ugaussian_P(u) + vek_cdf_ugaussian_Q(u);
    sink = sink + vek_cdf_lognormal_P(std::fabs(u), 0.5, 2.0);
    sink = sink + vek_cdf_lognormal_Q(u, -0.5, 0.5);
  }
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), before);
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(FloatingPointEnvironment, EveryRoundingModeKeepsRangeAndMode) {
  const auto pts = sample_points();
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(testing::Message() << "rounding mode " << mode);
    ASSERT_EQ(std::fesetround(mode), 0);
    for (double u : pts) {
      const double r[] = {vek_cdf_ugaussian_P(u), vek_cdf_ugaussian_Q(u),
                          vek_cdf_lognormal_P(std::fabs(u), 0.25, 1.5),
                          vek_cdf_lognormal_Q(std::fabs(u), -1.0, 0.125)};
      for (double v : r) {
        if (!(std::isnan(v) || (v >= 0.0 && v <= 1.0))) {
          std::fesetround(FE_TONEAREST);
          FAIL() << "u=" << vek_test::hex(u) << " gave " << vek_test::hex(v);
        }
      }
      ASSERT_EQ(std::fegetround(), mode) << "u=" << vek_test::hex(u);
    }
  }
  std::fesetround(FE_TONEAREST);
}

}  // namespace
