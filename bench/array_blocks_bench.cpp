// SPDX-License-Identifier: MIT
// What the array forms' block functions of logQ and Pinv gain over the
// scalar calls, and whether sorting a block by the kernel's regions pays:
//   scalar   the exported function, once per element;
//   plain    the library's block loop (array_driver.hpp) over the fma
//            kernel's scalar function in order (plain_block);
//   sorted   the same loop, each block sorted by the kernel's regions first
//            (sorted_block; logQ's regions: the direct table, the tail rows,
//            the negated tail, the rest);
//   kernel   the loop with the block function of the best kernel this CPU
//            can run (the array forms' own);
//   avx2     the same with the avx2 kernel's block, where the best kernel is
//            another one and this CPU runs avx2 (the row is left out
//            otherwise).
// Mixes: logQ on u ~ N(0, 1), u uniform in [-38, 38], and each of its far
// tails alone (u uniform in [4.1, 38] and in [-37.5, -4.1]); Pinv on p
// uniform in (0, 1) and p = P(u), u uniform in [-9.5, 9.5].
//
//   array_blocks_bench [--rounds R] [--seed S]
//
// Every round draws fresh inputs (2^16 distinct per mix, from the seed and
// the round) and times the rows in a new random order, three passes each,
// keeping a row's fastest; ratios to the scalar row are taken within the
// round, and the report gives the median time and the median and range of
// the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "array_driver.hpp"
#include "scalar_blocks.hpp"
#include "vek/cdf.h"

