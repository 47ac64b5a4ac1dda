// SPDX-License-Identifier: MIT
// Every kernel variant bit for bit against correctly rounded values: the
// committed reference table (tools/accuracy --write-table) and the hard cases
// (tools/hard_cases: the doubles found closest to a rounding midpoint), both
// made with MPFR; and every kernel of the library against the others on a
// fixed sample and on every interval edge of the kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "support/kernel_edges.hpp"
#include "support/kernels.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"

namespace {

using vek_test::hex;

void expect_correctly_rounded(const char* path) {
  const std::vector<vek_test::TailRow> rows = vek_test::load_tail_table(path);
  ASSERT_FALSE(rows.empty()) << "cannot read " << path;
  for (const vek_test::Kernel& k : vek_test::kernels()) {
    SCOPED_TRACE(k.name);
    for (const vek_test::TailRow& r : rows) {
      const double p = k.p(r.u), q = k.q(r.u);
      if (vek_test::bits(p) != vek_test::bits(r.p) || vek_test::bits(q) != vek_test::bits(r.q))
        ADD_FAILURE() << path << ":" << r.line << ": u=" << hex(r.u) << " P=" << hex(p) << " want "
                      << hex(r.p) << ", Q=" << hex(q) << " want " << hex(r.q);
    }
  }
}

TEST(UgaussianCorrectlyRounded, ReferenceTable) { expect_correctly_rounded(VEK_REFERENCE_TABLE); }
TEST(UgaussianCorrectlyRounded, HardCases) { expect_correctly_rounded(VEK_HARD_CASES_TABLE); }

// The edges of every interval of the kernel (support/kernel_edges.hpp) and
// its thresholds, with their neighbours and their negatives,
// and 2^20 fixed random points over (-40, 40).
std::vector<double> sample() {
  std::vector<double> u;
  auto around = [&u](double x) {
    double a = x, b = x;
    for (int k = 0; k < 8; ++k, a = std::nextafter(a, -INFINITY), b = std::nextafter(b, INFINITY)) {
      for (double s : {a, b, -a, -b}) u.push_back(s);
    }
  };
  for (double x : vek_test::interval_edges()) around(x);
  for (double x : {8.3, 37.5, 37.519, 38.4854, 38.5}) around(x);
  std::mt19937_64 rng(20261223);
  std::uniform_real_distribution<double> pick(-40.0, 40.0);
  for (int i = 0; i < (1 << 20); ++i) u.push_back(pick(rng));
  return u;
}

TEST(UgaussianKernels, EveryKernelGivesTheSameBits) {
  const auto ks = vek_test::library_kernels();
  if (ks.size() < 2) GTEST_SKIP() << "one kernel on this CPU";
  for (double u : sample()) {
    const double a = ks[0]->ugaussian_Q(u);
    for (size_t i = 1; i < ks.size(); ++i) {
      const double b = ks[i]->ugaussian_Q(u);
      if (vek_test::bits(a) != vek_test::bits(b))
        ADD_FAILURE() << "u=" << hex(u) << " " << ks[0]->name << " " << hex(a) << " " << ks[i]->name
                      << " " << hex(b);
    }
  }
}

}  // namespace
