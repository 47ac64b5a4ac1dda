// SPDX-License-Identifier: MIT
// The normal log-tails against what a caller would use without them: the
// correctly rounded log Q(u) (vek_cdf_ugaussian_logQ) against log of the
// correctly rounded tail, log(vek_cdf_ugaussian_Q(u)), and against
// libRmath's pnorm(u, 0, 1, 0, 1) where the benchmark was built with it.
//
//   log_tails_bench [--rounds R]
//
// Mixes: u ~ N(0, 1) (typical: log(Q) is still accurate there) and
// u ~ U[-38, 38] (tail-heavy), 2^16 distinct inputs each, in a new order
// every round (shuffled from the round's seed), so that no branch pattern
// repeats within reach of the predictor. Each round times every row over
// eight passes of the whole mix, in a rotating
// order, calling through a pointer as a program linking the shared library
// would; the ratios are taken within the round, and the median and range over
// the rounds are printed. Pin it to one core (taskset -c N).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vek/cdf.h"

#if defined(VEK_BENCH_HAVE_RMATH)
#define MATHLIB_STANDALONE 1
#include <Rmath.h>
#endif

namespace {

double naive_logq(double u) { return std::log(vek_cdf_ugaussian_Q(u)); }
#if defined(VEK_BENCH_HAVE_RMATH)
double rmath_logq(double u) { return pnorm(u, 0.0, 1.0, 0, 1); }
#endif

struct Row {
  const char* name;
  double (*f)(double);
};

std::vector<double> make_mix(bool heavy) {
  std::mt19937_64 rng(4242 + heavy);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> wide(-38.0, 38.0);
  std::vector<double> u(1 << 16);
  for (double& v : u) v = heavy ? wide(rng) : normal(rng);
  return u;
}

// Nanoseconds per call over kPasses passes.
constexpr int kPasses = 8;
double time_pass(double (*f)(double), const std::vector<double>& u) {
  double sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < kPasses; ++p)
    for (double v : u) sink += f(v);
  const auto t1 = std::chrono::steady_clock::now();
  if (sink == 1.0) std::puts("");  // keeps the calls
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / (kPasses * u.size());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 101;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  std::vector<Row> rows = {{"vek_cdf_ugaussian_logQ", vek_cdf_ugaussian_logQ},
                           {"log(vek_cdf_ugaussian_Q)", naive_logq}};
#if defined(VEK_BENCH_HAVE_RMATH)
  rows.push_back({"Rmath pnorm(u,0,1,0,1)", rmath_logq});
#endif
  const char* mix_names[2] = {"typical", "tail-heavy"};
  for (int m = 0; m < 2; ++m) {
    std::vector<double> u = make_mix(m == 1);
    std::vector<std::vector<double>> ns(rows.size()), ratio(rows.size());
    for (const Row& r : rows) time_pass(r.f, u);  // warm up
    for (int round = 0; round < rounds; ++round) {
      std::mt19937_64 order(1000 + round);
      std::shuffle(u.begin(), u.end(), order);
      std::vector<double> t(rows.size());
      for (size_t k = 0; k < rows.size(); ++k) {
        const size_t r = (k + round) % rows.size();
        t[r] = time_pass(rows[r].f, u);
      }
      for (size_t r = 0; r < rows.size(); ++r) {
        ns[r].push_back(t[r]);
        ratio[r].push_back(t[0] / t[r]);
      }
    }
    std::printf("%s mix, %zu inputs, %d rounds\n\n", mix_names[m], u.size(), rounds);
    std::printf("| %-26s | %8s | %28s | %16s |\n", "function", "ns/call", "logQ / this (median)",
                "range of ratios");
    std::printf("|%s|%s|%s|%s|\n", std::string(28, '-').c_str(), std::string(10, '-').c_str(),
                std::string(30, '-').c_str(), std::string(18, '-').c_str());
    for (size_t r = 0; r < rows.size(); ++r) {
      std::vector<double> v = ratio[r];
      std::sort(v.begin(), v.end());
      std::printf("| %-26s | %8.2f | %28.3f | %7.3f .. %5.3f |\n", rows[r].name, median(ns[r]),
                  median(v), v.front(), v.back());
    }
    std::printf("\n");
  }
  return 0;
}
