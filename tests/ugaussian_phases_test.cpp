// SPDX-License-Identifier: MIT
// Each phase of the normal tails forced in turn, against MPFR in all four
// rounding modes: the fast path alone (the kernel with a fallback that
// reports the calls it cannot decide), the accurate phase alone and the last
// phase alone (vek_detail_ugaussian_Q_phase), and the exported pair. A phase
// that decides must give MPFR's bits (the fast path and the exported pair
// within kDirectedKernelUlps under the directed modes, what they promise);
// the accurate phase must hand over what it cannot decide, and the last
// phase must decide everything. Inputs: the
// committed reference and hard-case tables (their u), the kernel's interval
// edges, the accurate table's row edges and the special points, each with
// its neighbours.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "exact_tail.hpp"
#include "support/kernel_edges.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"
#include "ugaussian_accurate.hpp"
#include "ugaussian_accurate_table.hpp"
#include "ugaussian_kernel.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::hex;

// The fast path alone: NaN where its rounding test fails.
struct FastOnly {
  static constexpr double kWiden = 1.0;
  static void observe(double, double, double, double, int, bool) {}
  static double fallback(double) { return NAN; }
};

struct Mode {
  int fe;
  mpfr_rnd_t rnd;
  const char* name;
};
const Mode kModes[] = {{FE_TONEAREST, MPFR_RNDN, "to nearest"},
                       {FE_DOWNWARD, MPFR_RNDD, "downward"},
                       {FE_UPWARD, MPFR_RNDU, "upward"},
                       {FE_TOWARDZERO, MPFR_RNDZ, "toward zero"}};

std::vector<double> inputs() {
  std::vector<double> centre;
  // Every 8th row of the reference table (spread over all u), every hard case.
  const std::vector<vek_test::TailRow> ref = vek_test::load_tail_table(VEK_REFERENCE_TABLE);
  for (size_t k = 0; k < ref.size(); k += 8) centre.push_back(ref[k].u);
  for (const vek_test::TailRow& r : vek_test::load_tail_table(VEK_HARD_CASES_TABLE))
    centre.push_back(r.u);
  for (double e : vek_test::interval_edges()) {
    centre.push_back(e);
    centre.push_back(-e);
  }
  // The accurate and last phases' row edges, c +- 1/64.
  const double step = std::ldexp(1.0, vek_detail::kAccurateStepLog2);
  for (int i = vek_detail::kAccurateFirst;
       i < vek_detail::kAccurateFirst + vek_detail::kAccurateRows; ++i)
    centre.push_back((i + 0.5) * step);
  // Zero and near it (the last phase fixes |x| < 2^-200 by the sign), the
  // ends of the accurate phase's range, the subnormal results and Q's
  // rounding to 0.
  for (double s : {0.0, 0x1p-1074, 0x1p-1022, 1e-200, 0x1p-200, 0x1p-128, 0x1p-60, 0x1p-54, 1e-30,
                   1e-10, 8.3, 8.3125, 37.5, 37.519, 38.4854, 38.5}) {
    centre.push_back(s);
    centre.push_back(-s);
  }
  std::vector<double> u;
  for (double c : centre) {
    u.push_back(std::nextafter(c, -INFINITY));
    u.push_back(c);
    u.push_back(std::nextafter(c, INFINITY));
  }
  return u;
}

bool in_accurate_range(double x) { return x > -8.3 && x < 38.5; }

