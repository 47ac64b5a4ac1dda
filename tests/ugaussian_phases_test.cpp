// SPDX-License-Identifier: MIT
// Each phase of the normal tails and of the density forced in turn, against
// MPFR in all four rounding modes: the fast path alone (the kernel with a
// fallback that reports the calls it cannot decide), the accurate phase
// alone and the last phase alone (vek_detail_ugaussian_Q_phase,
// vek_detail_ugaussian_pdf_phase), the two in turn (the fast path's
// fallback, which must give MPFR's bits too), and the exported function. A
// phase that decides must give MPFR's bits (the fast path and the exported
// function within what they promise under the directed modes: the tails'
// kDirectedKernelUlps, the density's 1 ulp); the accurate phase must hand over what it cannot
// decide, and the last phase must decide everything. Inputs: the committed reference and hard-case
// tables (their u), the kernel's interval edges, the accurate table's row edges and the special
// points, each with its neighbours.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "exact_tail.hpp"
#include "support/kernel_edges.hpp"
#include "support/mpfr_modes.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"
#include "ugaussian_accurate.hpp"
#include "ugaussian_accurate_table.hpp"
#include "ugaussian_inv_tables.hpp"
#include "ugaussian_kernel.hpp"
#include "ugaussian_last_table.hpp"
#include "ugaussian_pdf_kernel.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::hex;
using vek_test::kModes;
using vek_test::Mode;
using vek_test::with_neighbours;

// The fast path alone: NaN where its rounding test fails.
struct FastOnly {
  static constexpr double kWiden = 1.0;
  static void observe(double, double, double, double, int, bool) {}
  static double fallback(double) { return NAN; }
};

// The first column (u) of a committed table, '#' starting a comment line.
std::vector<double> first_column(const char* path) {
  std::vector<double> u;
  FILE* f = std::fopen(path, "r");
  if (!f) return u;
  char buf[512];
  double v;
  while (std::fgets(buf, sizeof buf, f))
    if (buf[0] != '#' && std::sscanf(buf, "%la", &v) == 1) u.push_back(v);
  std::fclose(f);
  return u;
}

// The accurate and last phases' row edges, c +- 1/64, from row first on.
void push_row_edges(std::vector<double>& centre, int first) {
  const double step = std::ldexp(1.0, vek_detail::kAccurateStepLog2);
  for (int i = first; i < vek_detail::kAccurateFirst + vek_detail::kAccurateRows; ++i)
    centre.push_back((i + 0.5) * step);
}

std::vector<double> tail_inputs() {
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
  push_row_edges(centre, vek_detail::kAccurateFirst);
  // Zero and near it (the last phase fixes |x| < 2^-60 by the sign), the
  // ends of the accurate phase's range, the subnormal results and Q's
  // rounding to 0.
  for (double s : {0.0, 0x1p-1074, 0x1p-1022, 1e-200, 0x1p-200, 0x1p-128, 0x1p-60, 0x1p-54, 1e-30,
                   1e-10, 8.3, 8.3125, 37.5, 37.519, 38.4854, 38.5}) {
    centre.push_back(s);
    centre.push_back(-s);
  }
  return with_neighbours(centre);
}

std::vector<double> density_inputs() {
  std::vector<double> centre = first_column(VEK_PDF_REFERENCE_TABLE);
  for (double u : first_column(VEK_PDF_HARD_CASES_TABLE)) centre.push_back(u);
  push_row_edges(centre, 0);
  // Near zero (d^2 below the last phase's unit from 2^-128 down), the
  // subnormal results and the rounding to 0, the end of both phases' rows.
  for (double s : {0.0, 0x1p-1074, 0x1p-200, 0x1p-128, 0x1p-64, 1e-10, 37.5, 37.7468, 38.5802, 38.6,
                   38.609, 40.0, 1e300, HUGE_VAL}) {
    centre.push_back(s);
    centre.push_back(-s);
  }
  return with_neighbours(centre);
}

