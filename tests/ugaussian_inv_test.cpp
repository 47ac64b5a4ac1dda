// SPDX-License-Identifier: MIT
// The normal quantiles and density, every kernel bit for bit against
// correctly rounded references (the mpmath tables of
// tools/gen_ugaussian_inv_reference.py and the hard cases of
// tools/hard_cases_inv, confirmed with MPFR); the special values and their
// flags as a table; monotonicity scans across every region edge; the round
// trip through the tails.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/kernels.hpp"
#include "support/ulp.hpp"

namespace {

using vek_test::bits;
using vek_test::hex;

struct Impl {
  std::string name;
  double (*pinv)(double);
  double (*qinv)(double);
  double (*pdf)(double);
};

// The exported functions, then each kernel of the list this CPU can run.
std::vector<Impl> impls() {
  std::vector<Impl> v = {
      {"exported", vek_cdf_ugaussian_Pinv, vek_cdf_ugaussian_Qinv, vek_pdf_ugaussian}};
  for (const vek_detail_kernel* k : vek_test::library_kernels())
    v.push_back({k->name, k->ugaussian_Pinv, k->ugaussian_Qinv, k->ugaussian_pdf});
  return v;
}

struct Pair {
  int line;
  double in, out;
};

// Rows "input output" in hex; '#' starts a comment.
std::vector<Pair> load_pairs(const char* path) {
  std::vector<Pair> rows;
  std::ifstream f(path);
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    ++n;
    const std::string body = line.substr(0, line.find('#'));
    std::istringstream is(body);
    std::string a, b;
    if (!(is >> a >> b)) continue;
    rows.push_back({n, std::strtod(a.c_str(), nullptr), std::strtod(b.c_str(), nullptr)});
  }
  return rows;
}

void expect_quantiles(const char* path) {
  const std::vector<Pair> rows = load_pairs(path);
  ASSERT_FALSE(rows.empty()) << "cannot read " << path;
  for (const Impl& k : impls()) {
    SCOPED_TRACE(k.name);
    for (const Pair& r : rows) {
      const double z = k.pinv(r.in), zq = k.qinv(r.in);
      if (bits(z) != bits(r.out) || bits(zq) != bits(-r.out))
        ADD_FAILURE() << path << ":" << r.line << ": p=" << hex(r.in) << " Pinv=" << hex(z)
                      << " Qinv=" << hex(zq) << " want " << hex(r.out);
    }
  }
}

void expect_densities(const char* path) {
  const std::vector<Pair> rows = load_pairs(path);
  ASSERT_FALSE(rows.empty()) << "cannot read " << path;
  for (const Impl& k : impls()) {
    SCOPED_TRACE(k.name);
    for (const Pair& r : rows) {
      const double a = k.pdf(r.in), b = k.pdf(-r.in);
      if (bits(a) != bits(r.out) || bits(b) != bits(r.out))
        ADD_FAILURE() << path << ":" << r.line << ": u=" << hex(r.in) << " phi=" << hex(a)
                      << " phi(-u)=" << hex(b) << " want " << hex(r.out);
    }
  }
}

TEST(UgaussianInverse, ReferenceTable) { expect_quantiles(VEK_INV_REFERENCE_TABLE); }
TEST(UgaussianInverse, HardCases) { expect_quantiles(VEK_INV_HARD_CASES_TABLE); }
TEST(UgaussianDensity, ReferenceTable) { expect_densities(VEK_PDF_REFERENCE_TABLE); }
TEST(UgaussianDensity, HardCases) { expect_densities(VEK_PDF_HARD_CASES_TABLE); }

constexpr double inf = INFINITY;
constexpr int kNone = 0;

struct Special {
  int line;
  double in;
  double pinv;  // Qinv is its negation, bit for bit
  int flags;    // exactly these of FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW
};