TEST(UgaussianPhases, EachPhaseForcedGivesMpfrBitsInEveryMode) {
  const std::vector<double> us = inputs();
  ASSERT_GT(us.size(), 5000u) << "the tables were not read";
  long fast_undecided = 0, accurate_undecided = 0, checked = 0;
  for (double u : us) {
    // P(u) = Q(-u): both tails through x = u and x = -u.
    for (int tail = 0; tail < 2; ++tail) {
      const double x = tail ? -u : u;
      // The constant results (1 for x <= -8.3, 0 from 38.5) in the directed
      // modes too, where MPFR's enclosure settles quickly: Q(x) near 1 needs
      // about log2(1/Q(|x|)) bits, so -9 < x <= 40.
      const int modes = x > -9 && x <= 40 ? 4 : 1;
      mpfr_rnd_t rnd[4];
      double mpfr[4];
      for (int k = 0; k < 4; ++k) rnd[k] = kModes[k].rnd;
      vek_tools::rounded_q(x, rnd, modes, mpfr);
      for (int k = 0; k < modes; ++k) {
        const Mode& m = kModes[k];
        const double want = mpfr[k];
        std::fesetround(m.fe);
        const double fast = tail ? vek_detail::upper<vek_detail::WithoutFma, FastOnly, true>(x)
                                 : vek_detail::upper<vek_detail::WithoutFma, FastOnly>(x);
        const double fast_fma = tail ? vek_detail::upper<vek_detail::WithFma, FastOnly, true>(x)
                                     : vek_detail::upper<vek_detail::WithFma, FastOnly>(x);
        const double accurate = vek_detail_ugaussian_Q_phase(x, 1);
        const double last = vek_detail_ugaussian_Q_phase(x, 2);
        const double full = tail ? vek_cdf_ugaussian_P(u) : vek_cdf_ugaussian_Q(u);
        std::fesetround(FE_TONEAREST);
        // The kernels (the fast path and the exported pair) within
        // kDirectedKernelUlps under the directed modes, the phases exactly.
        const auto check = [&](const char* phase, double got, double ulps = 0) {
          const bool bad = ulps == 0 ? vek_test::bits(got) != vek_test::bits(want)
                                     : vek_test::ulp_distance(got, want) > ulps;
          if (bad)
            ADD_FAILURE() << phase << ", " << m.name << ": " << (tail ? "P" : "Q") << "(" << hex(u)
                          << ") = " << hex(got) << ", MPFR " << hex(want);
        };
        ++checked;
        const double tol = m.fe == FE_TONEAREST ? 0 : vek_test::kDirectedKernelUlps;
        check("exported", full, tol);
        if (std::isnan(fast)) ++fast_undecided;
        if (!std::isnan(fast)) check("fast path (portable)", fast, tol);
        if (!std::isnan(fast_fma)) check("fast path (fma)", fast_fma, tol);
        if (!in_accurate_range(x)) continue;
        if (std::isnan(accurate))
          ++accurate_undecided;
        else
          check("accurate phase", accurate);
        check("last phase", last);
      }
    }
  }
  // The hard cases reach the accurate phase; the tiny |u| under the directed
  // modes reach the last one (the accurate value cannot tell Q(u) from 1/2).
  EXPECT_GT(fast_undecided, 400);
  EXPECT_GT(accurate_undecided, 0);
  RecordProperty("checked", static_cast<int>(checked));
  RecordProperty("fast_undecided", static_cast<int>(fast_undecided));
  RecordProperty("accurate_undecided", static_cast<int>(accurate_undecided));
}

// The unrounded values, which the roundings above hide below the 53rd bit:
// the accurate phase's within 2^-120.8 and the last phase's within 2^-248.46
// of Q(x) relative (their certified bounds), against MPFR at 300 bits, on
// every third of the same inputs in -8.3 < x < 38.5 (the last phase from |x| >= 2^-60).
TEST(UgaussianPhases, UnroundedValuesLieWithinTheirBounds) {
  mpfr_t q, v;
  mpfr_inits2(300, q, v, static_cast<mpfr_ptr>(nullptr));
  int checked = 0;
  const std::vector<double> us = inputs();
  for (size_t k = 0; k < us.size(); k += 3)  // every third: MPFR at 300 bits is slow
    for (double x : {us[k], -us[k]}) {
      if (!in_accurate_range(x)) continue;
      mpfr_t xm;
      mpfr_init2(xm, 64);
      mpfr_set_d(xm, x, MPFR_RNDN);
      vek_tools::exact_q(q, xm, 300);
      mpfr_clear(xm);
      // v = the integer of n 64-bit words (most significant first) times
      // 2^unit, exactly, in 32-bit steps (unsigned long may have 32 bits).
      const auto from_words = [&](const uint64_t* words, int n, int unit) {
        mpfr_set_ui(v, 0, MPFR_RNDN);
        for (int k = 0; k < n; ++k)
          for (int half = 1; half >= 0; --half) {
            mpfr_mul_2ui(v, v, 32, MPFR_RNDN);
            mpfr_add_ui(v, v, static_cast<unsigned long>((words[k] >> (32 * half)) & 0xffffffffu),
                        MPFR_RNDN);
          }
        mpfr_mul_2si(v, v, unit, MPFR_RNDN);
      };
      // |value - Q| / Q in v, against 2^bound_log2.
      const auto check = [&](const char* phase, double bound_log2) {
        mpfr_sub(v, v, q, MPFR_RNDN);
        mpfr_div(v, v, q, MPFR_RNDN);
        mpfr_abs(v, v, MPFR_RNDN);
        if (mpfr_get_d(v, MPFR_RNDU) > std::exp2(bound_log2))
          ADD_FAILURE() << phase << ": Q(" << hex(x) << ") relative error 2^"
                        << std::log2(mpfr_get_d(v, MPFR_RNDN)) << ", bound 2^" << bound_log2;
      };
      uint64_t hi, lo;
      int e;
      vek_detail_ugaussian_Q_accurate_fixed(x, &hi, &lo, &e);
      const uint64_t a[2] = {hi, lo};
      from_words(a, 2, e - 126);
      check("accurate phase", -120.8);
      if (std::fabs(x) < 0x1p-60) continue;
      uint64_t w[4];
      vek_detail_ugaussian_Q_last_fixed(x, w, &e);
      from_words(w, 4, e - 254);
      check("last phase", -248.46);
      ++checked;
    }
  mpfr_clears(q, v, static_cast<mpfr_ptr>(nullptr));
  EXPECT_GT(checked, 2000);
}

}  // namespace
