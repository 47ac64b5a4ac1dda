// SPDX-License-Identifier: MIT
// The normal tails against a committed table of correctly rounded values
// (tests/data/ugaussian_reference.txt, made with MPFR by tools/accuracy).
// Every kernel variant must be within 1 ulp everywhere and correctly rounded
// at nearly every point.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "support/kernels.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"

namespace {

using vek_test::hex;
using vek_test::ulp_distance;

TEST(UgaussianReference, WithinOneUlpAndCorrectlyRounded) {
  const std::vector<vek_test::TailRow> rows = vek_test::load_tail_table(VEK_REFERENCE_TABLE);
  ASSERT_GT(rows.size(), 5000u) << "cannot read " << VEK_REFERENCE_TABLE;
  for (const vek_test::Kernel& k : vek_test::kernels()) {
    SCOPED_TRACE(k.name);
    size_t exact = 0;
    for (const vek_test::TailRow& r : rows) {
      const double p = k.p(r.u), q = k.q(r.u);
      const double ep = ulp_distance(p, r.p), eq = ulp_distance(q, r.q);
      exact += (ep == 0) + (eq == 0);
      if (ep > 1 || eq > 1)
        ADD_FAILURE() << "table line " << r.line << ": u=" << hex(r.u) << " P=" << hex(p)
                      << " want " << hex(r.p) << " (" << ep << " ulp), Q=" << hex(q) << " want "
                      << hex(r.q) << " (" << eq << " ulp)";
    }
    // The kernel's error before rounding is below 0.003 ulp, so misrounded
    // results are rare; 99.5% leaves room for the table's boundary points.
    EXPECT_GE(static_cast<double>(exact), 0.995 * 2 * rows.size());
  }
}

}  // namespace
