// SPDX-License-Identifier: MIT
// The lognormal quantiles and density through the whole library: against
// the mpmath table of tools/gen_ugaussian_inv_reference.py within the error
// models of include/vek/cdf.h, the density's edges as a table, and the
// quantiles' symmetries.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::bits;
using vek_test::hex;
using vek_test::ulp_distance;

struct Row {
  int line;
  double p, mu, sigma, pinv, qinv, x, pdf;
};

std::vector<Row> load(const char* path) {
  std::vector<Row> rows;
  std::ifstream f(path);
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    std::string v[7];
    for (std::string& s : v) is >> s;
    double d[7];
    for (int i = 0; i < 7; ++i) d[i] = std::strtod(v[i].c_str(), nullptr);
    rows.push_back({n, d[0], d[1], d[2], d[3], d[4], d[5], d[6]});
  }
  return rows;
}

// The quantile's error model: x = exp(v), v = mu + sigma z rounded once
// (|v| 2^-53 relative in x, at most 2|v| ulp), z correctly rounded
// (sigma |z| 2^-53: 2 sigma |z| ulp), exp within 1 ulp.
double quantile_tolerance(double x, double sigma, double z) {
  return 2.0 * std::fabs(std::log(x)) + 2.0 * std::fabs(sigma * z) + 1.5;
}

TEST(LognormalQuantile, WithinTheErrorModel) {
  const std::vector<Row> rows = load(VEK_LOGNORMAL_REFERENCE_TABLE);
  ASSERT_FALSE(rows.empty());
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "line " << r.line);
    const double z = vek_cdf_ugaussian_Pinv(r.p);
    const double a = vek_cdf_lognormal_Pinv(r.p, r.mu, r.sigma);
    const double b = vek_cdf_lognormal_Qinv(r.p, r.mu, r.sigma);
    EXPECT_LE(ulp_distance(a, r.pinv), quantile_tolerance(r.pinv, r.sigma, z))
        << hex(a) << " want " << hex(r.pinv);
    EXPECT_LE(ulp_distance(b, r.qinv), quantile_tolerance(r.qinv, r.sigma, z))
        << hex(b) << " want " << hex(r.qinv);
  }
}

// The density's error model: phi correctly rounded at the double u, whose
// own error (log's 1 ulp of ln x and the subtraction's and division's
// roundings: below 1.5 (|ln x| / sigma + |u|) 2^-53 absolute) moves phi by
// |u| times that, relative, i.e. 3 |u| (|ln x| / sigma + |u|) ulp; then two
// more roundings.
TEST(LognormalDensity, WithinTheErrorModel) {
  const std::vector<Row> rows = load(VEK_LOGNORMAL_REFERENCE_TABLE);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "line " << r.line);
    const double u = (std::log(r.x) - r.mu) / r.sigma;
    const double got = vek_pdf_lognormal(r.x, r.mu, r.sigma);
    const double tol =
        3.0 * std::fabs(u) * (std::fabs(std::log(r.x)) / r.sigma + std::fabs(u)) + 2.5;
    EXPECT_LE(ulp_distance(got, r.pdf), tol) << hex(got) << " want " << hex(r.pdf);
  }
}

