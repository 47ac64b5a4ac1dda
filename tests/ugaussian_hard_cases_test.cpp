// SPDX-License-Identifier: MIT
// Every kernel bit for bit against the committed hard cases
// (tests/data/ugaussian_hard_cases.txt, made with MPFR by tools/hard_cases:
// the doubles found closest to a rounding midpoint of either tail).
#include <gtest/gtest.h>

#include <vector>

#include "support/kernels.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"

namespace {

using vek_test::hex;

TEST(UgaussianHardCases, EveryKernelGivesTheTableBits) {
  const char* path = VEK_HARD_CASES_TABLE;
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

}  // namespace
