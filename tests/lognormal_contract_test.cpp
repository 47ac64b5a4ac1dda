// SPDX-License-Identifier: MIT
// The lognormal layer linked alone against test doubles of the normal
// tails and log-tails. The doubles record what crosses the boundary, so these tests see
// exactly which u the layer forms, which tail it calls and how often, and
// whether it hands the reply back untouched.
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

extern "C" double vek_cdf_ugaussian_P(double u) {
  ++g_p.calls;
  g_p.last_u = u;
  return g_reply;
}

extern "C" double vek_cdf_ugaussian_Q(double u) {
  ++g_q.calls;
  g_q.last_u = u;
  return g_reply;
}

extern "C" double vek_cdf_ugaussian_logP(double u) {
  ++g_logp.calls;
  g_logp.last_u = u;
  return g_reply;
}

extern "C" double vek_cdf_ugaussian_logQ(double u) {
  ++g_logq.calls;
  g_logq.last_u = u;
  return g_reply;
}

namespace {

void reset_doubles() { g_p = g_q = g_logp = g_logq = {}; }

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
