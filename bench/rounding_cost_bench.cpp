// SPDX-License-Identifier: MIT
// What correct rounding costs the lognormal tails: the kernel as shipped
// (src/ugaussian_kernel.hpp: rounding test and accurate phase) against the
// faithful kernel before correct rounding (bench/baseline/, kept verbatim
// with the tables and platform header of its commit), both
// compiled here with the same arithmetic and called the way the library calls
// them (u = (log x - mu) / sigma, then one out-of-line call).
//
//   rounding_cost_bench [--rounds R] [--mode nearest|upward|downward|towardzero]
//
// --mode times both kernels under that rounding mode (set around each
// round's timed calls only).
//
// It then times the accurate phase alone, near six values of x.
//
// Mixes as in tails_bench: x = exp(0.5 + 1.25 z), z ~ N(0, 1) (typical) or
// U[-38, 38] (tail-heavy), 2^16 inputs from a fixed seed, shuffled into a
// new order in every round, three passes per row and round. Each round times
// every row once, interleaved, in a rotating order; the ratio correctly
// rounded / faithful is taken within the round, and the median and range over the rounds are
// printed. Pin it to one core (taskset -c N).
#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform.hpp"
#include "ugaussian_kernel.hpp"

// The faithful kernel before correct rounding, in a namespace of its own (its
// headers see the standard ones above as already included). Its frozen
// platform header defines the compiler macros of its day; the shipped ones
// are set aside meanwhile and restored after it.
#pragma push_macro("VEK_INLINE")
#pragma push_macro("VEK_LIKELY")
#pragma push_macro("VEK_FMA")
#undef VEK_INLINE
#undef VEK_LIKELY
#undef VEK_FMA
namespace faithful {
#include "baseline/ugaussian_kernel.hpp"
}  // namespace faithful
#undef VEK_INLINE
#undef VEK_LIKELY
#undef VEK_FMA
#pragma pop_macro("VEK_INLINE")
#pragma pop_macro("VEK_LIKELY")
#pragma pop_macro("VEK_FMA")

