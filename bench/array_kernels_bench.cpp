// SPDX-License-Identifier: MIT
// The block functions of the kernels side by side: every kernel of the
// library's list that this CPU can run (src/kernel_list.hpp), its
// ugaussian_Q_block over 2^16 inputs of each mix in blocks of kBlock into a
// contiguous array, in rounds. Each round shuffles the inputs afresh and
// runs every kernel once, in an order rotated from round to round; a ratio
// is taken within a round (each kernel against the one the library picks).
// Prints the median ns per element and the median ratio with the lowest and
// highest round.
//   array_kernels_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "kernel_list.hpp"
#include "tail_blocks.hpp"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const size_t n = size_t{1} << 16;
  std::vector<const vek_detail_kernel*> ks;
  for (int i = 0; i < vek_detail_kernel_count(); ++i)
    if (vek_detail_kernel_at(i)->available()) ks.push_back(vek_detail_kernel_at(i));
  const vek_detail_kernel* best = vek_detail_kernel_best();
  std::mt19937_64 g(2026);
  std::vector<double> u(n), out(n);
  for (int mix = 0; mix < 2; ++mix) {
    std::normal_distribution<double> typical(0.0, 1.0);
    std::uniform_real_distribution<double> tail_heavy(-38.0, 38.0);
    for (double& x : u) x = mix == 0 ? typical(g) : tail_heavy(g);
    std::vector<std::vector<double>> ns(ks.size()), ratio(ks.size());
    for (int r = 0; r < rounds; ++r) {
      std::shuffle(u.begin(), u.end(), g);
      std::vector<double> t(ks.size());
      for (size_t j = 0; j < ks.size(); ++j) {
        const size_t k = (j + static_cast<size_t>(r)) % ks.size();
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < n; i += vek_detail::kBlock)
          ks[k]->ugaussian_Q_block(u.data() + i, std::min<size_t>(vek_detail::kBlock, n - i),
                                   reinterpret_cast<char*>(out.data() + i), sizeof(double));
        const auto t1 = std::chrono::steady_clock::now();
        t[k] = std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(n);
      }
      const size_t b = static_cast<size_t>(std::find(ks.begin(), ks.end(), best) - ks.begin());
      for (size_t k = 0; k < ks.size(); ++k) {
        ns[k].push_back(t[k]);
        ratio[k].push_back(t[k] / t[b]);
      }
    }
    std::printf("%s, %d rounds, ratio to the kernel the library picks (%s):\n",
                mix == 0 ? "typical, z ~ N(0, 1)" : "tail-heavy, z ~ U[-38, 38]", rounds,
                best->name);
    for (size_t k = 0; k < ks.size(); ++k)
      std::printf("  %-9s %6.3f ns per element, ratio %.3f (%.3f-%.3f)\n", ks[k]->name,
                  median(ns[k]), median(ratio[k]),
                  *std::min_element(ratio[k].begin(), ratio[k].end()),
                  *std::max_element(ratio[k].begin(), ratio[k].end()));
  }
  return 0;
}