TEST(LognormalQuantile, SymmetriesAndEdges) {
  const double ps[] = {0x1p-1074, 1e-300, 0.01, 0.3, 0.5, 0.7, 1.0 - 0x1p-53};
  for (const double p : ps) {
    SCOPED_TRACE(hex(p));
    // A negative sigma flips the tail, bit for bit.
    EXPECT_EQ(bits(vek_cdf_lognormal_Pinv(p, 0.3, -1.7)),
              bits(vek_cdf_lognormal_Qinv(p, 0.3, 1.7)));
    // sigma = 0: exp(mu).
    EXPECT_EQ(bits(vek_cdf_lognormal_Pinv(p, 0.3, 0.0)), bits(std::exp(0.3)));
  }
  EXPECT_EQ(bits(vek_cdf_lognormal_Pinv(0.0, 1.0, 2.0)), bits(0.0));
  EXPECT_EQ(vek_cdf_lognormal_Pinv(1.0, 1.0, 2.0), INFINITY);
  EXPECT_EQ(bits(vek_cdf_lognormal_Qinv(1.0, 1.0, 2.0)), bits(0.0));
  EXPECT_EQ(vek_cdf_lognormal_Qinv(0.0, 1.0, 2.0), INFINITY);
  EXPECT_EQ(vek_cdf_lognormal_Pinv(0.5, 1.0, 2.0), std::exp(1.0));  // the median
  EXPECT_TRUE(std::isnan(vek_cdf_lognormal_Pinv(-0.5, 0.0, 1.0)));
  EXPECT_TRUE(std::isnan(vek_cdf_lognormal_Pinv(NAN, 0.0, 1.0)));
  EXPECT_TRUE(std::isnan(vek_cdf_lognormal_Pinv(0.5, NAN, 1.0)));
}

struct Edge {
  int line;
  double x, mu, sigma;
  double want;  // NaN: a NaN
};

const Edge kDensityEdges[] = {
    {__LINE__, 0.0, 0.0, 1.0, 0.0},
    {__LINE__, -0.0, 0.0, 1.0, 0.0},
    {__LINE__, -1.0, 0.0, 1.0, 0.0},
    {__LINE__, -INFINITY, 0.0, 1.0, 0.0},
    {__LINE__, INFINITY, 0.0, 1.0, 0.0},
    {__LINE__, 1.0, 0.0, 0.0, NAN},
    {__LINE__, 1.0, 0.0, -0.0, NAN},
    {__LINE__, 1.0, 0.0, -1.0, NAN},
    {__LINE__, 1.0, 0.0, INFINITY, NAN},
    {__LINE__, 1.0, 0.0, -INFINITY, NAN},
    {__LINE__, -1.0, 0.0, -1.0, NAN},  // sigma decides first
    {__LINE__, NAN, 0.0, 1.0, NAN},
    {__LINE__, 1.0, NAN, 1.0, NAN},
    {__LINE__, 1.0, 0.0, NAN, NAN},
    {__LINE__, -1.0, NAN, 1.0, NAN},                  // a NaN anywhere
    {__LINE__, 1.0, 0.0, 1.0, 0x1.9884533d43651p-2},  // phi(0) / 1
    {__LINE__, 1.0, INFINITY, 1.0, 0.0},
    // x sigma underflows to 0 and the density overflows: phi(0) 2^1200.
    {__LINE__, 0x1p-600, std::log(0x1p-600), 0x1p-600, INFINITY},
};

TEST(LognormalDensity, Edges) {
  for (const Edge& e : kDensityEdges) {
    SCOPED_TRACE(testing::Message() << "row at line " << e.line);
    const double got = vek_pdf_lognormal(e.x, e.mu, e.sigma);
    if (std::isnan(e.want))
      EXPECT_TRUE(std::isnan(got)) << hex(got);
    else
      EXPECT_EQ(bits(got), bits(e.want)) << hex(got) << " want " << hex(e.want);
  }
}

// Where x sigma underflows to 0 the density may still be finite: with x and
// sigma powers of two it is phi(u) 2^1080 exactly, not 0/0 or inf.
TEST(LognormalDensity, ProductUnderflowKeepsAFiniteDensity) {
  const double x = 0x1p-1070, sigma = 0x1p-10;
  const double mu = std::log(x) - 0.03;
  volatile double l = std::log(x);
  const double u = (l - mu) / sigma;  // about 30.7
  const double got = vek_pdf_lognormal(x, mu, sigma);
  EXPECT_EQ(bits(got), bits(std::ldexp(vek_pdf_ugaussian(u), 1080))) << hex(got);
  EXPECT_TRUE(std::isfinite(got) && got > 0.0);
}

}  // namespace
