// SPDX-License-Identifier: MIT
// The array entry points under every rounding mode give the scalar
// functions' bits (through every kernel this CPU can run and through the
// public entry points), leave the rounding mode as it was, and raise the
// floating-point flags that the scalar calls raise over the same inputs:
// for every function with array forms (support/array_functions.hpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "support/array_functions.hpp"
#include "support/array_inputs.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::bits;
using vek_test::hex;

std::vector<double> inputs() {
  std::vector<double> u;
  for (const char* path : {VEK_REFERENCE_TABLE, VEK_HARD_CASES_TABLE})
    for (const vek_test::TailRow& r : vek_test::load_tail_table(path)) u.push_back(r.u);
  for (const vek_test::Mix& m : vek_test::random_mixes(4000, 3))
    u.insert(u.end(), m.u.begin(), m.u.end());
  return u;
}

const int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

// Compares inside the mode; returns the first mismatch as text.
std::string mismatch(const std::vector<double>& in, const std::vector<double>& got,
                     const std::vector<double>& want) {
  for (size_t i = 0; i < in.size(); ++i)
    if (bits(got[i]) != bits(want[i]))
      return "in " + hex(in[i]) + " got " + hex(got[i]) + " want " + hex(want[i]);
  return "";
}

TEST(ArrayRoundingModes, EveryKernelGivesItsScalarBits) {
  const std::vector<double> mix = inputs();
  for (const vek_test::NormalFunction& f : vek_test::normal_functions()) {
    std::vector<double> u(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) u[i] = f.argument(mix[i]);
    std::vector<double> got(u.size()), want(u.size());
    for (int mode : kModes) {
      for (const vek_detail_kernel* k : vek_test::library_kernels()) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (size_t i = 0; i < u.size(); ++i) want[i] = (k->*f.kernel_scalar)(u[i]);
        vek_test::kernel_array(f, k, u.size(), u.data(), got.data());
        const std::string r = mismatch(u, got, want);
        const int after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(after, mode);
        EXPECT_EQ(r, "") << k->name << " " << f.name << ", mode " << mode;
      }
    }
  }
}

TEST(ArrayRoundingModes, PublicFormsGiveTheScalarBits) {
  const std::vector<double> mix = inputs();
  std::vector<double> got(mix.size()), want(mix.size());
  for (int mode : kModes) {
    for (const vek_test::NormalFunction& f : vek_test::normal_functions()) {
      std::vector<double> u(mix.size());
      for (size_t i = 0; i < mix.size(); ++i) u[i] = f.argument(mix[i]);
      ASSERT_EQ(std::fesetround(mode), 0);
      for (size_t i = 0; i < u.size(); ++i) want[i] = f.scalar(u[i]);
      f.array(u.size(), u.data(), got.data());
      const std::string a = mismatch(u, got, want);
      f.strided(u.size(), u.data(), sizeof(double), got.data(), sizeof(double));
      const std::string s = mismatch(u, got, want);
      const int after = std::fegetround();
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(after, mode);
      EXPECT_EQ(a, "") << f.name << " array, mode " << mode;
      EXPECT_EQ(s, "") << f.name << " strided, mode " << mode;
    }
    for (const vek_test::LognormalFunction& f : vek_test::lognormal_functions()) {
      std::vector<double> x(mix.size());
      for (size_t i = 0; i < mix.size(); ++i)
        x[i] = vek_test::lognormal_argument(f, mix[i], 0.5, 1.25);
      ASSERT_EQ(std::fesetround(mode), 0);
      for (size_t i = 0; i < x.size(); ++i) want[i] = f.scalar(x[i], 0.5, 1.25);
      f.array(x.size(), x.data(), 0.5, 1.25, got.data());
      const std::string r = mismatch(x, got, want);
      const int after = std::fegetround();
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(after, mode);
      EXPECT_EQ(r, "") << f.name << ", mode " << mode;
    }
  }
}