// One function and its phases. The phases take x = arg(u); the exported
// function takes u.
struct Function {
  const char* name;
  std::vector<double> (*inputs)();
  double (*arg)(double u);
  void (*reference)(double x, const mpfr_rnd_t* rnd, int n, double* out);
  int (*modes)(double x);  // how many of kModes MPFR settles quickly
  double (*fast)(double x);
  double (*fast_fma)(double x);
  double (*phase)(double x, int phase);    // 1 accurate, 2 last
  double (*accurate_then_last)(double x);  // the fast path's fallback
  bool (*in_phase_range)(double x);
  double (*exported)(double u);
  // What the fast path and the exported function promise under the directed
  // modes, in ulps (0: the exact bits).
  double directed_ulps;
  long min_fast_undecided;      // more than this many go past the fast path
  long min_accurate_undecided;  // at least this many go past the accurate phase
};

// The constant tails (1 for x <= -8.3, 0 from 38.5) in the directed modes
// too, where MPFR's enclosure settles quickly: Q(x) near 1 needs about
// log2(1/Q(|x|)) bits, so -9 < x <= 40.
int tail_modes(double x) { return x > -9 && x <= 40 ? 4 : 1; }
// The density's enclosure ends in the directed modes, as MPFR's exponential
// underflows (to 0 and its least number) from about x = 3.9e4: to 40.

const Function kFunctions[] = {
    {"Q", tail_inputs, [](double u) { return u; }, vek_tools::rounded_q, tail_modes,
     [](double x) { return vek_detail::upper<vek_detail::WithoutFma, FastOnly>(x); },
     [](double x) { return vek_detail::upper<vek_detail::WithFma, FastOnly>(x); },
     vek_detail_ugaussian_Q_phase, vek_detail_ugaussian_Q_accurate,
     [](double x) { return x > -8.3 && x < 38.5; }, vek_cdf_ugaussian_Q,
     vek_test::kDirectedKernelUlps, 200, 1},
    // P(u) = Q(-u).
    {"P", tail_inputs, [](double u) { return -u; }, vek_tools::rounded_q, tail_modes,
     [](double x) { return vek_detail::upper<vek_detail::WithoutFma, FastOnly, true>(x); },
     [](double x) { return vek_detail::upper<vek_detail::WithFma, FastOnly, true>(x); },
     vek_detail_ugaussian_Q_phase, vek_detail_ugaussian_Q_accurate,
     [](double x) { return x > -8.3 && x < 38.5; }, vek_cdf_ugaussian_P,
     vek_test::kDirectedKernelUlps, 200, 1},
    // phi(u) = phi(|u|).
    {"phi", density_inputs, [](double u) { return std::fabs(u); }, vek_tools::rounded_phi,
     [](double x) { return x <= 40 ? 4 : 1; },
     [](double x) { return vek_detail::density<vek_detail::WithoutFma, FastOnly>(x); },
     [](double x) { return vek_detail::density<vek_detail::WithFma, FastOnly>(x); },
     vek_detail_ugaussian_pdf_phase, vek_detail_ugaussian_pdf_accurate,
     [](double x) { return x >= 0 && x < 38.6; }, vek_pdf_ugaussian, 1, 200,
     0},  // the density's fast path: within 1 ulp in the directed modes
};

