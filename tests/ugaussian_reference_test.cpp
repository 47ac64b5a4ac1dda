// SPDX-License-Identifier: MIT
// The normal tails against a committed table of correctly rounded values
// (tests/data/ugaussian_reference.txt, made with MPFR by tools/accuracy
// --write-table): every kernel gives the table's bits at every row.
#include <gtest/gtest.h>

#include <vector>

#include "support/kernels.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"

namespace {

using vek_test::bits;
using vek_test::hex;

TEST(UgaussianReference, EveryKernelGivesTheTableBits) {
  const std::vector<vek_test::TailRow> rows = vek_test::load_tail_table(VEK_REFERENCE_TABLE);
  ASSERT_FALSE(rows.empty()) << "cannot read " << VEK_REFERENCE_TABLE;
  for (const vek_test::Kernel& k : vek_test::kernels()) {
    SCOPED_TRACE(k.name);
    for (const vek_test::TailRow& r : rows) {
      const double p = k.p(r.u), q = k.q(r.u);
      if (bits(p) != bits(r.p) || bits(q) != bits(r.q))
        ADD_FAILURE() << VEK_REFERENCE_TABLE << ":" << r.line << ": u=" << hex(r.u)
                      << " P=" << hex(p) << " want " << hex(r.p) << ", Q=" << hex(q) << " want "
                      << hex(r.q);
    }
  }
}

}  // namespace
