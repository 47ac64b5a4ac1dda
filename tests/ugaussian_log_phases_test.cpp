// SPDX-License-Identifier: MIT
// The log-tails' accurate and last phases forced in turn
// (vek_detail_ugaussian_logQ_phase), against MPFR (exact_log_tail.hpp) in
// all four modes: the accurate phase must give MPFR's bits where it decides,
// the last phase must decide and give them everywhere (and so must the
// pair, which the fast path calls), and the last phase's
// enclosure must hold MPFR's logQ(x) and be narrower than 2^-242 of it.
// Inputs: every 8th u of the log reference table, every log hard case (the
// five with u^2/2 on a midpoint among them), every 8th row edge of the
// tails' last phase and the region edges, each with
// its neighbours, as logQ(u) and logP(u) = logQ(-u).
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "exact_log_tail.hpp"
#include "support/mpfr_modes.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"
#include "ugaussian_last_table.hpp"
#include "ugaussian_log_accurate.hpp"

namespace {

using vek_test::hex;
using vek_test::kModes;
using vek_test::Mode;

std::vector<double> log_inputs() {
  std::vector<double> centre;
  const std::vector<vek_test::TailRow> ref = vek_test::load_tail_table(VEK_LOG_REFERENCE_TABLE);
  for (size_t k = 0; k < ref.size(); k += 8) centre.push_back(ref[k].u);
  for (const vek_test::TailRow& r : vek_test::load_tail_table(VEK_LOG_HARD_CASES_TABLE))
    centre.push_back(r.u);
  // Zero and near it (the tails' last phase fixes Q below 2^-60), the
  // direct region's ends, q = 2^-4 (x = -1.534: the series against log v),
  // the ends of the tails' tables, the asymptotic form from 38.5, u^2/2
  // passing 2^64, x^2/2 an exact double with the rest below its last place
  // (2^200, 1.5 2^300: exact cases of the directed modes) and the last
  // finite result; the subnormal results near
  // x = -38.5.
  for (double s : {0.0,
                   0x1p-1074,
                   1e-300,
                   0x1p-61,
                   0x1p-60,
                   0x1p-54,
                   1e-10,
                   0.5,
                   1.5341205443525463,
                   4.015625,
                   8.3,
                   37.5,
                   38.25,
                   38.4999,
                   38.5,
                   40.0,
                   1e3,
                   32768.0,
                   0x1p27,
                   0x1p32,
                   0x1p64,
                   1e100,
                   0x1p200,
                   0x1.8p300,
                   0x1.6a09e667f3bccp+512,
                   0x1.7ffffffffffffp+512}) {
    centre.push_back(s);
    centre.push_back(-s);
  }
  // Every 8th row edge of the tails' last phase (c +- 1/64), which gives q.
  const double step = std::ldexp(1.0, vek_detail::kLastStepLog2);
  for (int i = vek_detail::kLastFirst; i < vek_detail::kLastFirst + vek_detail::kLastRows; i += 8)
    centre.push_back((i + 0.5) * step);
  return vek_test::with_neighbours(centre);
}

bool in_log_range(double x) { return x > -38.5 && x < 0x1.8p+512; }

TEST(UgaussianLogPhases, AccurateAndLastGiveMpfrBitsInEveryMode) {
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  mpfr_t want, v;
  mpfr_inits2(300, want, v, static_cast<mpfr_ptr>(nullptr));
  long checked = 0, accurate_undecided = 0, enclosures = 0;
  for (double u : log_inputs())
    for (double x : {u, -u}) {
      if (!in_log_range(x)) continue;
      mpfr_set_prec(want, 300);
      vek_tools::exact_logq(want, x, 300);
      for (const Mode& m : kModes) {
        const double expect = mpfr_get_d(want, m.rnd);
        std::fesetround(m.fe);
        const double accurate = vek_detail_ugaussian_logQ_phase(x, 1);
        const double last = vek_detail_ugaussian_logQ_phase(x, 2);
        const double both = vek_detail_ugaussian_logQ_accurate(x);  // what the fast path calls
        std::fesetround(FE_TONEAREST);
        ++checked;
        if (vek_test::bits(both) != vek_test::bits(expect))
          ADD_FAILURE() << "accurate and last phases, " << m.name << ": logQ(" << hex(x)
                        << ") = " << hex(both) << ", MPFR " << hex(expect);
        if (std::isnan(accurate))
          ++accurate_undecided;
        else if (vek_test::bits(accurate) != vek_test::bits(expect))
          ADD_FAILURE() << "accurate phase, " << m.name << ": logQ(" << hex(x)
                        << ") = " << hex(accurate) << ", MPFR " << hex(expect);
        if (vek_test::bits(last) != vek_test::bits(expect))
          ADD_FAILURE() << "last phase, " << m.name << ": logQ(" << hex(x) << ") = " << hex(last)
                        << ", MPFR " << hex(expect);
      }
      // The enclosure lo 2^unit <= |logQ(x)| <= hi 2^unit, of width below
      // 2^-242 |logQ(x)| (for 0 < |x| < 2^-60 the tails' last phase gives
      // Q as 1/2 -+ 2^-254, which only the roundings above check).
      if (x != 0 && std::fabs(x) < 0x1p-60) continue;
      uint64_t lo[4], hi[4];
      const int unit = vek_detail_ugaussian_logQ_last_enclosure(x, lo, hi);
      const auto from_words = [&](const uint64_t* words) {
        mpfr_set_prec(v, 300);
        mpfr_set_ui(v, 0, MPFR_RNDN);
        for (int k = 0; k < 4; ++k)
          for (int half = 1; half >= 0; --half) {
            mpfr_mul_2ui(v, v, 32, MPFR_RNDN);
            mpfr_add_ui(v, v, static_cast<unsigned long>((words[k] >> (32 * half)) & 0xffffffffu),
                        MPFR_RNDN);
          }
        mpfr_mul_2si(v, v, unit, MPFR_RNDN);  // exact: 256 bits
      };
      mpfr_abs(want, want, MPFR_RNDN);
      from_words(lo);
      const bool above_lo = mpfr_cmp(want, v) >= 0;
      mpfr_t width;
      mpfr_init2(width, 300);
      mpfr_set(width, v, MPFR_RNDN);
      from_words(hi);
      const bool below_hi = mpfr_cmp(want, v) <= 0;
      mpfr_sub(width, v, width, MPFR_RNDN);
      mpfr_div(width, width, want, MPFR_RNDN);
      const double rel = mpfr_get_d(width, MPFR_RNDU);
      mpfr_clear(width);
      if (!above_lo || !below_hi || !(rel < 0x1p-242))
        ADD_FAILURE() << "last phase enclosure of logQ(" << hex(x) << "): holds it "
                      << (above_lo && below_hi) << ", width 2^" << std::log2(rel);
      ++enclosures;
    }
  mpfr_clears(want, v, static_cast<mpfr_ptr>(nullptr));
  EXPECT_GT(enclosures, 5000);
  RecordProperty("checked", static_cast<int>(checked));
  RecordProperty("accurate_undecided", static_cast<int>(accurate_undecided));
}

}  // namespace