TEST(UgaussianPhases, EachPhaseForcedGivesMpfrBitsInEveryMode) {
  for (const Function& f : kFunctions) {
    const std::vector<double> us = f.inputs();
    ASSERT_GT(us.size(), 5000u) << f.name << ": the tables were not read";
    long fast_undecided = 0, accurate_undecided = 0, checked = 0;
    for (double u : us) {
      const double x = f.arg(u);
      const int modes = f.modes(x);
      mpfr_rnd_t rnd[4];
      double mpfr[4];
      for (int k = 0; k < 4; ++k) rnd[k] = kModes[k].rnd;
      f.reference(x, rnd, modes, mpfr);
      for (int k = 0; k < modes; ++k) {
        const Mode& m = kModes[k];
        const double want = mpfr[k];
        std::fesetround(m.fe);
        const double fast = f.fast(x);
        const double fast_fma = f.fast_fma(x);
        const double accurate = f.phase(x, 1);
        const double last = f.phase(x, 2);
        const double both = f.in_phase_range(x) ? f.accurate_then_last(x) : NAN;
        const double full = f.exported(u);
        std::fesetround(FE_TONEAREST);
        // The kernels (the fast path and the exported function) within
        // directed_ulps under the directed modes, the phases exactly.
        const auto check = [&](const char* phase, double got, double ulps = 0) {
          const bool bad = ulps == 0 ? vek_test::bits(got) != vek_test::bits(want)
                                     : vek_test::ulp_distance(got, want) > ulps;
          if (bad)
            ADD_FAILURE() << phase << ", " << m.name << ": " << f.name << "(" << hex(u)
                          << ") = " << hex(got) << ", MPFR " << hex(want);
        };
        ++checked;
        const double tol = m.fe == FE_TONEAREST ? 0 : f.directed_ulps;
        check("exported", full, tol);
        if (std::isnan(fast)) ++fast_undecided;
        if (!std::isnan(fast)) check("fast path (portable)", fast, tol);
        if (!std::isnan(fast_fma)) check("fast path (fma)", fast_fma, tol);
        if (!f.in_phase_range(x)) continue;
        if (std::isnan(accurate))
          ++accurate_undecided;
        else
          check("accurate phase", accurate);
        check("last phase", last);
        check("accurate phase, then last", both);
      }
    }
    // The hard cases reach the accurate phase; the tiny |u| under the
    // directed modes reach the tails' last phase (the accurate value cannot
    // tell Q(u) from 1/2).
    EXPECT_GT(fast_undecided, f.min_fast_undecided) << f.name;
    EXPECT_GE(accurate_undecided, f.min_accurate_undecided) << f.name;
    RecordProperty(std::string(f.name) + "_checked", static_cast<int>(checked));
    RecordProperty(std::string(f.name) + "_fast_undecided", static_cast<int>(fast_undecided));
    RecordProperty(std::string(f.name) + "_accurate_undecided",
                   static_cast<int>(accurate_undecided));
  }
}

// The quantile forced through each phase (vek_detail_ugaussian_Qinv_phase:
// 1 the accurate phase's 128-bit signs at the midpoints, or its series near
// 1/2; 2 the last phase's Q at the midpoints), on 0 < p < 1/2 of the
// committed mpmath tables, in
// round-to-nearest (the quantile's promise), from starting values on either
// side. Where the 128-bit signs decide they must be right; the last phase's
// must decide everything.
TEST(UgaussianPhases, QuantileSignsFromEachPhaseGiveTheTableBits) {
  int checked = 0, accurate_undecided = 0;
  for (const char* path : {VEK_INV_REFERENCE_TABLE, VEK_INV_HARD_CASES_TABLE}) {
    FILE* f = std::fopen(path, "r");
    ASSERT_NE(f, nullptr) << path;
    char buf[512];
    double p, pinv;
    while (std::fgets(buf, sizeof buf, f)) {
      if (buf[0] == '#' || std::sscanf(buf, "%la %la", &p, &pinv) != 2) continue;
      if (!(p > 0 && p < 0.5)) continue;
      const double t = -pinv;  // Qinv(p) = -Pinv(p)
      for (double t0 : {t * (1 + 0x1p-30), t * (1 - 0x1p-30), std::nextafter(t, 0.0)}) {
        const double accurate = vek_detail_ugaussian_Qinv_phase(p, t0, 1);
        const double last = vek_detail_ugaussian_Qinv_phase(p, t0, 2);
        if (std::isnan(accurate))
          ++accurate_undecided;
        else
          EXPECT_EQ(vek_test::bits(accurate), vek_test::bits(t))
              << "accurate signs: Qinv(" << hex(p) << ") = " << hex(accurate) << ", " << hex(t);
        EXPECT_EQ(vek_test::bits(last), vek_test::bits(t))
            << "last signs: Qinv(" << hex(p) << ") = " << hex(last) << ", " << hex(t);
        ++checked;
      }
    }
    std::fclose(f);
  }
  EXPECT_GT(checked, 2000);
  RecordProperty("quantile_checked", checked);
  RecordProperty("quantile_accurate_undecided", accurate_undecided);
}

