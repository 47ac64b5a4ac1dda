// SPDX-License-Identifier: MIT
// The array entry points under every rounding mode give the scalar
// functions' bits (through every kernel this CPU can run and through the
// public entry points), leave the rounding mode as it was, and raise the
// floating-point flags that the scalar calls raise over the same inputs.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "support/array_inputs.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::bits;
using vek_test::hex;

std::vector<double> inputs() {
  std::vector<double> u;
  for (const char* path : {VEK_REFERENCE_TABLE, VEK_HARD_CASES_TABLE})
    for (const vek_test::TailRow& r : vek_test::load_tail_table(path)) u.push_back(r.u);
  for (const vek_test::Mix& m : vek_test::random_mixes(4000, 3))
    u.insert(u.end(), m.u.begin(), m.u.end());
  return u;
}

const int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

// Compares inside the mode; returns the first mismatch as text.
std::string mismatch(const std::vector<double>& in, const std::vector<double>& got,
                     const std::vector<double>& want) {
  for (size_t i = 0; i < in.size(); ++i)
    if (bits(got[i]) != bits(want[i]))
      return "in " + hex(in[i]) + " got " + hex(got[i]) + " want " + hex(want[i]);
  return "";
}

TEST(ArrayRoundingModes, EveryKernelGivesItsScalarBits) {
  const std::vector<double> u = inputs();
  std::vector<double> got(u.size()), want(u.size());
  for (int mode : kModes) {
    for (const vek_detail_kernel* k : vek_test::library_kernels()) {
      ASSERT_EQ(std::fesetround(mode), 0);
      for (size_t i = 0; i < u.size(); ++i) want[i] = k->ugaussian_Q(u[i]);
      vek_test::kernel_Q_array(k, u.size(), u.data(), got.data());
      std::string q = mismatch(u, got, want);
      for (size_t i = 0; i < u.size(); ++i) want[i] = k->ugaussian_P(u[i]);
      vek_test::kernel_P_array(k, u.size(), u.data(), got.data());
      std::string p = mismatch(u, got, want);
      const int after = std::fegetround();
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(after, mode);
      EXPECT_EQ(q, "") << k->name << " Q, mode " << mode;
      EXPECT_EQ(p, "") << k->name << " P, mode " << mode;
    }
  }
}

TEST(ArrayRoundingModes, PublicFormsGiveTheScalarBits) {
  const std::vector<double> u = inputs();
  std::vector<double> x(u.size()), got(u.size()), want(u.size());
  for (size_t i = 0; i < u.size(); ++i)
    x[i] = std::isnan(u[i]) ? u[i] : std::exp(0.5 + 1.25 * u[i]);
  for (int mode : kModes) {
    ASSERT_EQ(std::fesetround(mode), 0);
    std::string r[4];
    for (size_t i = 0; i < u.size(); ++i) want[i] = vek_cdf_ugaussian_P(u[i]);
    vek_cdf_ugaussian_P_array(u.size(), u.data(), got.data());
    r[0] = mismatch(u, got, want);
    for (size_t i = 0; i < u.size(); ++i) want[i] = vek_cdf_ugaussian_Q(u[i]);
    vek_cdf_ugaussian_Q_strided(u.size(), u.data(), sizeof(double), got.data(), sizeof(double));
    r[1] = mismatch(u, got, want);
    for (size_t i = 0; i < u.size(); ++i) want[i] = vek_cdf_lognormal_P(x[i], 0.5, 1.25);
    vek_cdf_lognormal_P_array(x.size(), x.data(), 0.5, 1.25, got.data());
    r[2] = mismatch(x, got, want);
    for (size_t i = 0; i < u.size(); ++i) want[i] = vek_cdf_lognormal_Q(x[i], 0.5, 1.25);
    vek_cdf_lognormal_Q_array(x.size(), x.data(), 0.5, 1.25, got.data());
    r[3] = mismatch(x, got, want);
    const int after = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(after, mode);
    for (int f = 0; f < 4; ++f) EXPECT_EQ(r[f], "") << "function " << f << ", mode " << mode;
  }
}

// The flags the scalar calls raise over a set of inputs, and those of one
// array call over the same inputs, for sets that each raise a different mix
// (nothing beyond inexact; underflow; invalid from a signalling NaN).
TEST(ArrayRoundingModes, SameFlagsAsTheScalarCalls) {
  const std::vector<std::vector<double>> sets = {
      {0.5, -1.0, 3.0, 5.0, -6.0, -20.0},
      {1.0, 37.7, 38.2, 40.0, -2.0},
      {-20.0, -9.0, INFINITY, -INFINITY},
      {vek_test::nan_with(0, 0, 1), 1.0},
      vek_test::random_mixes(3000, 4)[1].u,
      // Past Q's last normal argument, 37.5: subnormal results alone (Q
      // raises underflow), and normal ones alone (it raises none).
      {37.6, 37.7, 38.2, 38.45, 1.0},
      {37.501, 37.505, 37.51, 37.515, 2.0},
  };
  const int kFlags = FE_INEXACT | FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
  for (size_t s = 0; s < sets.size(); ++s) {
    const std::vector<double>& u = sets[s];
    std::vector<double> out(u.size());
    for (int tail = 0; tail < 2; ++tail) {
      double (*scalar)(double) = tail ? vek_cdf_ugaussian_Q : vek_cdf_ugaussian_P;
      void (*array)(size_t, const double*, double*) =
          tail ? vek_cdf_ugaussian_Q_array : vek_cdf_ugaussian_P_array;
      std::feclearexcept(FE_ALL_EXCEPT);
      for (size_t i = 0; i < u.size(); ++i) out[i] = scalar(u[i]);
      const int want = std::fetestexcept(kFlags);
      std::feclearexcept(FE_ALL_EXCEPT);
      array(u.size(), u.data(), out.data());
      const int got = std::fetestexcept(kFlags);
      std::feclearexcept(FE_ALL_EXCEPT);
      EXPECT_EQ(got, want) << "set " << s << (tail ? " Q" : " P");
    }
  }
}

}  // namespace