// The flags the scalar calls raise over a set of inputs, and those of one
// array call over the same inputs, for sets that each raise a different mix
// (nothing beyond inexact; underflow; overflow; invalid from a signalling
// NaN or from p outside [0, 1]), for every function (the lognormal ones at
// x = exp(z) or p = P(z) of the set, and at the set's values themselves),
// through the public forms and, for the normal ones, through every kernel.
TEST(ArrayRoundingModes, SameFlagsAsTheScalarCalls) {
  const std::vector<std::vector<double>> sets = {
      {0.5, -1.0, 3.0, 5.0, -6.0, -20.0},
      {1.0, 37.7, 38.2, 40.0, -2.0},
      {-20.0, -9.0, INFINITY, -INFINITY},
      {vek_test::nan_with(0, 0, 1), 1.0},
      {0.25, 0x1p-1070, 0.0, 1.0},
      {1e300, -2e154, 3e154, -1e300},
      vek_test::random_mixes(3000, 4)[1].u,
      // Past Q's last normal argument, 37.5: subnormal results alone (Q
      // raises underflow), and normal ones alone (it raises none).
      {37.6, 37.7, 38.2, 38.45, 1.0},
      {37.501, 37.505, 37.51, 37.515, 2.0},
  };
  const int kFlags = FE_INEXACT | FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
  // The flags of the scalar loop and of the array call, cleared before each.
  const auto flags = [kFlags](const auto& call) {
    std::feclearexcept(FE_ALL_EXCEPT);
    call();
    const int raised = std::fetestexcept(kFlags);
    std::feclearexcept(FE_ALL_EXCEPT);
    return raised;
  };
  for (size_t s = 0; s < sets.size(); ++s) {
    for (int mapped = 0; mapped < 2; ++mapped) {
      for (const vek_test::NormalFunction& f : vek_test::normal_functions()) {
        std::vector<double> u(sets[s]), out(u.size());
        if (mapped)
          for (double& v : u) v = f.argument(v);
        const int want = flags([&] {
          for (size_t i = 0; i < u.size(); ++i) out[i] = f.scalar(u[i]);
        });
        const int got = flags([&] { f.array(u.size(), u.data(), out.data()); });
        EXPECT_EQ(got, want) << "set " << s << (mapped ? " mapped " : " ") << f.name;
        // Each kernel's block against its own scalar function, so that a
        // vector kernel the CPU can run but the entry points pass over
        // (AVX2 where AVX-512 is there) is held to the same flags.
        for (const vek_detail_kernel* k : vek_test::library_kernels()) {
          const int kernel_want = flags([&] {
            for (size_t i = 0; i < u.size(); ++i) out[i] = (k->*f.kernel_scalar)(u[i]);
          });
          const int kernel_got =
              flags([&] { vek_test::kernel_array(f, k, u.size(), u.data(), out.data()); });
          EXPECT_EQ(kernel_got, kernel_want)
              << "set " << s << (mapped ? " mapped " : " ") << k->name << " " << f.name;
        }
      }
      for (const vek_test::LognormalFunction& f : vek_test::lognormal_functions()) {
        std::vector<double> x(sets[s]), out(x.size());
        if (mapped)
          for (double& v : x) v = vek_test::lognormal_argument(f, v, 0.0, 1.0);
        const int want = flags([&] {
          for (size_t i = 0; i < x.size(); ++i) out[i] = f.scalar(x[i], 0.0, 1.0);
        });
        const int got = flags([&] { f.array(x.size(), x.data(), 0.0, 1.0, out.data()); });
        EXPECT_EQ(got, want) << "set " << s << (mapped ? " mapped " : " ") << f.name;
      }
    }
  }
}