// v = the integer of n 64-bit words (most significant first) times 2^unit,
// exactly, in 32-bit steps (unsigned long may have 32 bits).
void from_words(mpfr_t v, const uint64_t* words, int n, int unit) {
  mpfr_set_ui(v, 0, MPFR_RNDN);
  for (int k = 0; k < n; ++k)
    for (int half = 1; half >= 0; --half) {
      mpfr_mul_2ui(v, v, 32, MPFR_RNDN);
      mpfr_add_ui(v, v, static_cast<unsigned long>((words[k] >> (32 * half)) & 0xffffffffu),
                  MPFR_RNDN);
    }
  mpfr_mul_2si(v, v, unit, MPFR_RNDN);
}

// Whether |v - ref| / ref <= 2^bound_log2 (v is overwritten).
bool within(mpfr_t v, const mpfr_t ref, double bound_log2) {
  mpfr_sub(v, v, ref, MPFR_RNDN);
  mpfr_div(v, v, ref, MPFR_RNDN);
  mpfr_abs(v, v, MPFR_RNDN);
  return mpfr_get_d(v, MPFR_RNDU) <= std::exp2(bound_log2);
}

// The unrounded values, which the roundings above hide below the 53rd bit:
// the accurate phase's within 2^-120.8 and the last phase's within 2^-248.46
// of Q(x) relative, the density's last phase within kLastDensityBoundLog2
// of phi(x) (their certified bounds), against MPFR at 300 bits, on every
// third of the same inputs in the phases' ranges (the tails' last phase from
// |x| >= 2^-60).
TEST(UgaussianPhases, UnroundedValuesLieWithinTheirBounds) {
  mpfr_t ref, v, xm;
  mpfr_inits2(300, ref, v, static_cast<mpfr_ptr>(nullptr));
  mpfr_init2(xm, 64);
  const auto report = [&](const char* what, double x, double bound_log2) {
    ADD_FAILURE() << what << "(" << hex(x) << ") relative error 2^"
                  << std::log2(mpfr_get_d(v, MPFR_RNDN)) << ", bound 2^" << bound_log2;
  };
  int checked = 0;
  const std::vector<double> us = tail_inputs();
  for (size_t k = 0; k < us.size(); k += 3)  // every third: MPFR at 300 bits is slow
    for (double x : {us[k], -us[k]}) {
      if (!(x > -8.3 && x < 38.5)) continue;
      mpfr_set_d(xm, x, MPFR_RNDN);
      vek_tools::exact_q(ref, xm, 300);
      uint64_t hi, lo;
      int e;
      vek_detail_ugaussian_Q_accurate_fixed(x, &hi, &lo, &e);
      const uint64_t a[2] = {hi, lo};
      from_words(v, a, 2, e - 126);
      if (!within(v, ref, -120.8)) report("accurate phase: Q", x, -120.8);
      if (std::fabs(x) < 0x1p-60) continue;
      uint64_t w[4];
      vek_detail_ugaussian_Q_last_fixed(x, w, &e);
      from_words(v, w, 4, e - 254);
      if (!within(v, ref, -248.46)) report("last phase: Q", x, -248.46);
      ++checked;
    }
  EXPECT_GT(checked, 2000);
  const double density_bound = vek_detail::kLastDensityBoundLog2;
  const std::vector<double> ts = density_inputs();
  int density_checked = 0;
  for (size_t k = 0; k < ts.size(); k += 3) {
    const double t = ts[k];
    if (!(t >= 0 && t < 38.6)) continue;
    mpfr_set_d(xm, t, MPFR_RNDN);
    vek_tools::exact_phi(ref, xm, 300);
    uint64_t w[4];
    int e;
    vek_detail_ugaussian_pdf_last_fixed(t, w, &e);
    from_words(v, w, 4, e - 249);
    if (!within(v, ref, density_bound)) report("last phase: phi", t, density_bound);
    ++density_checked;
  }
  EXPECT_GT(density_checked, 1500);
  mpfr_clears(ref, v, xm, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace
