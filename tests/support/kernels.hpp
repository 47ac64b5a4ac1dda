// SPDX-License-Identifier: MIT
// The normal-tail implementations inside the library: the exported pair
// (dispatched at load time) and the two arithmetic variants behind it, so
// that a test can check each whatever CPU it runs on.
#pragma once

#include <vector>

#include "vek/cdf.h"

extern "C" {
double vek_detail_ugaussian_P_fma(double);
double vek_detail_ugaussian_Q_fma(double);
double vek_detail_ugaussian_P_generic(double);
double vek_detail_ugaussian_Q_generic(double);
int vek_detail_cpu_has_fma(void);
}

namespace vek_test {

struct Kernel {
  const char* name;
  double (*p)(double);
  double (*q)(double);
};

// The exported functions, the portable kernel, and the FMA kernel where the
// CPU can run it.
inline std::vector<Kernel> kernels() {
  std::vector<Kernel> k = {
      {"exported", vek_cdf_ugaussian_P, vek_cdf_ugaussian_Q},
      {"generic", vek_detail_ugaussian_P_generic, vek_detail_ugaussian_Q_generic}};
  if (vek_detail_cpu_has_fma())
    k.push_back({"fma", vek_detail_ugaussian_P_fma, vek_detail_ugaussian_Q_fma});
  return k;
}

}  // namespace vek_test
