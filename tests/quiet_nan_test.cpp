// SPDX-License-Identifier: MIT
// A quiet NaN in any argument of any function comes back as the NaN that
// IEEE arithmetic makes of it, nan + nan (quiet, its sign and payload kept
// where the hardware keeps them), and raises no floating-point flag. The
// other arguments are chosen so that they raise nothing themselves (log(1)
// is exact); a second set (log(2) is inexact) checks FE_INVALID alone.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/kernels.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::bits;
using vek_test::hex;

double from_bits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Quiet NaNs of both signs, with and without a payload.
const uint64_t kQuietNans[] = {0x7ff8000000000000, 0xfff8000000000000, 0x7ff8000000000123,
                               0xfffc00000000abcd, 0x7fffffffffffffff};

// What the hardware makes of a NaN operand: nan + nan, at run time.
double propagated(double nan) {
  volatile double a = nan;
  return a + a;
}

struct Function {
  const char* name;
  int arity;
  double (*f)(const double* args);
  // Arguments around the NaN: exact ones (log(1), Pinv(1/2) and exp(0) are
  // exact), then ones that round.
  double exact[3], rounding[3];
};

// Every public function, its arguments in an array.
std::vector<Function> functions() {
  const double tail_exact[3] = {1.0, 0.0, 1.0}, tail_rounding[3] = {2.0, 0.5, -1.5};
  const double inv_exact[3] = {0.5, 0.0, 1.0}, inv_rounding[3] = {0.25, 0.5, -1.5};
  const double pdf_rounding[3] = {2.0, 0.5, 1.5};
  std::vector<Function> fs;
  auto add = [&](const char* name, int arity, double (*f)(const double*), const double* e,
                 const double* r) {
    fs.push_back({name, arity, f, {e[0], e[1], e[2]}, {r[0], r[1], r[2]}});
  };
  add(
      "vek_cdf_lognormal_P", 3,
      [](const double* a) { return vek_cdf_lognormal_P(a[0], a[1], a[2]); }, tail_exact,
      tail_rounding);
  add(
      "vek_cdf_lognormal_Q", 3,
      [](const double* a) { return vek_cdf_lognormal_Q(a[0], a[1], a[2]); }, tail_exact,
      tail_rounding);
  add(
      "vek_cdf_ugaussian_P", 1, [](const double* a) { return vek_cdf_ugaussian_P(a[0]); },
      tail_exact, tail_rounding);
  add(
      "vek_cdf_ugaussian_Q", 1, [](const double* a) { return vek_cdf_ugaussian_Q(a[0]); },
      tail_exact, tail_rounding);
  add(
      "vek_cdf_lognormal_logP", 3,
      [](const double* a) { return vek_cdf_lognormal_logP(a[0], a[1], a[2]); }, tail_exact,
      tail_rounding);
  add(
      "vek_cdf_lognormal_logQ", 3,
      [](const double* a) { return vek_cdf_lognormal_logQ(a[0], a[1], a[2]); }, tail_exact,
      tail_rounding);
  add(
      "vek_cdf_ugaussian_logP", 1, [](const double* a) { return vek_cdf_ugaussian_logP(a[0]); },
      tail_rounding, tail_rounding);
  add(
      "vek_cdf_ugaussian_logQ", 1, [](const double* a) { return vek_cdf_ugaussian_logQ(a[0]); },
      tail_rounding, tail_rounding);
  add(
      "vek_cdf_ugaussian_Pinv", 1, [](const double* a) { return vek_cdf_ugaussian_Pinv(a[0]); },
      inv_exact, inv_rounding);
  add(
      "vek_cdf_ugaussian_Qinv", 1, [](const double* a) { return vek_cdf_ugaussian_Qinv(a[0]); },
      inv_exact, inv_rounding);
  add(
      "vek_cdf_lognormal_Pinv", 3,
      [](const double* a) { return vek_cdf_lognormal_Pinv(a[0], a[1], a[2]); }, inv_exact,
      inv_rounding);
  add(
      "vek_cdf_lognormal_Qinv", 3,
      [](const double* a) { return vek_cdf_lognormal_Qinv(a[0], a[1], a[2]); }, inv_exact,
      inv_rounding);
  add(
      "vek_pdf_ugaussian", 1, [](const double* a) { return vek_pdf_ugaussian(a[0]); },
      tail_rounding, pdf_rounding);
  add(
      "vek_pdf_lognormal", 3, [](const double* a) { return vek_pdf_lognormal(a[0], a[1], a[2]); },
      tail_rounding, pdf_rounding);
  return fs;
}

