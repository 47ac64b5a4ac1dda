// SPDX-License-Identifier: MIT
// The lognormal layer linked alone against test doubles of the normal
// functions it calls (the two tails, the two log-tails, the two quantiles,
// the density) and of exp. The doubles record what crosses the boundary, so
// these tests see exactly which u or z the layer forms, which function it
// calls and how often, and whether it hands the reply back untouched.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::bits;
using vek_test::from_bits;
using vek_test::hex;

struct TailDouble {
  int calls = 0;
  double last_u = 0.0;
};

TailDouble g_p, g_q, g_logp, g_logq;
double g_reply = 0.0;

}  // namespace

extern "C" double vek_cdf_ugaussian_P(double u) VEK_NOEXCEPT {
  ++g_p.calls;
  g_p.last_u = u;
  return g_reply;
}

extern "C" double vek_cdf_ugaussian_Q(double u) VEK_NOEXCEPT {
  ++g_q.calls;
  g_q.last_u = u;
  return g_reply;
}

extern "C" double vek_cdf_ugaussian_logP(double u) VEK_NOEXCEPT {
  ++g_logp.calls;
  g_logp.last_u = u;
  return g_reply;
}

extern "C" double vek_cdf_ugaussian_logQ(double u) VEK_NOEXCEPT {
  ++g_logq.calls;
  g_logq.last_u = u;
  return g_reply;
}

namespace {

void reset_doubles() { g_p = g_q = g_logp = g_logq = {}; }

// The quantiles' doubles: the normal quantiles answer g_z, and exp records its
// argument and answers g_exp_reply.
TailDouble g_pinv, g_qinv, g_exp;
double g_z = 0.0, g_exp_reply = 0.0;

}  // namespace

extern "C" double vek_cdf_ugaussian_Pinv(double p) VEK_NOEXCEPT {
  ++g_pinv.calls;
  g_pinv.last_u = p;
  return g_z;
}

extern "C" double vek_cdf_ugaussian_Qinv(double p) VEK_NOEXCEPT {
  ++g_qinv.calls;
  g_qinv.last_u = p;
  return g_z;
}

// The density's double is not observed here (tests/lognormal_pdf_test.cpp
// checks the density against references).
extern "C" double vek_pdf_ugaussian(double u) VEK_NOEXCEPT { return u; }

extern "C" double exp(double v) noexcept {
  ++g_exp.calls;
  g_exp.last_u = v;
  return g_exp_reply;
}

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// u as IEEE arithmetic defines it: the rounded log, the rounded difference,
// then the rounded quotient. Kept opaque to the optimiser so that nothing is
// folded differently from the library's own evaluation order.
double reference_u(double x, double mu, double sigma) {
  volatile double l = std::log(x);
  volatile double d = l - mu;
  volatile double u = d / sigma;
  return u;
}

struct Input {
  int line;
  double x, mu, sigma;
};

// Ordinary points, and points where d * (1 / sigma) differs from d / sigma or
// where ln x / sigma - mu / sigma differs from (ln x - mu) / sigma.
const Input kInputs[] = {
    {__LINE__, 2.0, 0.0, 1.0},
    {__LINE__, 1.0, 0.0, 1.0},
    {__LINE__, 1.0, 0.0, -1.0},  // u = -0
    {__LINE__, 1.0, 1.0, 1.0},
    {__LINE__, 10.0, 0.5, 3.0},
    {__LINE__, 10.0, 0.5, 49.0},
    {__LINE__, 3.0, 0.1, 0.3},
    {__LINE__, 7.0, -2.0, 0.7},
    {__LINE__, 1e-300, 5.0, 1.1},
    {__LINE__, 1e300, -5.0, 6.1},
    {__LINE__, 0.3, 0.0, 1e-310},  // sigma subnormal, 1/sigma overflows
    {__LINE__, 0.0, 0.0, 1.0},
    {__LINE__, -1.0, 0.0, 1.0},
    {__LINE__, inf, 0.0, 1.0},
    {__LINE__, 2.0, 0.0, 0.0},
    {__LINE__, 2.0, 0.0, -0.0},
    {__LINE__, 1.0, 0.0, 0.0},  // 0 / 0
    {__LINE__, 2.0, 0.0, inf},
    {__LINE__, 2.0, 0.0, -inf},
    {__LINE__, 2.0, inf, 1.0},
    {__LINE__, inf, inf, 1.0},
    {__LINE__, nan, 0.0, 1.0},
    {__LINE__, 2.0, nan, 1.0},
    {__LINE__, 2.0, 0.0, nan},
};

