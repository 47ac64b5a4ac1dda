// SPDX-License-Identifier: MIT
// The array entry points return the scalar functions' bits, for every
// function with array forms (support/array_functions.hpp): through every
// kernel of the library this CPU can run (the portable one included), on the
// committed correctly rounded tables, random mixes of the kernels' regions
// and NaN payloads; every length up to a few vector widths past two blocks,
// unaligned and in place; and every stride pattern of the strided forms.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/array_functions.hpp"
#include "support/array_inputs.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::bits;
using vek_test::hex;
using vek_test::LognormalFunction;
using vek_test::NormalFunction;

// The first mismatch of got against want (bits), or "" where all match.
std::string first_mismatch(const std::vector<double>& in, const std::vector<double>& got,
                           const std::vector<double>& want) {
  for (size_t i = 0; i < in.size(); ++i)
    if (bits(got[i]) != bits(want[i]))
      return "at " + std::to_string(i) + ": in " + hex(in[i]) + " got " + hex(got[i]) + " want " +
             hex(want[i]);
  return "";
}

std::vector<double> table_inputs(const char* path) {
  std::vector<double> u;
  for (const vek_test::TailRow& r : vek_test::load_tail_table(path)) u.push_back(r.u);
  return u;
}

std::vector<vek_test::Mix> all_inputs() {
  std::vector<vek_test::Mix> mixes = vek_test::random_mixes(20000, 2026);
  mixes.push_back({"reference table", table_inputs(VEK_REFERENCE_TABLE)});
  mixes.push_back({"hard cases", table_inputs(VEK_HARD_CASES_TABLE)});
  mixes.push_back({"NaN payloads", vek_test::nan_payloads()});
  mixes.push_back({"region edges", vek_test::region_edges(2026)});
  mixes.push_back({"one outside a direct block", vek_test::lone_outsiders()});
  return mixes;
}

// The mix as the function's arguments.
std::vector<double> arguments(const NormalFunction& f, const std::vector<double>& u) {
  std::vector<double> a(u.size());
  for (size_t i = 0; i < u.size(); ++i) a[i] = f.argument(u[i]);
  return a;
}

// The quantiles' blocks at the ends of their kinds of lanes
// (array_inputs.hpp, quantile_edges), p as it is: every kernel against its
// scalar calls.
TEST(Arrays, QuantilesAtTheirRegionEdges) {
  const std::vector<double> p = vek_test::quantile_edges(2026);
  std::vector<double> got(p.size()), want(p.size());
  for (const NormalFunction& f : vek_test::normal_functions()) {
    if (f.argument != vek_test::as_p) continue;
    for (const vek_detail_kernel* k : vek_test::library_kernels()) {
      for (size_t i = 0; i < p.size(); ++i) want[i] = (k->*f.kernel_scalar)(p[i]);
      vek_test::kernel_array(f, k, p.size(), p.data(), got.data());
      EXPECT_EQ(first_mismatch(p, got, want), "") << f.name << ", " << k->name;
    }
  }
}

// Against the correctly rounded values of the committed tables (MPFR and
// mpmath): the array paths of every kernel, and the public arrays.
TEST(Arrays, CorrectlyRoundedOnTheTables) {
  for (const NormalFunction& f : vek_test::normal_functions()) {
    for (const vek_test::Reference& ref : f.references) {
      SCOPED_TRACE(testing::Message() << f.name << ", " << ref.path);
      std::vector<double> in, want;
      for (const vek_test::Point& p : vek_test::load_reference(ref)) {
        in.push_back(p.in);
        want.push_back(p.want);
      }
      ASSERT_FALSE(in.empty()) << "cannot read " << ref.path;
      std::vector<double> got(in.size());
      for (const vek_detail_kernel* k : vek_test::library_kernels()) {
        vek_test::kernel_array(f, k, in.size(), in.data(), got.data());
        EXPECT_EQ(first_mismatch(in, got, want), "") << k->name;
      }
      f.array(in.size(), in.data(), got.data());
      EXPECT_EQ(first_mismatch(in, got, want), "") << "public array";
      f.strided(in.size(), in.data(), sizeof(double), got.data(), sizeof(double));
      EXPECT_EQ(first_mismatch(in, got, want), "") << "public strided";
    }
  }
}