// Every function in the directed modes, on the committed tables of results
// rounded to nearest, by every kernel's scalar function: the value exact
// lies between the results rounded downward and upward, which are one
// double apart (or equal, for an exact value), the result to nearest is
// one of them, and toward zero is the one nearer 0. A function that rounds
// its magnitude and then negates it gives downward and upward the wrong way
// round. (That each is the correctly rounded value is checked against MPFR
// by the accuracy sweeps in each mode.)
TEST(ArrayRoundingModes, DirectedResultsBracketTheTables) {
  for (const vek_test::NormalFunction& f : vek_test::normal_functions()) {
    for (const vek_test::Reference& ref : f.references) {
      const std::vector<vek_test::Point> points = vek_test::load_reference(ref);
      ASSERT_FALSE(points.empty()) << "cannot read " << ref.path;
      for (const vek_detail_kernel* k : vek_test::library_kernels()) {
        std::string bad;
        for (const vek_test::Point& pt : points) {
          if (!bad.empty()) break;
          const auto in_mode = [&](int mode) {
            std::fesetround(mode);
            const double r = (k->*f.kernel_scalar)(pt.in);
            std::fesetround(FE_TONEAREST);
            return r;
          };
          const double down = in_mode(FE_DOWNWARD), up = in_mode(FE_UPWARD),
                       zero = in_mode(FE_TOWARDZERO), nearest = in_mode(FE_TONEAREST);
          if (std::isnan(pt.want)) continue;
          const bool apart = bits(up) == bits(std::nextafter(down, INFINITY));
          const double toward_zero = std::signbit(pt.want) ? up : down;
          if (bits(nearest) != bits(pt.want) || !(apart || bits(up) == bits(down)) ||
              (bits(nearest) != bits(down) && bits(nearest) != bits(up)) ||
              bits(zero) != bits(toward_zero))
            bad = "line " + std::to_string(pt.line) + " in " + hex(pt.in) + ": down " + hex(down) +
                  " up " + hex(up) + " zero " + hex(zero) + " nearest " + hex(nearest) + " table " +
                  hex(pt.want);
        }
        EXPECT_EQ(bad, "") << f.name << " " << k->name << ", " << ref.path;
      }
    }
  }
}