// Replies of the double, including ones no real tail would give: the layer
// must return them as they are.
const double kReplies[] = {0.25,    0.0,    1.0,
                           1.5,     -0.125, 0x1p-1074,
                           inf,     nan,    from_bits(0x7ff8000000000123),
                           -inf,    -0.0,   -0x1.74910d52d3051p+9,
                           -DBL_MAX};

TEST(LognormalContract, HandsOverExactlyTheStandardisedValue) {
  for (const Input& in : kInputs) {
    SCOPED_TRACE(testing::Message() << "input at line " << in.line);
    const double want = reference_u(in.x, in.mu, in.sigma);
    reset_doubles();
    (void)vek_cdf_lognormal_P(in.x, in.mu, in.sigma);
    (void)vek_cdf_lognormal_Q(in.x, in.mu, in.sigma);
    (void)vek_cdf_lognormal_logP(in.x, in.mu, in.sigma);
    (void)vek_cdf_lognormal_logQ(in.x, in.mu, in.sigma);
    for (const TailDouble* d : {&g_p, &g_q, &g_logp, &g_logq}) {
      ASSERT_EQ(d->calls, 1);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(d->last_u)) << hex(d->last_u);
      else
        EXPECT_EQ(bits(d->last_u), bits(want)) << hex(d->last_u) << " want " << hex(want);
    }
    // The log-tails hand over the very u the tails do.
    EXPECT_EQ(bits(g_logp.last_u), bits(g_p.last_u));
    EXPECT_EQ(bits(g_logq.last_u), bits(g_q.last_u));
  }
}

TEST(LognormalContract, EachTailCallsItsOwnNormalTailOnce) {
  g_p = {};
  g_q = {};
  (void)vek_cdf_lognormal_P(3.0, 0.2, 0.9);
  EXPECT_EQ(g_p.calls, 1);
  EXPECT_EQ(g_q.calls, 0);
  g_p = {};
  (void)vek_cdf_lognormal_Q(3.0, 0.2, 0.9);
  EXPECT_EQ(g_q.calls, 1);
  EXPECT_EQ(g_p.calls, 0);
  // The upper tail evaluates at u itself, not at -u through the lower tail.
  EXPECT_EQ(bits(g_q.last_u), bits(reference_u(3.0, 0.2, 0.9)));
  // The log-tails call their own normal log-tail, once, and no tail.
  reset_doubles();
  (void)vek_cdf_lognormal_logP(3.0, 0.2, 0.9);
  EXPECT_EQ(g_logp.calls, 1);
  EXPECT_EQ(g_logq.calls + g_p.calls + g_q.calls, 0);
  reset_doubles();
  (void)vek_cdf_lognormal_logQ(3.0, 0.2, 0.9);
  EXPECT_EQ(g_logq.calls, 1);
  EXPECT_EQ(g_logp.calls + g_p.calls + g_q.calls, 0);
  EXPECT_EQ(bits(g_logq.last_u), bits(reference_u(3.0, 0.2, 0.9)));
}