namespace {

// Each kernel on a 64-byte boundary of its own, so that neither gains or
// loses by where the linker happens to place it (a few per cent either way).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__FMA__)
#define VEK_BENCH_TARGET __attribute__((target("fma"), noinline, aligned(64)))
#else
#define VEK_BENCH_TARGET __attribute__((noinline, aligned(64)))
#endif

VEK_BENCH_TARGET double q_correctly_rounded(double u) {
  return vek_detail::upper<vek_detail::WithFma>(u);
}
VEK_BENCH_TARGET double p_correctly_rounded(double u) {
  return vek_detail::upper<vek_detail::WithFma>(-u);
}
VEK_BENCH_TARGET double q_faithful(double u) {
  return faithful::vek_detail::upper<faithful::vek_detail::WithFma>(u);
}
VEK_BENCH_TARGET double p_faithful(double u) {
  return faithful::vek_detail::upper<faithful::vek_detail::WithFma>(-u);
}

template <double (*N)(double)>
__attribute__((noinline)) double lognormal(double x, double mu, double sigma) {
  const double u = (std::log(x) - mu) / sigma;
  return N(u);
}

volatile double g_mu = 0.5, g_sigma = 1.25;

std::vector<double> make_mix(bool heavy) {
  std::mt19937_64 rng(12345 + heavy);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> wide(-38.0, 38.0);
  std::vector<double> x;
  for (int i = 0; i < 1 << 16; ++i)
    x.push_back(std::exp(0.5 + 1.25 * (heavy ? wide(rng) : normal(rng))));
  return x;
}

int mode_of(const char* name) {
  const std::string n = name;
  return n == "upward"       ? FE_UPWARD
         : n == "downward"   ? FE_DOWNWARD
         : n == "towardzero" ? FE_TOWARDZERO
                             : FE_TONEAREST;
}

typedef double (*Fn)(double, double, double);

// Nanoseconds per call over `reps` passes.
double time_row(Fn f, const std::vector<double>& x, int reps) {
  const double mu = g_mu, sigma = g_sigma;
  double sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < reps; ++r)
    for (double v : x) sink += f(v, mu, sigma);
  const auto t1 = std::chrono::steady_clock::now();
  if (sink == 12345.678) std::puts("");
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / (reps * x.size());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 31, mode = FE_TONEAREST;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--mode")) mode = mode_of(argv[i + 1]);
  }
  struct Row {
    const char* name;
    Fn faithful, correctly_rounded;
  };
  const Row rows[] = {{"lognormal_P", lognormal<p_faithful>, lognormal<p_correctly_rounded>},
                      {"lognormal_Q", lognormal<q_faithful>, lognormal<q_correctly_rounded>}};
  const char* mix_names[2] = {"typical", "tail-heavy"};
  std::vector<double> mixes[2] = {make_mix(false), make_mix(true)};
  // ratio[row][mix] per round; times of the faithful and the correctly
  // rounded kernel.
  std::vector<double> ratio[2][2], t_faithful[2][2], t_cr[2][2];
  std::mt19937_64 order(7);
  for (int round = 0; round < rounds; ++round) {
    // A new order of the inputs in every round (fresh inputs: no branch
    // history carried over from the round before).
    for (std::vector<double>& x : mixes) std::shuffle(x.begin(), x.end(), order);
    std::fesetround(mode);
    for (int k = 0; k < 8; ++k) {
      const int slot = (k + round) % 8;  // rotate the order between rounds
      const int r = slot / 4, m = (slot / 2) % 2;
      const bool first_cr = slot % 2;
      double a, b;
      if (first_cr) {
        b = time_row(rows[r].correctly_rounded, mixes[m], 3);
        a = time_row(rows[r].faithful, mixes[m], 3);
      } else {
        a = time_row(rows[r].faithful, mixes[m], 3);
        b = time_row(rows[r].correctly_rounded, mixes[m], 3);
      }
      t_faithful[r][m].push_back(a);
      t_cr[r][m].push_back(b);
      ratio[r][m].push_back(b / a);
    }
    std::fesetround(FE_TONEAREST);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf(
      "%d interleaved rounds; ns per call (median) of the faithful kernel before correct\n"
      "rounding and of the correctly rounded one; their ratio within each round\n\n",
      rounds);
  std::printf("| %-12s | %-10s | %11s | %11s | %12s | %17s |\n", "function", "mix", "faithful ns",
              "cr ns", "median ratio", "ratio range");
  std::printf(
      "|--------------|------------|-------------|-------------|--------------|-------------------|"
      "\n");
  for (int r = 0; r < 2; ++r)
    for (int m = 0; m < 2; ++m) {
      std::vector<double> v = ratio[r][m];
      std::sort(v.begin(), v.end());
      std::printf("| %-12s | %-10s | %11.2f | %11.2f | %12.4f | %7.4f .. %7.4f |\n", rows[r].name,
                  mix_names[m], median(t_faithful[r][m]), median(t_cr[r][m]), median(v), v.front(),
                  v.back());
    }
  // The accurate phase alone, called directly on 1,000 points within 1/2 of
  // each x: what one fallback costs; and the last phase alone on the same
  // points (vek_detail_ugaussian_Q_phase), what the rare fallback of the
  // accurate phase costs; the same for the density (vek_detail_ugaussian_pdf_phase).
  std::printf("\naccurate and last phases alone, ns per call (median of %d rounds)\n\n", rounds);
  std::printf(
      "| x near | accurate ns | last ns | density accurate ns | density last ns |\n"
      "|---:|---:|---:|---:|---:|\n");
  for (double c : {0.5, 2.0, 4.0, 8.0, 20.0, 37.0}) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> near(c - 0.5, c + 0.5);
    std::vector<double> x(1000);
    for (double& v : x) v = near(rng);
    const auto per_call = [&](double (*f)(double), int reps) {
      std::vector<double> t;
      for (int round = 0; round < rounds; ++round) {
        double sink = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r)
          for (double v : x) sink += f(v);
        const auto t1 = std::chrono::steady_clock::now();
        if (sink == 12345.678) std::puts("");
        t.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / (reps * x.size()));
      }
      return median(t);
    };
    const double accurate = per_call(vek_detail_ugaussian_Q_accurate, 20);
    const double last = per_call([](double v) { return vek_detail_ugaussian_Q_phase(v, 2); }, 2);
    const double pdf_accurate =
        per_call([](double v) { return vek_detail_ugaussian_pdf_phase(v, 1); }, 20);
    const double pdf_last =
        per_call([](double v) { return vek_detail_ugaussian_pdf_phase(v, 2); }, 2);
    std::printf("| %g | %.0f | %.0f | %.0f | %.0f |\n", c, accurate, last, pdf_accurate, pdf_last);
  }
  return 0;
}
