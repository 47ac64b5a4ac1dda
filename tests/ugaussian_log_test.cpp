// SPDX-License-Identifier: MIT
// The normal log-tails logP, logQ: every kernel bit for bit against the
// committed mpmath reference table (tools/gen_ugaussian_log_reference.py)
// and the MPFR-confirmed hard cases (tools/log_hard_cases.cpp); the special
// values and their flags; monotonicity, symmetry and range on adjacent
// doubles; and the kernels against each other.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/kernel_edges.hpp"
#include "support/kernels.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::bits;
using vek_test::hex;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct LogKernel {
  const char* name;
  double (*logp)(double);
  double (*logq)(double);
};

// The exported functions, then each kernel of the library's list that this
// CPU can run.
std::vector<LogKernel> log_kernels() {
  std::vector<LogKernel> k = {{"exported", vek_cdf_ugaussian_logP, vek_cdf_ugaussian_logQ}};
  for (const vek_detail_kernel* l : vek_test::library_kernels())
    k.push_back({l->name, l->ugaussian_logP, l->ugaussian_logQ});
  return k;
}

void expect_table(const char* path, size_t at_least) {
  const std::vector<vek_test::TailRow> rows = vek_test::load_tail_table(path);
  ASSERT_GE(rows.size(), at_least) << "cannot read " << path;
  for (const LogKernel& k : log_kernels()) {
    SCOPED_TRACE(k.name);
    for (const vek_test::TailRow& r : rows) {
      const double p = k.logp(r.u), q = k.logq(r.u);
      if (bits(p) != bits(r.p) || bits(q) != bits(r.q))
        ADD_FAILURE() << path << ":" << r.line << ": u=" << hex(r.u) << " logP=" << hex(p)
                      << " want " << hex(r.p) << ", logQ=" << hex(q) << " want " << hex(r.q);
    }
  }
}

TEST(UgaussianLogCorrectlyRounded, ReferenceTable) { expect_table(VEK_LOG_REFERENCE_TABLE, 8000); }
TEST(UgaussianLogCorrectlyRounded, HardCases) { expect_table(VEK_LOG_HARD_CASES_TABLE, 100); }

// Special values, with the flags they raise (and those they must not).
struct Special {
  int line;
  double u, logq;
  int raises;    // flags that must be raised
  int must_not;  // flags that must stay clear
};

const Special kSpecials[] = {
    {__LINE__, 0.0, -0x1.62e42fefa39efp-1, 0, FE_OVERFLOW | FE_UNDERFLOW | FE_INVALID},
    {__LINE__, -0.0, -0x1.62e42fefa39efp-1, 0, FE_OVERFLOW | FE_UNDERFLOW | FE_INVALID},
    {__LINE__, inf, -inf, 0, FE_ALL_EXCEPT},
    {__LINE__, -inf, 0.0, 0, FE_ALL_EXCEPT},
    {__LINE__, nan, nan, 0, FE_ALL_EXCEPT},
    {__LINE__, -nan, nan, 0, FE_ALL_EXCEPT},
    // Past the largest double whose result is finite: -inf with overflow.
    {__LINE__, 0x1.8p+512, -inf, FE_OVERFLOW, FE_INVALID},
    {__LINE__, 1.9e154, -inf, FE_OVERFLOW, FE_INVALID},
    {__LINE__, DBL_MAX, -inf, FE_OVERFLOW, FE_INVALID},
    {__LINE__, 1.8e154, -0x1.cd642d3d50274p+1023, 0, FE_OVERFLOW | FE_INVALID},
    // The least subnormal, and -0 once |result| < 2^-1075 (never exactly 0).
    {__LINE__, -38.48, -0x1p-1074, FE_UNDERFLOW, FE_INVALID},
    {__LINE__, -38.49, -0.0, FE_UNDERFLOW, FE_INVALID},
    {__LINE__, -1e300, -0.0, FE_UNDERFLOW, FE_INVALID},
    {__LINE__, -DBL_MAX, -0.0, FE_UNDERFLOW, FE_INVALID},
};

TEST(UgaussianLogShape, SpecialValuesAndFlags) {
  for (const LogKernel& k : log_kernels()) {
    SCOPED_TRACE(k.name);
    for (const Special& s : kSpecials) {
      SCOPED_TRACE(testing::Message() << "row at line " << s.line);
      std::feclearexcept(FE_ALL_EXCEPT);
      const double q = k.logq(s.u);
      const int flags = std::fetestexcept(FE_ALL_EXCEPT);
      const double p = k.logp(-s.u);
      if (std::isnan(s.logq)) {
        EXPECT_TRUE(std::isnan(q)) << hex(q);
        EXPECT_TRUE(std::isnan(p)) << hex(p);
      } else {
        EXPECT_EQ(bits(q), bits(s.logq)) << "logQ(" << hex(s.u) << ") = " << hex(q);
        EXPECT_EQ(bits(p), bits(s.logq)) << "logP(" << hex(-s.u) << ") = " << hex(p);
      }
      EXPECT_EQ(flags & s.raises, s.raises) << "flags " << flags;
      EXPECT_EQ(flags & s.must_not, 0) << "flags " << flags;
    }
  }
}