TEST(LognormalContract, ReturnsTheReplyUnchanged) {
  for (const double reply : kReplies) {
    SCOPED_TRACE(testing::Message() << "reply " << hex(reply));
    g_reply = reply;
    for (const Input& in : kInputs) {
      SCOPED_TRACE(testing::Message() << "input at line " << in.line);
      EXPECT_EQ(bits(vek_cdf_lognormal_P(in.x, in.mu, in.sigma)), bits(reply));
      EXPECT_EQ(bits(vek_cdf_lognormal_Q(in.x, in.mu, in.sigma)), bits(reply));
      EXPECT_EQ(bits(vek_cdf_lognormal_logP(in.x, in.mu, in.sigma)), bits(reply));
      EXPECT_EQ(bits(vek_cdf_lognormal_logQ(in.x, in.mu, in.sigma)), bits(reply));
    }
  }
  g_reply = 0.0;
}

}  // namespace

namespace {

// (sigma, z, mu) where sigma * z + mu rounded once differs from the product
// rounded, then the sum rounded (so a missing fusion shows), plus the
// special values that flow through: the expected v is given in hex, worked
// out by hand from the exact product.
struct QuantileCase {
  int line;
  double sigma, z, mu, v;  // v = sigma z + mu, rounded once
};

const QuantileCase kQuantileCases[] = {
    // (1 + 2^-52)(1 - 2^-52) = 1 - 2^-104: fused, -1 + that is -2^-104; unfused 0.
    {__LINE__, 1.0 + 0x1p-52, 1.0 - 0x1p-52, -1.0, -0x1p-104},
    // 3 * (1/3 rounded) = 1 - 2^-54 exactly; plus -1: fused -2^-54, unfused 0.
    {__LINE__, 3.0, 0x1.5555555555555p-2, -1.0, -0x1p-54},
    {__LINE__, 2.0, 1.5, 0.25, 3.25},
    {__LINE__, -2.0, 1.5, 0.25, -2.75},  // a negative sigma flips
    {__LINE__, 0.0, 1.5, 0.75, 0.75},    // sigma = 0: v = mu
    {__LINE__, 0.0, -1.5, 0.75, 0.75},
    {__LINE__, 1.0, -inf, 3.0, -inf},  // p = 0 for sigma > 0
    {__LINE__, 2.0, inf, -3.0, inf},   // p = 1
    {__LINE__, -1.0, inf, 0.0, -inf},
    {__LINE__, 0.0, inf, 0.0, nan},  // 0 * inf flows through
    {__LINE__, 1.0, nan, 0.0, nan},
    {__LINE__, nan, 1.0, 0.0, nan},
    {__LINE__, 1.0, 1.0, nan, nan},
};

TEST(LognormalQuantileContract, OneQuantileOneFusedStepOneExp) {
  const double ps[] = {0.0, 0.3, 0.5, 1.0, -1.0, nan, 0x1p-1074};
  for (const QuantileCase& c : kQuantileCases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    for (const double p : ps) {
      for (int upper = 0; upper < 2; ++upper) {
        g_pinv = {};
        g_qinv = {};
        g_exp = {};
        g_z = c.z;
        g_exp_reply = 0.625;
        const double x = upper ? vek_cdf_lognormal_Qinv(p, c.mu, c.sigma)
                               : vek_cdf_lognormal_Pinv(p, c.mu, c.sigma);
        const TailDouble& called = upper ? g_qinv : g_pinv;
        const TailDouble& other = upper ? g_pinv : g_qinv;
        ASSERT_EQ(called.calls, 1);
        ASSERT_EQ(other.calls, 0);
        EXPECT_EQ(bits(called.last_u), bits(p)) << hex(called.last_u);  // p passed as it is
        ASSERT_EQ(g_exp.calls, 1);
        if (std::isnan(c.v))
          EXPECT_TRUE(std::isnan(g_exp.last_u)) << hex(g_exp.last_u);
        else
          EXPECT_EQ(bits(g_exp.last_u), bits(c.v)) << hex(g_exp.last_u) << " want " << hex(c.v);
        EXPECT_EQ(bits(x), bits(0.625));  // exp's reply, untouched
      }
    }
  }
  g_z = 0.0;
}

}  // namespace