// Every kernel's array path against the same kernel's scalar calls.
TEST(Arrays, EveryKernelGivesItsScalarBits) {
  for (const vek_test::Mix& mix : all_inputs()) {
    for (const NormalFunction& f : vek_test::normal_functions()) {
      SCOPED_TRACE(testing::Message() << mix.name << ", " << f.name);
      const std::vector<double> u = arguments(f, mix.u);
      std::vector<double> got(u.size()), want(u.size());
      for (const vek_detail_kernel* k : vek_test::library_kernels()) {
        for (size_t i = 0; i < u.size(); ++i) want[i] = (k->*f.kernel_scalar)(u[i]);
        vek_test::kernel_array(f, k, u.size(), u.data(), got.data());
        EXPECT_EQ(first_mismatch(u, got, want), "") << k->name;
      }
    }
  }
}

// The lognormal arrays against the scalar lognormal calls, with x spread so
// that u covers each mix (x = exp(mu + sigma z); p = P(z) for the
// quantiles), and the special values themselves as x or p.
TEST(Arrays, LognormalGivesTheScalarBits) {
  const double mu = 0.5, sigma = 1.25;
  for (const vek_test::Mix& mix : all_inputs()) {
    for (const LognormalFunction& f : vek_test::lognormal_functions()) {
      SCOPED_TRACE(testing::Message() << mix.name << ", " << f.name);
      std::vector<double> x;
      for (double z : mix.u) x.push_back(vek_test::lognormal_argument(f, z, mu, sigma));
      for (double s : vek_test::special_doubles()) x.push_back(s);
      std::vector<double> got(x.size()), want(x.size());
      for (size_t i = 0; i < x.size(); ++i) want[i] = f.scalar(x[i], mu, sigma);
      f.array(x.size(), x.data(), mu, sigma, got.data());
      EXPECT_EQ(first_mismatch(x, got, want), "");
    }
  }
}

// errno as the scalar lognormal functions leave it: log's EDOM and ERANGE
// (where the C library reports through errno), exp's ERANGE in the
// quantiles, nothing for ordinary inputs (nor for the density, whose edges
// call no log).
TEST(Arrays, LognormalErrnoAsScalar) {
  struct Set {
    std::vector<double> x;
    double mu, sigma;
  };
  const Set sets[] = {{{1.0, 2.0, 1e300}, 0.0, 1.0},
                      {{1.0, 0.0, 3.0}, 0.0, 1.0},
                      {{-1.0, 2.0}, 0.0, 1.0},
                      {{0.25, 0.5, 0.75}, 0.0, 1.0},
                      {{0.5, 0x1p-1074, 0.999999}, 700.0, 10.0},  // exp overflows
                      {{1e-300, 0.5}, -700.0, 10.0}};             // exp underflows
  for (const LognormalFunction& f : vek_test::lognormal_functions()) {
    for (const Set& s : sets) {
      std::vector<double> out(s.x.size());
      errno = 0;
      for (double xi : s.x) (void)f.scalar(xi, s.mu, s.sigma);
      const int want = errno;
      errno = 0;
      f.array(s.x.size(), s.x.data(), s.mu, s.sigma, out.data());
      EXPECT_EQ(errno, want) << f.name << ", x[1] = " << s.x[1] << ", mu = " << s.mu;
    }
  }
}