namespace {

using vek_detail::WithFma;

// logQ's regions, as log_upper<A> branches.
struct LogUpperRegions {
  static constexpr unsigned kRegions = 4;
  static VEK_INLINE double scalar(double x) { return vek_detail::log_upper<WithFma>(x); }
  static VEK_INLINE unsigned region(double x) {
    using namespace vek_detail;
    const uint64_t i = bits_of(x + kDirectShift) - bits_of(kDirectShift) + kLogDirectHalf;
    const unsigned direct = i <= 2 * kLogDirectHalf;
    const uint64_t b = bits_of(x);
    const unsigned tail = b < bits_of(kLogAsymStart);
    const unsigned negated = b > bits_of(-0.0) && b < bits_of(-kZeroFrom);
    return (1u - direct) * (3u - 2u * tail - negated);
  }
};

// The blocks, compiled with FMA as the library's fma kernel is.
VEK_TARGET_FMA void log_plain(const double* u, size_t m, char* out, ptrdiff_t s) {
  vek_detail::plain_block<vek_detail::LogUpper<WithFma>>(u, m, out, s);
}
VEK_TARGET_FMA void log_sorted(const double* u, size_t m, char* out, ptrdiff_t s) {
  vek_detail::sorted_block<LogUpperRegions>(u, m, out, s);
}
VEK_TARGET_FMA void inv_plain(const double* p, size_t m, char* out, ptrdiff_t s) {
  vek_detail::plain_block<vek_detail::LowerInverseRegions<WithFma>>(p, m, out, s);
}
VEK_TARGET_FMA void inv_sorted(const double* p, size_t m, char* out, ptrdiff_t s) {
  vek_detail::sorted_block<vek_detail::LowerInverseRegions<WithFma>>(p, m, out, s);
}

typedef void (*Block)(const double*, size_t, char*, ptrdiff_t);

struct Family {
  const char* name;
  double (*scalar)(double);
  Block plain, sorted, kernel, avx2;
};

double time_rows(int row, const Family& f, const std::vector<double>& in,
                 std::vector<double>& out) {
  const auto t0 = std::chrono::steady_clock::now();
  if (row == 0) {
    for (size_t i = 0; i < in.size(); ++i) out[i] = f.scalar(in[i]);
  } else {
    const Block b = row == 1 ? f.plain : row == 2 ? f.sorted : row == 3 ? f.kernel : f.avx2;
    vek_detail::normal_strided<vek_detail::Keep>(
        b, in.size(), reinterpret_cast<const char*>(in.data()), sizeof(double),
        reinterpret_cast<char*>(out.data()), sizeof(double));
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(in.size());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 20;
  unsigned seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--seed")) seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
#if defined(VEK_X86_FMA_DISPATCH)
  if (!vek_detail_cpu_has_fma()) {
    std::printf("array_blocks_bench: this CPU has no FMA, which the plain and sorted rows take\n");
    return 77;
  }
#endif
  const vek_detail_kernel* k = vek_detail_kernel_best();
  const vek_detail_kernel* avx2 = nullptr;
  for (int i = 0; i < vek_detail_kernel_count(); ++i) {
    const vek_detail_kernel* c = vek_detail_kernel_at(i);
    if (c != k && std::strcmp(c->name, "avx2") == 0 && c->available()) avx2 = c;
  }
  const Family families[] = {
      {"logQ", vek_cdf_ugaussian_logQ, log_plain, log_sorted, k->ugaussian_logQ_block,
       avx2 ? avx2->ugaussian_logQ_block : nullptr},
      {"Pinv", vek_cdf_ugaussian_Pinv, inv_plain, inv_sorted, k->ugaussian_Pinv_block,
       avx2 ? avx2->ugaussian_Pinv_block : nullptr},
  };
  const int n_rows = avx2 ? 5 : 4;
  const char* const rows[] = {"scalar", "plain", "sorted", "kernel", "avx2"};
  const char* const mixes[2][4] = {
      {"u ~ N(0, 1)", "u in [-38, 38]", "u in [4.1, 38]", "u in [-37.5, -4.1]"},
      {"p in (0, 1)", "p = P(u), u in [-9.5, 9.5]", nullptr, nullptr}};
  constexpr size_t kN = 1 << 16;
  std::printf("array_blocks_bench --rounds %d --seed %u: %zu inputs per mix, kernel %s\n", rounds,
              seed, kN, k->name);
  for (int fi = 0; fi < 2; ++fi) {
    const Family& f = families[fi];
    for (int mix = 0; mix < 4 && mixes[fi][mix]; ++mix) {
      std::vector<double> ns[5], ratio[5];
      std::vector<double> in(kN), out(kN);
      for (int r = 0; r < rounds; ++r) {
        std::mt19937_64 rng(seed * 1000003u + static_cast<unsigned>(r * 8 + fi * 4 + mix));
        std::normal_distribution<double> normal;
        std::uniform_real_distribution<double> wide(-38, 38), unit(0, 1), nine(-9.5, 9.5),
            upper(4.1, 38), lower(-37.5, -4.1);
        for (double& v : in) {
          if (fi == 0)
            v = mix == 0 ? normal(rng) : mix == 1 ? wide(rng) : mix == 2 ? upper(rng) : lower(rng);
          else
            v = mix == 0 ? unit(rng) : vek_cdf_ugaussian_P(nine(rng));
        }
        int order[5] = {0, 1, 2, 3, 4};
        std::shuffle(order, order + n_rows, rng);
        double best[5] = {1e30, 1e30, 1e30, 1e30, 1e30};
        for (int pass = 0; pass < 3; ++pass)
          for (int i = 0; i < n_rows; ++i)
            best[order[i]] = std::min(best[order[i]], time_rows(order[i], f, in, out));
        for (int row = 0; row < n_rows; ++row) {
          ns[row].push_back(best[row]);
          ratio[row].push_back(best[row] / best[0]);
        }
      }
      std::printf("\n%s, %s\n| row | ns/element | / scalar (median) | range |\n|---|---|---|---|\n",
                  f.name, mixes[fi][mix]);
      for (int row = 0; row < n_rows; ++row)
        std::printf("| %s | %.2f | %.3f | %.3f .. %.3f |\n", rows[row], median(ns[row]),
                    median(ratio[row]), *std::min_element(ratio[row].begin(), ratio[row].end()),
                    *std::max_element(ratio[row].begin(), ratio[row].end()));
    }
  }
  return 0;
}
