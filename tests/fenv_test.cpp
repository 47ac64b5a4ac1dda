// SPDX-License-Identifier: MIT
// The functions leave the floating-point environment alone: exception flags
// raised before a call are still raised after it, and the rounding mode is
// unchanged. Under every rounding mode a result is NaN or lies in [0, 1];
// under the directed modes the normal tails stay within 1 ulp of the
// correctly rounded (to nearest) value of the committed reference tables and
// monotone between adjacent doubles.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "support/special_doubles.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"
#include "ugaussian_accurate_table.hpp"
#include "ugaussian_tables.hpp"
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

// A probability is never -0: under every rounding mode a finite u gives a
// result with the sign bit clear, including where Q(u) rounds to zero on
// the subnormal grid (the last steps before 38.5, where the downward mode
// once returned -0).
TEST(FloatingPointEnvironment, NoNegativeZeroInAnyMode) {
  std::vector<double> u = sample_points();
  for (int i = 0; i <= 4000; ++i) u.push_back(38.40 + i * 2.5e-5);
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(testing::Message() << "rounding mode " << mode);
    ASSERT_EQ(std::fesetround(mode), 0);
    for (double x : u) {
      if (std::isnan(x)) continue;
      const double q = vek_cdf_ugaussian_Q(x), p = vek_cdf_ugaussian_P(-x);
      if (std::signbit(q) || std::signbit(p)) {
        std::fesetround(FE_TONEAREST);
        FAIL() << "u=" << vek_test::hex(x) << " Q=" << vek_test::hex(q)
               << " P(-u)=" << vek_test::hex(p);
      }
    }
  }
  std::fesetround(FE_TONEAREST);
}

// Underflow and inexact for subnormal and zero results of a positive exact
// value, neither for normal results nor for Q(+inf) = 0 exactly.
TEST(FloatingPointEnvironment, UnderflowForSubnormalAndZeroResults) {
  struct Case {
    double u;
    bool underflow;
  };
  const Case cases[] = {{37.0, false},     {37.5, false},  {37.6, true}, {38.0, true},
                        {38.48, true},     {38.5, true},   {39.0, true}, {1e300, true},
                        {INFINITY, false}, {-38.0, false}, {0.5, false}, {-40.0, false}};
  for (const Case& c : cases) {
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile double q = vek_cdf_ugaussian_Q(c.u);
    (void)q;
    const int raised = std::fetestexcept(FE_UNDERFLOW | FE_INEXACT);
    if (c.underflow)
      EXPECT_EQ(raised, FE_UNDERFLOW | FE_INEXACT) << "u=" << vek_test::hex(c.u);
    else
      EXPECT_EQ(raised & FE_UNDERFLOW, 0) << "u=" << vek_test::hex(c.u);
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

std::vector<vek_test::TailRow> reference_rows() {
  std::vector<vek_test::TailRow> rows = vek_test::load_tail_table(VEK_REFERENCE_TABLE);
  const std::vector<vek_test::TailRow> hard = vek_test::load_tail_table(VEK_HARD_CASES_TABLE);
  rows.insert(rows.end(), hard.begin(), hard.end());
  return rows;
}

TEST(FloatingPointEnvironment, DirectedModesWithinOneUlpAndMonotone) {
  const std::vector<vek_test::TailRow> rows = reference_rows();
  ASSERT_GT(rows.size(), 9000u);
  std::vector<double> u = sample_points();
  // Every grid point and interval edge of the fast path's direct region and
  // of the accurate phase, up to 38.5: where a directed mode moves x to the
  // neighbouring grid point.
  const double half_step =
      std::fmin(vek_detail::kDirectStep, std::ldexp(1.0, vek_detail::kAccurateStepLog2)) / 2;
  for (double a = 0; a <= 38.5; a += half_step) {
    u.push_back(a);
    u.push_back(-a);
  }
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(testing::Message() << "rounding mode " << mode);
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const vek_test::TailRow& r : rows) {
      const double p = vek_cdf_ugaussian_P(r.u), q = vek_cdf_ugaussian_Q(r.u);
      const double ep = vek_test::ulp_distance(p, r.p), eq = vek_test::ulp_distance(q, r.q);
      if (ep > 1 || eq > 1) {
        std::fesetround(FE_TONEAREST);
        FAIL() << "u=" << vek_test::hex(r.u) << " P=" << vek_test::hex(p) << " (" << ep
               << " ulp) Q=" << vek_test::hex(q) << " (" << eq << " ulp)";
      }
    }
    for (double x : u) {
      if (std::isnan(x)) continue;
      const double y = std::nextafter(x, INFINITY);
      if (!(vek_cdf_ugaussian_Q(y) <= vek_cdf_ugaussian_Q(x)) ||
          !(vek_cdf_ugaussian_P(y) >= vek_cdf_ugaussian_P(x))) {
        std::fesetround(FE_TONEAREST);
        FAIL() << "not monotone between " << vek_test::hex(x) << " and " << vek_test::hex(y);
      }
    }
  }
  std::fesetround(FE_TONEAREST);
}

}  // namespace