// Every length from 0 to a few vector widths past two blocks, at every
// offset of a double from a 64-byte boundary, into a separate array and in
// place; nothing outside out[0, n) is written.
TEST(Arrays, EveryLengthOffsetAndInPlace) {
  const size_t kMax = 2 * vek_detail::kBlock + 17;
  const std::vector<double> mix = vek_test::random_mixes(kMax, 5)[3].u;  // "everything"
  const double kGuard = 0x1.5555p-3;
  alignas(64) static double in[kMax + 16], out[kMax + 16];
  for (const vek_detail_kernel* k : vek_test::library_kernels()) {
    for (const NormalFunction& f : vek_test::normal_functions()) {
      const std::vector<double> src = arguments(f, mix);
      for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t n = 0; n <= kMax; ++n) {
          for (int in_place = 0; in_place < 2; ++in_place) {
            for (size_t i = 0; i < kMax + 16; ++i) in[i] = out[i] = kGuard;
            std::memcpy(in + offset, src.data() + (kMax - n), n * sizeof(double));
            double* o = in_place ? in + offset : out + offset;
            vek_test::kernel_array(f, k, n, in + offset, o);
            const double* base = in_place ? in : out;
            for (size_t i = 0; i < kMax + 16; ++i) {
              const bool inside = i >= offset && i < offset + n;
              const double want =
                  inside ? (k->*f.kernel_scalar)(src[kMax - n + i - offset]) : kGuard;
              if (bits(base[i]) != bits(want)) {
                FAIL() << k->name << " " << f.name << " n=" << n << " offset=" << offset
                       << " in place=" << in_place << " at " << i << ": got " << hex(base[i])
                       << " want " << hex(want);
              }
            }
          }
        }
      }
    }
  }
}

// The public contiguous forms, each length around the block edges, out
// separate and in place.
TEST(Arrays, PublicFormsAroundBlockEdges) {
  const std::vector<double> u = vek_test::random_mixes(3 * vek_detail::kBlock, 9)[3].u;
  for (size_t n :
       {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{vek_detail::kBlock - 1},
        size_t{vek_detail::kBlock}, size_t{vek_detail::kBlock + 1}, u.size()}) {
    const std::vector<double> z(u.begin(), u.begin() + n);
    for (const NormalFunction& f : vek_test::normal_functions()) {
      const std::vector<double> in = arguments(f, z);
      std::vector<double> want(n), got(n), same = in;
      for (size_t i = 0; i < n; ++i) want[i] = f.scalar(in[i]);
      f.array(n, in.data(), got.data());
      EXPECT_EQ(first_mismatch(in, got, want), "") << f.name << " n=" << n;
      f.array(n, same.data(), same.data());
      EXPECT_EQ(first_mismatch(in, same, want), "") << f.name << " in place n=" << n;
    }
    for (const LognormalFunction& f : vek_test::lognormal_functions()) {
      std::vector<double> x(n);
      for (size_t i = 0; i < n; ++i) x[i] = vek_test::lognormal_argument(f, z[i], -0.25, 0.75);
      std::vector<double> want(n), got(n), same = x;
      for (size_t i = 0; i < n; ++i) want[i] = f.scalar(x[i], -0.25, 0.75);
      f.array(n, x.data(), -0.25, 0.75, got.data());
      EXPECT_EQ(first_mismatch(x, got, want), "") << f.name << " n=" << n;
      f.array(n, same.data(), -0.25, 0.75, same.data());
      EXPECT_EQ(first_mismatch(x, same, want), "") << f.name << " in place n=" << n;
    }
  }
  // n = 0 reads no pointer.
  for (const NormalFunction& f : vek_test::normal_functions()) {
    f.array(0, nullptr, nullptr);
    f.strided(0, nullptr, 8, nullptr, 8);
  }
  for (const LognormalFunction& f : vek_test::lognormal_functions()) {
    f.array(0, nullptr, 0.0, 1.0, nullptr);
    f.strided(0, nullptr, 8, nullptr, 0, nullptr, 0, nullptr, 8);
  }
}

