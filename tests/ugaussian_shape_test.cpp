// SPDX-License-Identifier: MIT
// Invariants of the normal tails that hold for every double: symmetry,
// range, monotonicity between adjacent doubles, and the special values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/kernel_edges.hpp"
#include "support/kernels.hpp"
#include "support/ulp.hpp"

namespace {

using vek_test::bits;
using vek_test::hex;

constexpr double inf = std::numeric_limits<double>::infinity();

// Where the kernel changes method or interval, and where results change
// character (subnormal, zero, one).
std::vector<double> boundaries() {
  std::vector<double> b = vek_test::interval_edges();
  for (double a : {8.3, 37.5, 37.519, 38.4854, 38.5, 0x1p-26, 0x1p-53, 0x1p-1074}) b.push_back(a);
  return b;
}

TEST(UgaussianShape, SpecialValues) {
  for (const vek_test::Kernel& k : vek_test::kernels()) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.p(0.0), 0.5);
    EXPECT_EQ(k.p(-0.0), 0.5);
    EXPECT_EQ(k.q(0.0), 0.5);
    EXPECT_EQ(k.q(-0.0), 0.5);
    EXPECT_EQ(bits(k.p(-inf)), bits(0.0));
    EXPECT_EQ(k.p(inf), 1.0);
    EXPECT_EQ(k.q(-inf), 1.0);
    EXPECT_EQ(bits(k.q(inf)), bits(0.0));
    EXPECT_TRUE(std::isnan(k.p(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(k.q(-std::numeric_limits<double>::quiet_NaN())));
    // The least subnormal is reached, and rounding to 0 starts just past
    // Q(t) = 2^-1075.
    EXPECT_EQ(k.q(38.48), 0x1p-1074);
    EXPECT_EQ(k.q(38.49), 0.0);
    EXPECT_EQ(k.p(-38.48), 0x1p-1074);
    // Just above 2^-1022: rounded on the normal grid, not the subnormal one.
    EXPECT_EQ(k.q(0x1.2c27af894e032p+5), 0x1.0003dc9c6c173p-1022);
    EXPECT_EQ(k.q(-8.3), 1.0);
    EXPECT_LT(k.q(-8.2), 1.0);
  }
}

// P(u) == Q(-u) bit for bit, results in [0, 1], and both tails monotone
// between adjacent doubles, around every boundary and on random points.
TEST(UgaussianShape, SymmetricBoundedAndMonotone) {
  std::vector<double> starts = boundaries();
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> wide(-39.0, 39.0);
  for (int i = 0; i < 2000; ++i) starts.push_back(wide(rng));
  for (const vek_test::Kernel& k : vek_test::kernels()) {
    SCOPED_TRACE(k.name);
    for (double s0 : starts) {
      for (double sign : {1.0, -1.0}) {
        double u = std::nextafter(sign * s0, -inf);
        for (int j = 0; j < 6; ++j) u = std::nextafter(u, -inf);
        double prev_p = k.p(u), prev_q = k.q(u);
        for (int j = 0; j < 14; ++j) {
          u = std::nextafter(u, inf);
          const double p = k.p(u), q = k.q(u);
          ASSERT_EQ(bits(p), bits(k.q(-u))) << "u=" << hex(u);
          ASSERT_TRUE(p >= 0.0 && p <= 1.0) << "u=" << hex(u) << " P=" << hex(p);
          ASSERT_TRUE(q >= 0.0 && q <= 1.0) << "u=" << hex(u) << " Q=" << hex(q);
          ASSERT_LE(prev_p, p) << "P decreases at u=" << hex(u);
          ASSERT_GE(prev_q, q) << "Q increases at u=" << hex(u);
          prev_p = p;
          prev_q = q;
        }
      }
    }
  }
}

}  // namespace
