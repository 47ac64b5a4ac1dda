// SPDX-License-Identifier: MIT
// Special and edge inputs of the lognormal tails, through the real library.
// Each row gives the inputs and both expected tails; finite expectations are
// correctly rounded references (mpmath, 200 bits), met within 1 ulp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::hex;
using vek_test::ulp_distance;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double phi_m1 = 0x1.44ed0bb7cb20bp-3;  // Phi(-1)
constexpr double phi_p1 = 0x1.aec4bd120d37dp-1;  // Phi(+1)

struct Row {
  int line;
  double x, mu, sigma;
  double p, q;
};

const Row kRows[] = {
    // ln 1 = 0: u = +-0 and both tails are one half.
    {__LINE__, 1.0, 0.0, 1.0, 0.5, 0.5},
    {__LINE__, 1.0, 0.0, -1.0, 0.5, 0.5},
    {__LINE__, 1.0, -0.0, 1.0, 0.5, 0.5},
    // u = -1 exactly, and +1 with a negative sigma.
    {__LINE__, 1.0, 1.0, 1.0, phi_m1, phi_p1},
    {__LINE__, 1.0, 1.0, -1.0, phi_p1, phi_m1},
    {__LINE__, std::exp(1.0), 0.0, 1.0, phi_p1, phi_m1},
    // x = +-0: ln x = -inf.
    {__LINE__, 0.0, 0.0, 1.0, 0.0, 1.0},
    {__LINE__, -0.0, 0.0, 1.0, 0.0, 1.0},
    {__LINE__, 0.0, 0.0, -1.0, 1.0, 0.0},
    // Negative x: ln x is NaN, and so is everything after it.
    {__LINE__, -1.0, 0.0, 1.0, nan, nan},
    {__LINE__, -inf, 0.0, 1.0, nan, nan},
    {__LINE__, -0x1p-1074, 0.0, 1.0, nan, nan},
    // x = +inf.
    {__LINE__, inf, 0.0, 1.0, 1.0, 0.0},
    {__LINE__, inf, 1e300, 1e-300, 1.0, 0.0},
    // sigma = +-0: a step at e^mu, and 0/0 at x = e^mu.
    {__LINE__, 2.0, 0.0, 0.0, 1.0, 0.0},
    {__LINE__, 0.5, 0.0, 0.0, 0.0, 1.0},
    {__LINE__, 2.0, 0.0, -0.0, 0.0, 1.0},
    {__LINE__, 0.5, 0.0, -0.0, 1.0, 0.0},
    {__LINE__, 1.0, 0.0, 0.0, nan, nan},
    {__LINE__, 1.0, 0.0, -0.0, nan, nan},
    // sigma = +-inf: u is a zero.
    {__LINE__, 2.0, 0.0, inf, 0.5, 0.5},
    {__LINE__, 0.5, 3.0, -inf, 0.5, 0.5},
    {__LINE__, inf, 0.0, inf, nan, nan},
    // mu = +-inf.
    {__LINE__, 2.0, inf, 1.0, 0.0, 1.0},
    {__LINE__, 2.0, -inf, 1.0, 1.0, 0.0},
    {__LINE__, inf, inf, 1.0, nan, nan},
    {__LINE__, 0.0, -inf, 1.0, nan, nan},
    // A NaN anywhere.
    {__LINE__, nan, 0.0, 1.0, nan, nan},
    {__LINE__, 2.0, nan, 1.0, nan, nan},
    {__LINE__, 2.0, 0.0, nan, nan, nan},
    // Far upper tail: u = ln(e^10) = 10, Q = 7.6e-24 while P rounds to 1.
    {__LINE__, std::exp(10.0), 0.0, 1.0, 1.0, 0x1.26c75e84fb10dp-77},
    // Far lower tail, through a small sigma.
    {__LINE__, std::exp(-10.0), 0.0, 1.0, 0x1.26c75e84fb10dp-77, 1.0},
};

TEST(LognormalSpecial, TableOfEdgeInputs) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << "row at line " << r.line << ": x=" << hex(r.x)
                                    << " mu=" << hex(r.mu) << " sigma=" << hex(r.sigma));
    const double p = vek_cdf_lognormal_P(r.x, r.mu, r.sigma);
    const double q = vek_cdf_lognormal_Q(r.x, r.mu, r.sigma);
    EXPECT_LE(ulp_distance(p, r.p), 1.0) << "P=" << hex(p) << " want " << hex(r.p);
    EXPECT_LE(ulp_distance(q, r.q), 1.0) << "Q=" << hex(q) << " want " << hex(r.q);
    if (r.p == 0.5) {  // u = +-0 must give one half exactly
      EXPECT_EQ(p, 0.5);
      EXPECT_EQ(q, 0.5);
    }
  }
}

}  // namespace
