// SPDX-License-Identifier: MIT
// errno as the header documents it: the lognormal tails leave what log
// reports (EDOM for x < 0, ERANGE for x = +-0) and clear nothing; the normal
// tails never touch errno. Checked only where log reports through errno.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "support/special_doubles.hpp"
#include "vek/cdf.h"

namespace {

constexpr int kUntouched = 12345;  // no errno value: any write shows
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Row {
  int line;
  double x, mu, sigma;
  int want;  // errno after the call, from kUntouched
};

const Row kRows[] = {
    {__LINE__, -1.0, 0.0, 1.0, EDOM},
    {__LINE__, -0x1p-1074, 0.0, 1.0, EDOM},
    {__LINE__, -inf, 0.0, 1.0, EDOM},
    {__LINE__, 0.0, 0.0, 1.0, ERANGE},
    {__LINE__, -0.0, 0.0, 1.0, ERANGE},
    {__LINE__, 0.0, 0.0, 0.0, ERANGE},
    // No error from log: errno stays, whatever the arithmetic after it does.
    {__LINE__, 1.0, 0.0, 1.0, kUntouched},
    {__LINE__, 0x1p-1074, 0.0, 1.0, kUntouched},
    {__LINE__, 1.0, 0.0, 0.0, kUntouched},  // 0/0
    {__LINE__, inf, inf, 1.0, kUntouched},  // inf - inf
    {__LINE__, inf, 0.0, 1.0, kUntouched},
    {__LINE__, nan, 0.0, 1.0, kUntouched},
    {__LINE__, std::exp(47.0), 0.0, 1.0, kUntouched},  // u = 47: Q underflows to 0
};

// Whether log reports through errno here; C99 says so by math_errhandling,
// which some C libraries (MinGW's) do not define at all.
bool log_sets_errno() {
#if defined(math_errhandling) && defined(MATH_ERRNO)
  return (math_errhandling & MATH_ERRNO) != 0;
#else
  return false;
#endif
}

TEST(Errno, LognormalLeavesWhatLogReports) {
  if (!log_sets_errno()) GTEST_SKIP() << "log does not report through errno here";
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << "row at line " << r.line);
    for (auto f : {vek_cdf_lognormal_P, vek_cdf_lognormal_Q}) {
      errno = kUntouched;
      f(r.x, r.mu, r.sigma);
      EXPECT_EQ(errno, r.want);
    }
  }
}

TEST(Errno, NormalTailsNeverTouchIt) {
  for (double u : vek_test::special_doubles()) {
    for (auto f : {vek_cdf_ugaussian_P, vek_cdf_ugaussian_Q}) {
      errno = kUntouched;
      f(u);
      EXPECT_EQ(errno, kUntouched) << "u = " << u;
    }
  }
}

}  // namespace
