// SPDX-License-Identifier: MIT
// The normal-tail implementations inside the library: the exported pair
// (which calls the best kernel this CPU can run) and every kernel of the
// library's list (src/kernel_list.hpp) that this CPU can run, so that a test
// can check each whatever CPU it runs on.
#pragma once

#include <vector>

#include "kernel_list.hpp"
#include "vek/cdf.h"

namespace vek_test {

struct Kernel {
  const char* name;
  double (*p)(double);
  double (*q)(double);
};

// The kernels of the list that this CPU can run, as the library names them.
inline std::vector<const vek_detail_kernel*> library_kernels() {
  std::vector<const vek_detail_kernel*> k;
  for (int i = 0; i < vek_detail_kernel_count(); ++i)
    if (vek_detail_kernel_at(i)->available()) k.push_back(vek_detail_kernel_at(i));
  return k;
}

// The exported functions, then each kernel this CPU can run.
inline std::vector<Kernel> kernels() {
  std::vector<Kernel> k = {{"exported", vek_cdf_ugaussian_P, vek_cdf_ugaussian_Q}};
  for (const vek_detail_kernel* l : library_kernels())
    k.push_back({l->name, l->ugaussian_P, l->ugaussian_Q});
  return k;
}

}  // namespace vek_test