TEST(QuietNan, PropagatedWithoutFlagInEveryArgument) {
  for (const Function& fn : functions()) {
    for (int pos = 0; pos < fn.arity; ++pos) {
      for (uint64_t nb : kQuietNans) {
        const double nan = from_bits(nb);
        const double want = propagated(nan);
        for (const double* others : {fn.exact, fn.rounding}) {
          const bool exact = others == fn.exact;
          SCOPED_TRACE(testing::Message() << fn.name << " argument " << pos << " = " << hex(nan)
                                          << (exact ? " (exact others)" : ""));
          double args[3] = {others[0], others[1], others[2]};
          args[pos] = nan;
          std::feclearexcept(FE_ALL_EXCEPT);
          const double r = fn.f(args);
          const int raised = std::fetestexcept(FE_ALL_EXCEPT);
          EXPECT_EQ(raised & FE_INVALID, 0);
          if (exact) EXPECT_EQ(raised, 0);
          EXPECT_EQ(bits(r), bits(want)) << "got " << hex(r) << ", nan + nan is " << hex(want);
        }
      }
    }
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// The array forms: NaNs among ordinary values (both orders of a block, and
// past one block), no flag, and each NaN comes back as nan + nan.
TEST(QuietNan, ArrayFormsKeepSignAndPayloadWithoutFlag) {
  std::vector<double> in;
  for (int i = 0; i < 700; ++i)
    in.push_back(i % 7 == 3 ? from_bits(kQuietNans[i % 5]) : 0.5 + (i % 11) * 0.25);
  std::vector<double> out(in.size());
  const struct {
    const char* name;
    void (*f)(const std::vector<double>&, std::vector<double>&);
  } forms[] = {
      {"ugaussian_P_array",
       [](const std::vector<double>& x, std::vector<double>& o) {
         vek_cdf_ugaussian_P_array(x.size(), x.data(), o.data());
       }},
      {"ugaussian_Q_array",
       [](const std::vector<double>& x, std::vector<double>& o) {
         vek_cdf_ugaussian_Q_array(x.size(), x.data(), o.data());
       }},
      {"lognormal_P_array",
       [](const std::vector<double>& x, std::vector<double>& o) {
         vek_cdf_lognormal_P_array(x.size(), x.data(), 0.5, 1.5, o.data());
       }},
      {"lognormal_Q_array",
       [](const std::vector<double>& x, std::vector<double>& o) {
         vek_cdf_lognormal_Q_array(x.size(), x.data(), 0.5, 1.5, o.data());
       }},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    std::feclearexcept(FE_ALL_EXCEPT);
    form.f(in, out);
    EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);
    for (size_t i = 0; i < in.size(); ++i)
      if (std::isnan(in[i]))
        EXPECT_EQ(bits(out[i]), bits(propagated(in[i]))) << i << ": " << hex(out[i]);
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// The same for every function of each kernel of the list, whichever the CPU
// picks.
TEST(QuietNan, EveryKernelKeepsSignAndPayload) {
  for (const vek_detail_kernel* k : vek_test::library_kernels()) {
    const struct {
      const char* name;
      double (*f)(double);
    } members[] = {{"P", k->ugaussian_P},       {"Q", k->ugaussian_Q},
                   {"logP", k->ugaussian_logP}, {"logQ", k->ugaussian_logQ},
                   {"Pinv", k->ugaussian_Pinv}, {"Qinv", k->ugaussian_Qinv},
                   {"pdf", k->ugaussian_pdf}};
    for (const auto& m : members) {
      for (uint64_t nb : kQuietNans) {
        const double nan = from_bits(nb);
        SCOPED_TRACE(testing::Message() << k->name << " " << m.name << " at " << hex(nan));
        std::feclearexcept(FE_ALL_EXCEPT);
        const double r = m.f(nan);
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
        EXPECT_EQ(bits(r), bits(propagated(nan))) << hex(r);
      }
    }
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
