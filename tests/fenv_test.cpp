// SPDX-License-Identifier: MIT
// The functions leave the floating-point environment alone: exception flags
// raised before a call are still raised after it, and the rounding mode is
// unchanged. Under every rounding mode a result is NaN or lies in [0, 1];
// the constant regions give the bits each mode rounds to; under the directed
// modes the normal tails stay within 1 ulp of the correctly rounded (to
// nearest) value of the committed reference tables and monotone between
// adjacent doubles. (That they are correctly rounded in each mode is checked
// against MPFR by the accuracy_sweep_*_<mode> tests.)
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "support/kernels.hpp"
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

// Where the result is a constant of the region, or decided by the sign of a
// term far below an ulp: Q(u) lies strictly between the doubles lo and hi
// (or is lo == hi exactly), so upward gives hi, downward and toward zero lo,
// to nearest the nearer one. Every kernel, and P(-u), gives those bits in
// every mode; zero results are +0 and raise underflow, normal ones do not.
TEST(FloatingPointEnvironment, ConstantRegionsInEveryMode) {
  constexpr double kHalfDown = 0.5 - 0x1p-54, kHalfUp = 0.5 + 0x1p-53;
  constexpr double kBelowOne = 1.0 - 0x1p-53, kTiny = 0x1p-1074;
  struct Case {
    double u, lo, hi, nearest;
    const char* why;
  };
  const Case cases[] = {
      {0.0, 0.5, 0.5, 0.5, "Q(0) = 1/2 exactly"},
      {-0.0, 0.5, 0.5, 0.5, "Q(-0) = 1/2 exactly"},
      // Q(u) = 1/2 - u phi(0) (1 + O(u^2)), phi(0) = 0.3989 = 2^-1.33.
      {0x1p-1074, kHalfDown, 0.5, 0.5, "1/2 - 2^-1075.3"},
      {-0x1p-1074, 0.5, kHalfUp, 0.5, "1/2 + 2^-1075.3"},
      {0x1p-126, kHalfDown, 0.5, 0.5, "1/2 - 2^-127.3"},
      {-0x1p-60, 0.5, kHalfUp, 0.5, "1/2 + 2^-61.3"},
      {0x1.fffffffffffffp-55, kHalfDown, 0.5, 0.5, "1/2 - 0.40 ulp below 1/2"},
      {0x1p-53, kHalfDown, 0.5, kHalfDown, "1/2 - 0.80 ulp below 1/2"},
      {-0x1p-53, 0.5, kHalfUp, 0.5, "1/2 + 0.40 ulp above 1/2"},
      // 1 - Q(|u|), 0 < Q(|u|) < Q(8.3) = 2^-54.07: below half an ulp of 1.
      {-0x1.0999999999999p+3, kBelowOne, 1.0, 1.0, "just above -8.3 (accurate phase)"},
      {-8.3, kBelowOne, 1.0, 1.0, "-8.3"},
      {-20.0, kBelowOne, 1.0, 1.0, "-20"},
      {-1e300, kBelowOne, 1.0, 1.0, "-1e300"},
      {-INFINITY, 1.0, 1.0, 1.0, "Q(-inf) = 1 exactly"},
      // 0 < Q(u) < Q(38.4854) = 2^-1075, half the least subnormal.
      {38.49, 0.0, kTiny, 0.0, "38.49"},
      {38.5, 0.0, kTiny, 0.0, "38.5"},
      {40.0, 0.0, kTiny, 0.0, "40"},
      {0x1.fffffffffffffp+1023, 0.0, kTiny, 0.0, "DBL_MAX"},
      {INFINITY, 0.0, 0.0, 0.0, "Q(inf) = 0 exactly"},
  };
  const std::vector<vek_test::Kernel> ks = vek_test::kernels();
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    for (const Case& c : cases) {
      const double want = mode == FE_UPWARD ? c.hi : mode == FE_TONEAREST ? c.nearest : c.lo;
      const bool underflow = want < 0x1p-1022 && std::isfinite(c.u);
      for (const vek_test::Kernel& k : ks) {
        std::feclearexcept(FE_ALL_EXCEPT);
        ASSERT_EQ(std::fesetround(mode), 0);
        const double q = k.q(c.u), p = k.p(-c.u);
        std::fesetround(FE_TONEAREST);
        const int raised = std::fetestexcept(FE_UNDERFLOW);
        EXPECT_EQ(vek_test::bits(q), vek_test::bits(want))
            << k.name << " Q(" << vek_test::hex(c.u) << ") " << c.why << ", mode " << mode
            << ": got " << vek_test::hex(q) << " want " << vek_test::hex(want);
        EXPECT_EQ(vek_test::bits(p), vek_test::bits(want))
            << k.name << " P(" << vek_test::hex(-c.u) << ") " << c.why << ", mode " << mode;
        EXPECT_EQ(raised != 0, underflow) << k.name << " " << c.why << ", mode " << mode;
      }
    }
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
