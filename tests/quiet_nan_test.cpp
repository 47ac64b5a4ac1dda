// SPDX-License-Identifier: MIT
// A quiet NaN in any argument of any function comes back as the NaN that
// IEEE arithmetic makes of it, nan + nan (quiet, its sign and payload kept
// where the hardware keeps them), and raises no floating-point flag. The
// other arguments are chosen so that they raise nothing themselves (log(1)
// is exact); a second set (log(2) is inexact) checks FE_INVALID alone.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/kernels.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::bits;
using vek_test::hex;

double from_bits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Quiet NaNs of both signs, with and without a payload.
const uint64_t kQuietNans[] = {0x7ff8000000000000, 0xfff8000000000000, 0x7ff8000000000123,
                               0xfffc00000000abcd, 0x7fffffffffffffff};

// What the hardware makes of a NaN operand: nan + nan, at run time.
double propagated(double nan) {
  volatile double a = nan;
  return a + a;
}

struct Function {
  const char* name;
  int arity;
  double (*f)(const double* args);
};

// Every public function, its arguments in an array.
std::vector<Function> functions() {
  return {
      {"vek_cdf_lognormal_P", 3,
       [](const double* a) { return vek_cdf_lognormal_P(a[0], a[1], a[2]); }},
      {"vek_cdf_lognormal_Q", 3,
       [](const double* a) { return vek_cdf_lognormal_Q(a[0], a[1], a[2]); }},
      {"vek_cdf_ugaussian_P", 1, [](const double* a) { return vek_cdf_ugaussian_P(a[0]); }},
      {"vek_cdf_ugaussian_Q", 1, [](const double* a) { return vek_cdf_ugaussian_Q(a[0]); }},
  };
}

TEST(QuietNan, PropagatedWithoutFlagInEveryArgument) {
  // x, mu, sigma around the NaN: exact ones, then ones that round.
  const double exact[3] = {1.0, 0.0, 1.0};
  const double rounding[3] = {2.0, 0.5, -1.5};
  for (const Function& fn : functions()) {
    for (int pos = 0; pos < fn.arity; ++pos) {
      for (uint64_t nb : kQuietNans) {
        const double nan = from_bits(nb);
        const double want = propagated(nan);
        for (const double* others : {exact, rounding}) {
          SCOPED_TRACE(testing::Message() << fn.name << " argument " << pos << " = " << hex(nan)
                                          << (others == exact ? " (exact others)" : ""));
          double args[3] = {others[0], others[1], others[2]};
          args[pos] = nan;
          std::feclearexcept(FE_ALL_EXCEPT);
          const double r = fn.f(args);
          const int raised = std::fetestexcept(FE_ALL_EXCEPT);
          EXPECT_EQ(raised & FE_INVALID, 0);
          if (others == exact) EXPECT_EQ(raised, 0);
          EXPECT_EQ(bits(r), bits(want)) << "got " << hex(r) << ", nan + nan is " << hex(want);
        }
      }
    }
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// The same for each kernel of the normal tails, whichever the CPU picks.
TEST(QuietNan, EveryKernelKeepsSignAndPayload) {
  for (const vek_test::Kernel& k : vek_test::kernels()) {
    for (uint64_t nb : kQuietNans) {
      const double nan = from_bits(nb);
      SCOPED_TRACE(testing::Message() << k.name << " at " << hex(nan));
      std::feclearexcept(FE_ALL_EXCEPT);
      const double p = k.p(nan), q = k.q(nan);
      EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
      EXPECT_EQ(bits(p), bits(propagated(nan))) << "P=" << hex(p);
      EXPECT_EQ(bits(q), bits(propagated(nan))) << "Q=" << hex(q);
    }
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
