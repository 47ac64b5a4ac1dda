// SPDX-License-Identifier: MIT
// Every kernel of the library gives the bits of the exported functions: on
// every interval edge of the kernel and its thresholds (with seven
// neighbouring doubles each side, and their negatives) and on 2^20 fixed
// random points over (-40, 40). Each kernel is correctly rounded, so any
// difference is a fault in one of them, whichever CPU the exported pair
// runs on.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/kernel_edges.hpp"
#include "support/kernels.hpp"
#include "support/ulp.hpp"

namespace {

using vek_test::bits;
using vek_test::hex;

std::vector<double> sample() {
  std::vector<double> u;
  auto around = [&u](double x) {
    u.push_back(x);
    u.push_back(-x);
    double a = x, b = x;
    for (int k = 1; k < 8; ++k) {
      a = std::nextafter(a, -INFINITY);
      b = std::nextafter(b, INFINITY);
      for (double s : {a, b, -a, -b}) u.push_back(s);
    }
  };
  for (double x : vek_test::interval_edges()) around(x);
  for (double x : {8.3, 37.5, 37.519, 38.4854, 38.5, 0x1p-26, 0x1p-53, 0x1p-1022}) around(x);
  std::mt19937_64 rng(20261223);
  std::uniform_real_distribution<double> pick(-40.0, 40.0);
  for (int i = 0; i < (1 << 20); ++i) u.push_back(pick(rng));
  return u;
}

TEST(UgaussianKernels, AgreeBitForBit) {
  const std::vector<vek_test::Kernel> ks = vek_test::kernels();
  const vek_test::Kernel& ref = ks[0];
  for (double u : sample()) {
    const double p = ref.p(u), q = ref.q(u);
    for (const vek_test::Kernel& k : ks) {
      const double kp = k.p(u), kq = k.q(u);
      if (bits(kp) != bits(p) || bits(kq) != bits(q))
        ADD_FAILURE() << "u=" << hex(u) << ": " << k.name << " P=" << hex(kp) << " Q=" << hex(kq)
                      << ", " << ref.name << " P=" << hex(p) << " Q=" << hex(q);
    }
  }
}

}  // namespace
