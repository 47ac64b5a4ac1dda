// SPDX-License-Identifier: MIT
// The array entry points return the scalar functions' bits: through every
// kernel of the library this CPU can run (the portable one included), on the
// committed correctly rounded tables, random mixes of the kernel's regions
// and NaN payloads; every length up to a few vector widths past two blocks,
// unaligned and in place; and every stride pattern of the strided forms.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/array_inputs.hpp"
#include "support/kernels.hpp"
#include "support/tail_table.hpp"
#include "support/ulp.hpp"
#include "vek/cdf.h"

namespace {

using vek_test::bits;
using vek_test::hex;

// The first mismatch of got against want (bits), or "" where all match.
std::string first_mismatch(const std::vector<double>& in, const std::vector<double>& got,
                           const std::vector<double>& want) {
  for (size_t i = 0; i < in.size(); ++i)
    if (bits(got[i]) != bits(want[i]))
      return "at " + std::to_string(i) + ": in " + hex(in[i]) + " got " + hex(got[i]) + " want " +
             hex(want[i]);
  return "";
}

std::vector<double> table_inputs(const char* path, std::vector<double>* p = nullptr,
                                 std::vector<double>* q = nullptr) {
  std::vector<double> u;
  for (const vek_test::TailRow& r : vek_test::load_tail_table(path)) {
    u.push_back(r.u);
    if (p) p->push_back(r.p);
    if (q) q->push_back(r.q);
  }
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

// Against the correctly rounded values of the committed tables (MPFR): the
// array paths of every kernel, and the public arrays.
TEST(Arrays, CorrectlyRoundedOnTheTables) {
  for (const char* path : {VEK_REFERENCE_TABLE, VEK_HARD_CASES_TABLE}) {
    std::vector<double> p, q;
    const std::vector<double> u = table_inputs(path, &p, &q);
    ASSERT_FALSE(u.empty()) << "cannot read " << path;
    std::vector<double> got(u.size());
    for (const vek_detail_kernel* k : vek_test::library_kernels()) {
      SCOPED_TRACE(k->name);
      vek_test::kernel_P_array(k, u.size(), u.data(), got.data());
      EXPECT_EQ(first_mismatch(u, got, p), "") << path << ", P";
      vek_test::kernel_Q_array(k, u.size(), u.data(), got.data());
      EXPECT_EQ(first_mismatch(u, got, q), "") << path << ", Q";
    }
    vek_cdf_ugaussian_P_array(u.size(), u.data(), got.data());
    EXPECT_EQ(first_mismatch(u, got, p), "") << path << ", public P";
    vek_cdf_ugaussian_Q_array(u.size(), u.data(), got.data());
    EXPECT_EQ(first_mismatch(u, got, q), "") << path << ", public Q";
  }
}

// Every kernel's array path against the same kernel's scalar calls.
TEST(Arrays, EveryKernelGivesItsScalarBits) {
  for (const vek_test::Mix& mix : all_inputs()) {
    SCOPED_TRACE(mix.name);
    const std::vector<double>& u = mix.u;
    std::vector<double> got(u.size()), want(u.size());
    for (const vek_detail_kernel* k : vek_test::library_kernels()) {
      SCOPED_TRACE(k->name);
      for (size_t i = 0; i < u.size(); ++i) want[i] = k->ugaussian_P(u[i]);
      vek_test::kernel_P_array(k, u.size(), u.data(), got.data());
      EXPECT_EQ(first_mismatch(u, got, want), "") << "P";
      for (size_t i = 0; i < u.size(); ++i) want[i] = k->ugaussian_Q(u[i]);
      vek_test::kernel_Q_array(k, u.size(), u.data(), got.data());
      EXPECT_EQ(first_mismatch(u, got, want), "") << "Q";
    }
  }
}

// The lognormal arrays against the scalar lognormal calls, with x spread so
// that u covers each mix (x = exp(mu + sigma z)), and x's own special values.
TEST(Arrays, LognormalGivesTheScalarBits) {
  const double mu = 0.5, sigma = 1.25;
  for (const vek_test::Mix& mix : all_inputs()) {
    SCOPED_TRACE(mix.name);
    std::vector<double> x;
    for (double z : mix.u) x.push_back(std::isnan(z) ? z : std::exp(mu + sigma * z));
    for (double s : vek_test::special_doubles()) x.push_back(s);
    std::vector<double> got(x.size()), want(x.size());
    for (size_t i = 0; i < x.size(); ++i) want[i] = vek_cdf_lognormal_P(x[i], mu, sigma);
    vek_cdf_lognormal_P_array(x.size(), x.data(), mu, sigma, got.data());
    EXPECT_EQ(first_mismatch(x, got, want), "") << "P";
    for (size_t i = 0; i < x.size(); ++i) want[i] = vek_cdf_lognormal_Q(x[i], mu, sigma);
    vek_cdf_lognormal_Q_array(x.size(), x.data(), mu, sigma, got.data());
    EXPECT_EQ(first_mismatch(x, got, want), "") << "Q";
  }
}

// errno as the scalar lognormal tails leave it: log's EDOM and ERANGE (where
// the C library reports through errno), nothing for ordinary inputs.
TEST(Arrays, LognormalErrnoAsScalar) {
  const std::vector<std::vector<double>> sets = {{1.0, 2.0, 1e300}, {1.0, 0.0, 3.0}, {-1.0, 2.0}};
  for (const std::vector<double>& x : sets) {
    std::vector<double> out(x.size());
    errno = 0;
    for (double xi : x) (void)vek_cdf_lognormal_P(xi, 0.0, 1.0);
    const int want = errno;
    errno = 0;
    vek_cdf_lognormal_P_array(x.size(), x.data(), 0.0, 1.0, out.data());
    EXPECT_EQ(errno, want) << "x[1] = " << x[1];
  }
}

// Every length from 0 to a few vector widths past two blocks, at every
// offset of a double from a 64-byte boundary, into a separate array and in
// place; nothing outside out[0, n) is written.
TEST(Arrays, EveryLengthOffsetAndInPlace) {
  const size_t kMax = 2 * vek_detail::kBlock + 17;
  const std::vector<double> src = vek_test::random_mixes(kMax, 5)[3].u;  // "everything"
  const double kGuard = 0x1.5555p-3;
  alignas(64) static double in[kMax + 16], out[kMax + 16];
  struct Path {
    const char* name;
    void (*array)(const vek_detail_kernel*, size_t, const double*, double*);
    double (*scalar)(const vek_detail_kernel*, double);
  };
  const Path paths[] = {
      {"P", vek_test::kernel_P_array,
       [](const vek_detail_kernel* k, double u) { return k->ugaussian_P(u); }},
      {"Q", vek_test::kernel_Q_array,
       [](const vek_detail_kernel* k, double u) { return k->ugaussian_Q(u); }},
  };
  for (const vek_detail_kernel* k : vek_test::library_kernels()) {
    for (const Path& path : paths) {
      for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t n = 0; n <= kMax; ++n) {
          for (int in_place = 0; in_place < 2; ++in_place) {
            for (size_t i = 0; i < kMax + 16; ++i) in[i] = out[i] = kGuard;
            std::memcpy(in + offset, src.data() + (kMax - n), n * sizeof(double));
            double* o = in_place ? in + offset : out + offset;
            path.array(k, n, in + offset, o);
            const double* base = in_place ? in : out;
            for (size_t i = 0; i < kMax + 16; ++i) {
              const bool inside = i >= offset && i < offset + n;
              const double want = inside ? path.scalar(k, src[kMax - n + i - offset]) : kGuard;
              if (bits(base[i]) != bits(want)) {
                FAIL() << k->name << " " << path.name << " n=" << n << " offset=" << offset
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
    const std::vector<double> in(u.begin(), u.begin() + n);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = std::isnan(in[i]) ? in[i] : std::exp(in[i]);
    std::vector<double> want(n), got(n), same;
    for (size_t i = 0; i < n; ++i) want[i] = vek_cdf_ugaussian_P(in[i]);
    vek_cdf_ugaussian_P_array(n, in.data(), got.data());
    EXPECT_EQ(first_mismatch(in, got, want), "") << "P n=" << n;
    same = in;
    vek_cdf_ugaussian_P_array(n, same.data(), same.data());
    EXPECT_EQ(first_mismatch(in, same, want), "") << "P in place n=" << n;
    for (size_t i = 0; i < n; ++i) want[i] = vek_cdf_ugaussian_Q(in[i]);
    same = in;
    vek_cdf_ugaussian_Q_array(n, same.data(), same.data());
    EXPECT_EQ(first_mismatch(in, same, want), "") << "Q in place n=" << n;
    for (size_t i = 0; i < n; ++i) want[i] = vek_cdf_lognormal_P(x[i], -0.25, 0.75);
    same = x;
    vek_cdf_lognormal_P_array(n, same.data(), -0.25, 0.75, same.data());
    EXPECT_EQ(first_mismatch(x, same, want), "") << "lognormal P in place n=" << n;
    for (size_t i = 0; i < n; ++i) want[i] = vek_cdf_lognormal_Q(x[i], -0.25, 0.75);
    vek_cdf_lognormal_Q_array(n, x.data(), -0.25, 0.75, got.data());
    EXPECT_EQ(first_mismatch(x, got, want), "") << "lognormal Q n=" << n;
  }
  vek_cdf_ugaussian_Q_array(0, nullptr, nullptr);  // n = 0 reads no pointer
  vek_cdf_lognormal_P_array(0, nullptr, 0.0, 1.0, nullptr);
}

// The strided forms: positive, negative and zero strides, per-element and
// broadcast mu and sigma, out equal to an input and trailing it.
TEST(Arrays, StridedFormsTakeEveryLayout) {
  const size_t n = 2 * vek_detail::kBlock + 7;
  const std::vector<vek_test::Mix> mixes = vek_test::random_mixes(4 * n, 11);
  const std::vector<double>& z = mixes[3].u;  // "everything"
  std::vector<double> x(4 * n), mu(4 * n), sigma(4 * n);
  for (size_t i = 0; i < 4 * n; ++i) {
    mu[i] = mixes[0].u[i];
    sigma[i] = i % 97 == 0 ? 0.0 : i % 89 == 0 ? -1.5 : 0.5 + std::fabs(mixes[0].u[i]);
    x[i] = std::isnan(z[i]) ? z[i] : std::exp(mu[i] + sigma[i] * z[i]);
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
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    // Element i of an operand starting at first with byte stride s.
    const auto at = [d](size_t first, ptrdiff_t s, size_t i) {
      return static_cast<size_t>(static_cast<ptrdiff_t>(first) + static_cast<ptrdiff_t>(i) * s / d);
    };
    std::vector<double> out(3 * n, 0.0), in(n), want(n), got(n);
    double* o = l.sout < 0 ? out.data() + (n - 1) : out.data();
    for (int tail = 0; tail < 2; ++tail) {
      for (size_t i = 0; i < n; ++i) {
        const double xi = x[at(l.x0, l.sx, i)], mi = mu[at(l.mu0, l.smu, i)],
                     si = sigma[at(l.sigma0, l.ssigma, i)];
        in[i] = xi;
        want[i] = tail ? vek_cdf_lognormal_Q(xi, mi, si) : vek_cdf_lognormal_P(xi, mi, si);
      }
      (tail ? vek_cdf_lognormal_Q_strided : vek_cdf_lognormal_P_strided)(
          n, x.data() + l.x0, l.sx, mu.data() + l.mu0, l.smu, sigma.data() + l.sigma0, l.ssigma, o,
          l.sout);
      for (size_t i = 0; i < n; ++i) got[i] = o[static_cast<ptrdiff_t>(i) * l.sout / d];
      EXPECT_EQ(first_mismatch(in, got, want), "") << (tail ? "Q" : "P");
      for (size_t i = 0; i < n; ++i) {
        in[i] = z[at(l.x0, l.sx, i)];
        want[i] = tail ? vek_cdf_ugaussian_Q(in[i]) : vek_cdf_ugaussian_P(in[i]);
      }
      (tail ? vek_cdf_ugaussian_Q_strided : vek_cdf_ugaussian_P_strided)(n, z.data() + l.x0, l.sx,
                                                                         o, l.sout);
      for (size_t i = 0; i < n; ++i) got[i] = o[static_cast<ptrdiff_t>(i) * l.sout / d];
      EXPECT_EQ(first_mismatch(in, got, want), "") << "normal " << (tail ? "Q" : "P");
    }
  }
  // out trailing its input by k elements, same stride, as NumPy may pass.
  for (size_t k : {size_t{0}, size_t{1}, size_t{5}, size_t{vek_detail::kBlock}}) {
    for (ptrdiff_t stride : {d, 2 * d}) {
      std::vector<double> buf(2 * (n + k) + 2);
      for (size_t i = 0; i < n; ++i) buf[(k + i) * (stride / d)] = z[i];
      std::vector<double> want(n), got(n);
      for (size_t i = 0; i < n; ++i) want[i] = vek_cdf_ugaussian_Q(z[i]);
      vek_cdf_ugaussian_Q_strided(n, buf.data() + k * (stride / d), stride, buf.data(), stride);
      for (size_t i = 0; i < n; ++i) got[i] = buf[i * (stride / d)];
      const std::vector<double> in(z.begin(), z.begin() + n);
      EXPECT_EQ(first_mismatch(in, got, want), "") << "trailing by " << k << ", stride " << stride;
    }
  }
}

}  // namespace