// Arguments near 0: the tails, log-tails and densities there are within
// 2^-60 of their value at 0 and are normal, so a call raises inexact and no
// other flag, in every kernel, scalar or block, in every mode (the products
// of such a u would underflow for |u| below about 2^-511). Each row: the
// function, u > 0 or u < 0, and the results rounded downward, upward and to
// nearest (exact values: mpmath at 1300 bits; toward zero is downward, all
// being positive but the log-tails', where it is upward).
TEST(ArrayRoundingModes, TinyArgumentsRaiseOnlyInexact) {
  struct Row {
    const char* name;
    int sign;
    double down, up, nearest;
  };
  const double kHalfDown = 0x1.fffffffffffffp-2, kHalfUp = 0x1.0000000000001p-1;
  const double kLogDown = -0x1.62e42fefa39f0p-1, kLogUp = -0x1.62e42fefa39efp-1;
  const double kPdfDown = 0x1.9884533d43650p-2, kPdfUp = 0x1.9884533d43651p-2;
  const Row rows[] = {
      {"Q", 1, kHalfDown, 0.5, 0.5},         {"Q", -1, 0.5, kHalfUp, 0.5},
      {"P", 1, 0.5, kHalfUp, 0.5},           {"P", -1, kHalfDown, 0.5, 0.5},
      {"logQ", 1, kLogDown, kLogUp, kLogUp}, {"logQ", -1, kLogDown, kLogUp, kLogUp},
      {"logP", 1, kLogDown, kLogUp, kLogUp}, {"logP", -1, kLogDown, kLogUp, kLogUp},
      {"pdf", 1, kPdfDown, kPdfUp, kPdfUp},  {"pdf", -1, kPdfDown, kPdfUp, kPdfUp},
  };
  const double magnitudes[] = {0x1p-61, 0x1.8p-300, 0x1p-511, 0x1p-600, 0x1p-1022, 0x1p-1074};
  const int kFlags = FE_INEXACT | FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
  for (const Row& row : rows) {
    const vek_test::NormalFunction* f = nullptr;
    for (const vek_test::NormalFunction& g : vek_test::normal_functions())
      if (std::string(g.name) == row.name) f = &g;
    ASSERT_NE(f, nullptr) << row.name;
    for (int mode : kModes) {
      const double want = mode == FE_UPWARD      ? row.up
                          : mode == FE_TONEAREST ? row.nearest
                          : mode == FE_DOWNWARD  ? row.down
                                                 : (row.down < 0 ? row.up : row.down);
      // A block of a few vector widths of such arguments, every kernel.
      std::vector<double> u;
      for (int k = 0; k < 5; ++k)
        for (double m : magnitudes) u.push_back(row.sign * m);
      std::vector<double> out(u.size());
      const auto check = [&](const char* path, const auto& call) {
        std::fill(out.begin(), out.end(), 0.0);
        std::feclearexcept(FE_ALL_EXCEPT);
        ASSERT_EQ(std::fesetround(mode), 0);
        call();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(std::fetestexcept(kFlags), FE_INEXACT)
            << path << " " << row.name << " sign " << row.sign << ", mode " << mode;
        for (size_t i = 0; i < u.size(); ++i)
          EXPECT_EQ(bits(out[i]), bits(want)) << path << " " << row.name << "(" << hex(u[i])
                                              << "), mode " << mode << ": " << hex(out[i]);
      };
      check("public scalar", [&] {
        for (size_t i = 0; i < u.size(); ++i) out[i] = f->scalar(u[i]);
      });
      check("public array", [&] { f->array(u.size(), u.data(), out.data()); });
      for (const vek_detail_kernel* k : vek_test::library_kernels()) {
        check(k->name, [&] {
          for (size_t i = 0; i < u.size(); ++i) out[i] = (k->*f->kernel_scalar)(u[i]);
        });
        check(k->name, [&] { vek_test::kernel_array(*f, k, u.size(), u.data(), out.data()); });
      }
    }
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// Far log-tails: logQ(u) for large u (and logP(-u)) is about -u^2/2 and
// normal up to u = 1.9e154, so a call raises inexact alone there too, in
// every kernel and mode, and rounds to nearest as the exact value (mpmath at
// 300 bits) does; powers of 1/u^2 would underflow from u = 2^128 on.
TEST(ArrayRoundingModes, FarLogTailsRaiseOnlyInexact) {
  struct Row {
    double u, nearest;
  };
  const Row rows[] = {{0x1p+70, -0x1p+139},
                      {0x1.5eb851eb851ecp+130, -0x1.e07c84b5dcc65p+259},
                      {0x1p+300, -0x1p+599},
                      {0x1p+511, -0x1p+1021},
                      {0x1.6666666666666p+512, -0x1.f5c28f5c28f5bp+1023}};
  const int kFlags = FE_INEXACT | FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
  for (const vek_test::NormalFunction& f : vek_test::normal_functions()) {
    const std::string name = f.name;
    if (name != "logQ" && name != "logP") continue;
    std::vector<double> u, want;
    for (int k = 0; k < 5; ++k)
      for (const Row& r : rows) {
        u.push_back(name == "logQ" ? r.u : -r.u);
        want.push_back(r.nearest);
      }
    std::vector<double> out(u.size());
    for (int mode : kModes) {
      const auto check = [&](const char* path, const auto& call) {
        std::feclearexcept(FE_ALL_EXCEPT);
        ASSERT_EQ(std::fesetround(mode), 0);
        call();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(std::fetestexcept(kFlags), FE_INEXACT)
            << path << " " << name << ", mode " << mode;
        if (mode == FE_TONEAREST) EXPECT_EQ(mismatch(u, out, want), "") << path << " " << name;
      };
      check("public scalar", [&] {
        for (size_t i = 0; i < u.size(); ++i) out[i] = f.scalar(u[i]);
      });
      check("public array", [&] { f.array(u.size(), u.data(), out.data()); });
      for (const vek_detail_kernel* k : vek_test::library_kernels()) {
        check(k->name, [&] {
          for (size_t i = 0; i < u.size(); ++i) out[i] = (k->*f.kernel_scalar)(u[i]);
        });
        check(k->name, [&] { vek_test::kernel_array(f, k, u.size(), u.data(), out.data()); });
      }
    }
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
