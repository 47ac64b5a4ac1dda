// SPDX-License-Identifier: MIT
// Every kernel bit for bit against the committed hard cases
// (tests/data/ugaussian_hard_cases.txt, made with MPFR by tools/hard_cases:
// the doubles found closest to a rounding midpoint of either tail, and
// those closest to a double, with their directed roundings).
#include <gtest/gtest.h>

#include <cfenv>
#include <vector>

#include "support/kernels.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"
#include "ugaussian_accurate.hpp"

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

// The rows that carry the directed roundings (the doubles found closest to a
// double, where those modes round), in each directed mode: within
// kDirectedKernelUlps for every kernel, and the exact bits from the accurate
// phase (with the last phase where it cannot decide), which the kernels call
// when their rounding test fails.
TEST(UgaussianHardCases, EveryKernelGivesTheTableBitsInTheDirectedModes) {
  const char* path = VEK_HARD_CASES_TABLE;
  const std::vector<vek_test::TailRow> rows = vek_test::load_tail_table(path);
  struct Mode {
    int fe;
    const char* name;
  };
  const Mode modes[] = {
      {FE_DOWNWARD, "downward"}, {FE_UPWARD, "upward"}, {FE_TOWARDZERO, "toward zero"}};
  int directed = 0;
  for (const vek_test::Kernel& k : vek_test::kernels()) {
    SCOPED_TRACE(k.name);
    for (const vek_test::TailRow& r : rows) {
      if (!r.directed) continue;
      ++directed;
      for (const Mode& m : modes) {
        const bool up = m.fe == FE_UPWARD;
        const double want_p = up ? r.p_up : r.p_down, want_q = up ? r.q_up : r.q_down;
        std::fesetround(m.fe);
        const double p = k.p(r.u), q = k.q(r.u);
        // The accurate phase covers -8.3 < x < 38.5; beyond, P is the
        // fast path's constant.
        const bool p_accurate = -r.u > -8.3 && -r.u < 38.5;
        const double ap = p_accurate ? vek_detail_ugaussian_Q_accurate(-r.u) : want_p;
        const double aq = vek_detail_ugaussian_Q_accurate(r.u);
        std::fesetround(FE_TONEAREST);
        if (vek_test::bits(ap) != vek_test::bits(want_p) ||
            vek_test::bits(aq) != vek_test::bits(want_q))
          ADD_FAILURE() << path << ":" << r.line << ", " << m.name << ": u=" << hex(r.u)
                        << " accurate P=" << hex(ap) << " want " << hex(want_p) << ", Q=" << hex(aq)
                        << " want " << hex(want_q);
        if (vek_test::ulp_distance(p, want_p) > vek_test::kDirectedKernelUlps ||
            vek_test::ulp_distance(q, want_q) > vek_test::kDirectedKernelUlps)
          ADD_FAILURE() << path << ":" << r.line << ", " << m.name << ": u=" << hex(r.u)
                        << " P=" << hex(p) << " want " << hex(want_p) << ", Q=" << hex(q)
                        << " want " << hex(want_q);
      }
    }
  }
  EXPECT_GT(directed, 0) << path << " has no rows with the directed roundings";
}

}  // namespace
