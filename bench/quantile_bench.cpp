// SPDX-License-Identifier: MIT
// Throughput of the normal quantile and density beside their peers:
//   vek_cdf_ugaussian_Pinv  against libRmath's qnorm (where installed), on p
//                           uniform in (0, 1) and log-uniform down to 1e-300;
//   vek_pdf_ugaussian       against exp(-u*u/2) * (1/sqrt(2 pi)), on u ~ N(0, 1)
//                           and u uniform in [-38, 38].
//
//   quantile_bench [--rounds R] [--seed S]
//
// Every round draws fresh inputs (2^16 distinct per mix, from the seed and
// the round) and runs the rows in a new random order, three passes, each row
// keeping its fastest pass; each row sums its results over the inputs. The ratio of a row to its
// baseline is taken within the round; the report gives, per row, the median time per call and the
// median and the range of the ratios over the rounds.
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

#ifdef VEK_BENCH_HAVE_RMATH
#define MATHLIB_STANDALONE
#include <Rmath.h>
#endif

namespace {

constexpr size_t kN = 1 << 16;

double naive_pdf(double u) { return std::exp(-u * u / 2) * 0.3989422804014327; }
#ifdef VEK_BENCH_HAVE_RMATH
double rmath_qnorm(double p) { return qnorm(p, 0.0, 1.0, 1, 0); }
#endif

struct Row {
  const char* name;
  double (*f)(double);
  int mix;       // which input array
  int baseline;  // index of the row it is compared with, or -1
  std::vector<double> ns, ratio;
};

double run(double (*f)(double), const std::vector<double>& in) {
  const auto t0 = std::chrono::steady_clock::now();
  double s = 0;
  for (double x : in) s += f(x);
  const auto t1 = std::chrono::steady_clock::now();
  static volatile double sink;
  sink = s;
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(in.size());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 40;
  unsigned seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--seed")) seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  std::vector<Row> rows;
  rows.push_back({"Pinv, p uniform", vek_cdf_ugaussian_Pinv, 0, -1, {}, {}});
  rows.push_back({"Pinv, p log-uniform to 1e-300", vek_cdf_ugaussian_Pinv, 1, -1, {}, {}});
#ifdef VEK_BENCH_HAVE_RMATH
  rows.push_back({"qnorm, p uniform", rmath_qnorm, 0, -1, {}, {}});
  rows.push_back({"qnorm, p log-uniform to 1e-300", rmath_qnorm, 1, -1, {}, {}});
  rows[0].baseline = 2;
  rows[1].baseline = 3;
#endif
  const int pdf0 = static_cast<int>(rows.size());
  rows.push_back({"pdf, u ~ N(0,1)", vek_pdf_ugaussian, 2, pdf0 + 2, {}, {}});
  rows.push_back({"pdf, u uniform [-38, 38]", vek_pdf_ugaussian, 3, pdf0 + 3, {}, {}});
  rows.push_back({"exp(-u*u/2)/sqrt(2 pi), u ~ N(0,1)", naive_pdf, 2, -1, {}, {}});
  rows.push_back({"exp(-u*u/2)/sqrt(2 pi), u uniform", naive_pdf, 3, -1, {}, {}});
  std::vector<std::vector<double>> in(4, std::vector<double>(kN));
  for (int r = 0; r < rounds; ++r) {
    std::mt19937_64 rng(seed * 7919u + static_cast<unsigned>(r));
    std::uniform_real_distribution<double> uni(0.0, 1.0), lg(std::log(1e-300), 0.0),
        wide(-38.0, 38.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (size_t i = 0; i < kN; ++i) {
      double p;
      do p = uni(rng);
      while (p == 0.0);
      in[0][i] = p;
      in[1][i] = std::exp(lg(rng));
      in[2][i] = normal(rng);
      in[3][i] = wide(rng);
    }
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<double> t(rows.size());
    // Each row three times in the round's order, keeping its fastest pass:
    // a pass that the scheduler interrupts is dropped.
    for (int pass = 0; pass < 3; ++pass)
      for (int k : order) {
        const double ns = run(rows[k].f, in[rows[k].mix]);
        t[k] = pass == 0 ? ns : std::min(t[k], ns);
      }
    for (size_t k = 0; k < rows.size(); ++k) {
      rows[k].ns.push_back(t[k]);
      if (rows[k].baseline >= 0) rows[k].ratio.push_back(t[k] / t[rows[k].baseline]);
    }
  }
  std::printf("quantile_bench --rounds %d --seed %u: %zu inputs per mix, fresh each round\n",
              rounds, seed, kN);
  std::printf("%-38s %9s  %s\n", "row", "ns/call", "ratio to its baseline (median, range)");
  for (const Row& row : rows) {
    std::printf("%-38s %9.2f", row.name, median(row.ns));
    if (!row.ratio.empty())
      std::printf("  %.3f (%.3f .. %.3f) of %s", median(row.ratio),
                  *std::min_element(row.ratio.begin(), row.ratio.end()),
                  *std::max_element(row.ratio.begin(), row.ratio.end()), rows[row.baseline].name);
    std::printf("\n");
  }
  return 0;
}