// Where the kernels change region or interval, and where the results change
// character (subnormal, zero, overflow).
std::vector<double> boundaries() {
  std::vector<double> b = vek_test::interval_edges();
  for (double a : {0.0, 8.3, 37.5, 37.519, 38.4854, 38.5, 40.0, 1e3, 1e77, 1.8961e154, 0x1.8p+512,
                   0x1p-26, 0x1p-1074})
    b.push_back(a);
  return b;
}

// logP(u) == logQ(-u) bit for bit, logQ <= 0, logP nondecreasing and logQ
// nonincreasing between adjacent doubles around every boundary and at
// random points over every region.
TEST(UgaussianLogShape, SymmetricNonPositiveAndMonotone) {
  std::vector<double> starts = boundaries();
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> wide(-40.0, 40.0), unit(0.0, 1.0);
  for (int i = 0; i < 2000; ++i) starts.push_back(wide(rng));
  for (int i = 0; i < 500; ++i) starts.push_back(40.0 * std::pow(5e152, unit(rng)));
  for (const LogKernel& k : log_kernels()) {
    SCOPED_TRACE(k.name);
    for (double s0 : starts) {
      for (double sign : {1.0, -1.0}) {
        double u = sign * s0;
        for (int j = 0; j < 7; ++j) u = std::nextafter(u, -inf);
        double prev_p = k.logp(u), prev_q = k.logq(u);
        for (int j = 0; j < 14; ++j) {
          u = std::nextafter(u, inf);
          const double p = k.logp(u), q = k.logq(u);
          ASSERT_EQ(bits(p), bits(k.logq(-u))) << "u=" << hex(u);
          ASSERT_TRUE(q <= 0.0) << "u=" << hex(u) << " logQ=" << hex(q);
          ASSERT_LE(prev_p, p) << "logP decreases at u=" << hex(u);
          ASSERT_GE(prev_q, q) << "logQ increases at u=" << hex(u);
          prev_p = p;
          prev_q = q;
        }
      }
    }
  }
}

// Under the directed rounding modes the results are not promised correctly
// rounded, but within 1 ulp of the correctly rounded value (the reference
// table, made for round-to-nearest) and monotone between adjacent doubles.
TEST(UgaussianLogShape, DirectedModesWithinOneUlpAndMonotone) {
  const std::vector<vek_test::TailRow> rows = vek_test::load_tail_table(VEK_LOG_REFERENCE_TABLE);
  ASSERT_GE(rows.size(), 8000u);
  std::vector<double> starts = boundaries();
  for (size_t i = 0; i < rows.size(); i += 16) starts.push_back(std::fabs(rows[i].u));
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    for (const LogKernel& k : log_kernels()) {
      SCOPED_TRACE(k.name);
      ASSERT_EQ(std::fesetround(mode), 0);
      for (const vek_test::TailRow& r : rows) {
        const double p = k.logp(r.u), q = k.logq(r.u);
        if (vek_test::ulp_distance(p, r.p) > 1 || vek_test::ulp_distance(q, r.q) > 1)
          ADD_FAILURE() << "line " << r.line << ": u=" << hex(r.u) << " logP=" << hex(p) << " want "
                        << hex(r.p) << ", logQ=" << hex(q) << " want " << hex(r.q);
      }
      for (double s0 : starts) {
        for (double sign : {1.0, -1.0}) {
          double u = sign * s0;
          for (int j = 0; j < 4; ++j) u = std::nextafter(u, -inf);
          double prev = k.logq(u);
          for (int j = 0; j < 8; ++j) {
            u = std::nextafter(u, inf);
            const double q = k.logq(u);
            if (!(prev >= q)) ADD_FAILURE() << "logQ increases at u=" << hex(u);
            prev = q;
          }
        }
      }
      std::fesetround(FE_TONEAREST);
    }
  }
}

// Every kernel gives the bits of the first (the portable one where the build
// has it): 2^18 fixed random points over [-40, 40] and log-uniform ones up to
// 2.1e154, both signs.
TEST(UgaussianLogKernels, AllKernelsGiveTheSameBits) {
  const std::vector<const vek_detail_kernel*> ks = vek_test::library_kernels();
  if (ks.size() < 2) GTEST_SKIP() << "one kernel on this CPU";
  std::mt19937_64 rng(20261224);
  std::uniform_real_distribution<double> wide(-40.0, 40.0), unit(0.0, 1.0);
  for (int i = 0; i < (1 << 18); ++i) {
    const double u =
        (i & 1) ? wide(rng) : (rng() & 1 ? 1 : -1) * 40.0 * std::pow(5.25e152, unit(rng));
    const double want = ks[0]->ugaussian_logQ(u);
    for (size_t j = 1; j < ks.size(); ++j) {
      const double got = ks[j]->ugaussian_logQ(u);
      if (bits(got) != bits(want))
        ADD_FAILURE() << "u=" << hex(u) << " " << ks[j]->name << " " << hex(got) << " "
                      << ks[0]->name << " " << hex(want);
    }
  }
}

}  // namespace