// The strided forms: positive, negative and zero strides, per-element and
// broadcast mu and sigma, out equal to an input and trailing it.
TEST(Arrays, StridedFormsTakeEveryLayout) {
  const size_t n = 2 * vek_detail::kBlock + 7;
  const std::vector<vek_test::Mix> mixes = vek_test::random_mixes(4 * n, 11);
  const std::vector<double>& z = mixes[3].u;  // "everything"
  std::vector<double> mu(4 * n), sigma(4 * n);
  for (size_t i = 0; i < 4 * n; ++i) {
    mu[i] = mixes[0].u[i];
    sigma[i] = i % 97 == 0 ? 0.0 : i % 89 == 0 ? -1.5 : 0.5 + std::fabs(mixes[0].u[i]);
  }
  const ptrdiff_t d = sizeof(double);
  struct Layout {
    const char* name;
    ptrdiff_t sx, smu, ssigma, sout;
    size_t x0, mu0, sigma0;  // first element, in doubles
  };
  const Layout layouts[] = {
      {"contiguous", d, d, d, d, 0, 0, 0},
      {"broadcast mu and sigma", d, 0, 0, d, 0, 5, 6},
      {"every third, out reversed", 3 * d, 2 * d, 0, -d, 0, 0, 1},
      {"x reversed, out every second", -d, d, -2 * d, 2 * d, n - 1, 0, 2 * n},
      {"x broadcast", 0, d, d, d, 3, 0, 0},
  };
  // Element i of an operand starting at first with byte stride s.
  const auto at = [d](size_t first, ptrdiff_t s, size_t i) {
    return static_cast<size_t>(static_cast<ptrdiff_t>(first) + static_cast<ptrdiff_t>(i) * s / d);
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    std::vector<double> out(3 * n, 0.0), in(n), want(n), got(n);
    double* o = l.sout < 0 ? out.data() + (n - 1) : out.data();
    for (const LognormalFunction& f : vek_test::lognormal_functions()) {
      std::vector<double> x(4 * n);
      for (size_t i = 0; i < 4 * n; ++i)
        x[i] = vek_test::lognormal_argument(f, z[i], mu[i], sigma[i]);
      for (size_t i = 0; i < n; ++i) {
        const double xi = x[at(l.x0, l.sx, i)], mi = mu[at(l.mu0, l.smu, i)],
                     si = sigma[at(l.sigma0, l.ssigma, i)];
        in[i] = xi;
        want[i] = f.scalar(xi, mi, si);
      }
      f.strided(n, x.data() + l.x0, l.sx, mu.data() + l.mu0, l.smu, sigma.data() + l.sigma0,
                l.ssigma, o, l.sout);
      for (size_t i = 0; i < n; ++i) got[i] = o[static_cast<ptrdiff_t>(i) * l.sout / d];
      EXPECT_EQ(first_mismatch(in, got, want), "") << f.name;
    }
    for (const NormalFunction& f : vek_test::normal_functions()) {
      const std::vector<double> u = arguments(f, z);
      for (size_t i = 0; i < n; ++i) {
        in[i] = u[at(l.x0, l.sx, i)];
        want[i] = f.scalar(in[i]);
      }
      f.strided(n, u.data() + l.x0, l.sx, o, l.sout);
      for (size_t i = 0; i < n; ++i) got[i] = o[static_cast<ptrdiff_t>(i) * l.sout / d];
      EXPECT_EQ(first_mismatch(in, got, want), "") << "normal " << f.name;
    }
  }
  // out trailing its input by k elements, same stride, as NumPy may pass
  // (for the lognormal functions, with mu and sigma per element).
  for (size_t k : {size_t{0}, size_t{1}, size_t{5}, size_t{vek_detail::kBlock}}) {
    for (ptrdiff_t stride : {d, 2 * d}) {
      SCOPED_TRACE(testing::Message() << "trailing by " << k << ", stride " << stride);
      const size_t s = static_cast<size_t>(stride / d);
      std::vector<double> buf(2 * (n + k) + 2), want(n), got(n), in(n);
      for (const NormalFunction& f : vek_test::normal_functions()) {
        for (size_t i = 0; i < n; ++i) {
          in[i] = f.argument(z[i]);
          buf[(k + i) * s] = in[i];
          want[i] = f.scalar(in[i]);
        }
        f.strided(n, buf.data() + k * s, stride, buf.data(), stride);
        for (size_t i = 0; i < n; ++i) got[i] = buf[i * s];
        EXPECT_EQ(first_mismatch(in, got, want), "") << f.name;
      }
      for (const LognormalFunction& f : vek_test::lognormal_functions()) {
        for (size_t i = 0; i < n; ++i) {
          in[i] = vek_test::lognormal_argument(f, z[i], mu[i], sigma[i]);
          buf[(k + i) * s] = in[i];
          want[i] = f.scalar(in[i], mu[i], sigma[i]);
        }
        f.strided(n, buf.data() + k * s, stride, mu.data(), d, sigma.data(), d, buf.data(), stride);
        for (size_t i = 0; i < n; ++i) got[i] = buf[i * s];
        EXPECT_EQ(first_mismatch(in, got, want), "") << f.name;
      }
    }
  }
}

}  // namespace