const Special kQuantileSpecials[] = {
    {__LINE__, 0.0, -inf, kNone},
    {__LINE__, -0.0, -inf, kNone},
    {__LINE__, 1.0, inf, kNone},
    {__LINE__, 0.5, 0.0, kNone},  // +0 (and Qinv: -0)
    {__LINE__, -0x1p-1074, NAN, FE_INVALID},
    {__LINE__, -1.0, NAN, FE_INVALID},
    {__LINE__, 1.0 + 0x1p-52, NAN, FE_INVALID},
    {__LINE__, -inf, NAN, FE_INVALID},
    {__LINE__, inf, NAN, FE_INVALID},
    {__LINE__, NAN, NAN, kNone},
};

constexpr int kWatched = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW;

TEST(UgaussianInverse, SpecialValuesAndFlags) {
  for (const Impl& k : impls()) {
    SCOPED_TRACE(k.name);
    for (const Special& s : kQuantileSpecials) {
      SCOPED_TRACE(testing::Message() << "row at line " << s.line);
      for (int upper = 0; upper < 2; ++upper) {
        std::feclearexcept(FE_ALL_EXCEPT);
        const double z = upper ? k.qinv(s.in) : k.pinv(s.in);
        const int flags = std::fetestexcept(kWatched);
        EXPECT_EQ(flags, s.flags);
        if (std::isnan(s.pinv))
          EXPECT_TRUE(std::isnan(z)) << hex(z);
        else
          EXPECT_EQ(bits(z), bits(upper ? -s.pinv : s.pinv)) << hex(z);
      }
    }
  }
}

TEST(UgaussianDensity, SpecialValuesAndFlags) {
  const Special kDensitySpecials[] = {
      {__LINE__, 0.0, 0x1.9884533d43651p-2, kNone},
      {__LINE__, inf, 0.0, kNone},
      {__LINE__, 38.6, 0.0, FE_UNDERFLOW},
      {__LINE__, 1e300, 0.0, FE_UNDERFLOW},
      {__LINE__, 38.5, 0x1.6p-1071, FE_UNDERFLOW},  // subnormal
      {__LINE__, NAN, NAN, kNone},
  };
  for (const Impl& k : impls()) {
    SCOPED_TRACE(k.name);
    for (const Special& s : kDensitySpecials) {
      SCOPED_TRACE(testing::Message() << "row at line " << s.line);
      for (const double u : {s.in, -s.in}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        const double v = k.pdf(u);
        EXPECT_EQ(std::fetestexcept(kWatched), s.flags);
        if (std::isnan(s.pinv))
          EXPECT_TRUE(std::isnan(v));
        else
          EXPECT_EQ(bits(v), bits(s.pinv)) << hex(v);
      }
    }
  }
}

// Runs of consecutive doubles around the region edges and elsewhere: the
// quantile nondecreasing in p, the density nonincreasing in |u|.
TEST(UgaussianInverse, NondecreasingAcrossEveryEdge) {
  std::vector<double> starts = {
      0x1p-1074, 0x1p-1022,    1e-300, 3.16712418331e-05,       0.25,         0.5 - 0x1p-7,
      0.5,       0.5 + 0x1p-7, 0.75,   1.0 - 3.16712418331e-05, 1.0 - 0x1p-40};
  for (int j = 1; j <= 10; ++j) starts.push_back(std::exp2(-std::exp2(j)));  // start pieces
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> pick(-1070.0, -1.0);
  for (int i = 0; i < 40; ++i) starts.push_back(std::exp2(pick(rng)));
  for (const Impl& k : impls()) {
    SCOPED_TRACE(k.name);
    for (double s : starts) {
      double p = s;
      for (int i = 0; i < 2000; ++i) p = std::nextafter(p, 0.0);
      double prev = k.pinv(p);
      for (int i = 0; i < 4000 && p < 1.0; ++i) {
        p = std::nextafter(p, 1.0);
        const double z = k.pinv(p);
        if (!(z >= prev)) {
          ADD_FAILURE() << "Pinv decreases at p=" << hex(p) << ": " << hex(prev) << " then "
                        << hex(z);
          break;
        }
        prev = z;
      }
    }
  }
}

TEST(UgaussianDensity, NonincreasingInMagnitude) {
  const double starts[] = {0.0, 0x1p-30, 0.5,  1.0,     4.0,  4.015625,
                           8.0, 20.0,    37.5, 37.7468, 38.5, 38.58};
  for (const Impl& k : impls()) {
    SCOPED_TRACE(k.name);
    for (double s : starts) {
      double u = s;
      for (int i = 0; i < 1000 && u > 0; ++i) u = std::nextafter(u, 0.0);
      double prev = k.pdf(u);
      for (int i = 0; i < 3000; ++i) {
        u = std::nextafter(u, inf);
        const double v = k.pdf(u);
        if (!(v <= prev)) {
          ADD_FAILURE() << "phi increases at u=" << hex(u);
          break;
        }
        prev = v;
      }
    }
  }
}

// P(Pinv(p)) within 1 ulp of p wherever one step of z moves Phi by at most
// one ulp of p (phi(z) ulp(z) <= ulp(p)): p below about 0.16 or above, and
// the subnormal p. Likewise Q(Qinv(p)).
TEST(UgaussianInverse, RoundTripThroughTheTails) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> uni(0.0, 1.0), expo(-1074.0, -1.0);
  long checked = 0;
  for (int i = 0; i < 200000; ++i) {
    const double p = i % 2 ? uni(rng) : std::exp2(expo(rng));
    if (!(p > 0.0)) continue;
    const double z = vek_cdf_ugaussian_Pinv(p);
    const double ulp_z = std::nextafter(std::fabs(z), inf) - std::fabs(z);
    const double ulp_p = std::nextafter(p, inf) - p;
    if (vek_pdf_ugaussian(z) * ulp_z > ulp_p) continue;
    ++checked;
    const double back = vek_cdf_ugaussian_P(z);
    const double back_q = vek_cdf_ugaussian_Q(vek_cdf_ugaussian_Qinv(p));
    if (vek_test::ulp_distance(back, p) > 1.0 || vek_test::ulp_distance(back_q, p) > 1.0)
      ADD_FAILURE() << "p=" << hex(p) << " z=" << hex(z) << " P(z)=" << hex(back)
                    << " Q(Qinv(p))=" << hex(back_q);
  }
  EXPECT_GT(checked, 10000);
}

}  // namespace

namespace {

// Every kernel of the list against the first, bit for bit, on fixed random
// p (uniform and log-uniform down to 2^-1074) and u over the whole range.
TEST(UgaussianInverse, EveryKernelGivesTheSameBits) {
  const auto ks = vek_test::library_kernels();
  if (ks.size() < 2) GTEST_SKIP() << "one kernel on this CPU";
  std::mt19937_64 rng(20261224);
  std::uniform_real_distribution<double> uni(0.0, 1.0), expo(-1074.0, 0.0), wide(-39.0, 39.0);
  for (int i = 0; i < (1 << 18); ++i) {
    const double p = i % 2 ? uni(rng) : std::exp2(expo(rng));
    const double u = wide(rng);
    for (size_t k = 1; k < ks.size(); ++k) {
      if (bits(ks[0]->ugaussian_Pinv(p)) != bits(ks[k]->ugaussian_Pinv(p)))
        ADD_FAILURE() << "Pinv p=" << hex(p) << ": " << ks[0]->name << " vs " << ks[k]->name;
      if (bits(ks[0]->ugaussian_pdf(u)) != bits(ks[k]->ugaussian_pdf(u)))
        ADD_FAILURE() << "pdf u=" << hex(u) << ": " << ks[0]->name << " vs " << ks[k]->name;
    }
  }
}

}  // namespace
