// SPDX-License-Identifier: MIT
// Throughput and latency of the four tails, scalar and over arrays, against
// what a user writes by hand, u = (log(x) - mu) / sigma, then
// 0.5 * erfc(-u * sqrt(1/2)), and against the peers that are installed:
// libRmath's plnorm, Boost.Math's lognormal cdf, with its default policy
// (double promoted to long double) and with promote_double<false>, and a
// four-lane AVX2 loop of SLEEF's vector log and erfc.
//
// Two input mixes, both from a fixed seed, x = exp(mu + sigma z) with
// mu = 0.5, sigma = 1.25:
//   typical     z ~ N(0, 1)
//   tail-heavy  z ~ U[-38, 38]
// The normal tails get u = z itself. Each mix holds 2^16 distinct values,
// passed over once per benchmark iteration: too many for a branch predictor
// to learn (with a few thousand values repeated, the baseline's erfc
// measured a quarter faster than on fresh data). Their order is drawn afresh
// in every run of the program from VEK_BENCH_ROUND (bench/report.py sets it
// to the round's number).
//
// The rows run in registration order, each beside the hand-written erfc it
// is compared with. bench/report.py runs the whole set once per round and takes
// every ratio within its round; one run of this program is one round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "vek/cdf.h"

#ifdef VEK_BENCH_HAVE_RMATH
#define MATHLIB_STANDALONE
#include <Rmath.h>
#endif
#ifdef VEK_BENCH_HAVE_BOOST
#include <boost/math/distributions/lognormal.hpp>
#endif
#ifdef VEK_BENCH_HAVE_SLEEF
#include <immintrin.h>
// sleef.h declares its AVX2 functions only where the whole program targets
// AVX; this program targets baseline x86-64 and calls them from AVX2 code.
#define VEK_BENCH_AVX2 __attribute__((target("avx2,fma")))
extern "C" VEK_BENCH_AVX2 __m256d Sleef_logd4_u10avx2(__m256d);
extern "C" VEK_BENCH_AVX2 __m256d Sleef_erfcd4_u15avx2(__m256d);
#endif

namespace {

constexpr size_t kN = size_t{1} << 16;
constexpr int kTypical = 0, kTailHeavy = 1;

struct Mix {
  std::vector<double> x, z;
};

Mix make_mix(int kind) {
  Mix m;
  std::mt19937_64 rng(12345 + kind);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> wide(-38.0, 38.0);
  for (size_t i = 0; i < kN; ++i) {
    const double z = kind == kTypical ? normal(rng) : wide(rng);
    m.z.push_back(z);
    m.x.push_back(std::exp(0.5 + 1.25 * z));
  }
  const char* round = std::getenv("VEK_BENCH_ROUND");
  std::mt19937_64 order(1000003u * static_cast<unsigned>(round ? std::atoi(round) : 0) + kind);
  std::shuffle(m.z.begin(), m.z.end(), order);
  std::shuffle(m.x.begin(), m.x.end(), order);
  return m;
}

const Mix& mix(int kind) {
  static const Mix mixes[2] = {make_mix(kTypical), make_mix(kTailHeavy)};
  return mixes[kind];
}

// The parameters come from memory the compiler cannot see through, as they
// would in a real caller.
volatile double g_mu = 0.5, g_sigma = 1.25;

// What a user writes: erfc of u times sqrt(1/2).
constexpr double kSqrtHalf = 0.70710678118654752440;
double erfc_by_hand_P(double x, double mu, double sigma) {
  const double u = (std::log(x) - mu) / sigma;
  return 0.5 * std::erfc(-u * kSqrtHalf);
}
double erfc_by_hand_Q(double x, double mu, double sigma) {
  const double u = (std::log(x) - mu) / sigma;
  return 0.5 * std::erfc(u * kSqrtHalf);
}
// The floor: what every lognormal tail computes before its normal tail. It
// runs first and last in a round, as a probe of the core's state.
double log_only(double x, double mu, double sigma) { return (std::log(x) - mu) / sigma; }
double log_only_again(double x, double mu, double sigma) { return (std::log(x) - mu) / sigma; }
double normal_erfc_by_hand_P(double u) { return 0.5 * std::erfc(-u * kSqrtHalf); }

#ifdef VEK_BENCH_HAVE_RMATH
double rmath_P(double x, double mu, double sigma) { return plnorm(x, mu, sigma, 1, 0); }
double rmath_Q(double x, double mu, double sigma) { return plnorm(x, mu, sigma, 0, 0); }
#endif
#ifdef VEK_BENCH_HAVE_BOOST
namespace bm = boost::math;
using NoPromote = bm::policies::policy<bm::policies::promote_double<false>>;
template <class Policy>
double boost_P(double x, double mu, double sigma) {
  return bm::cdf(bm::lognormal_distribution<double, Policy>(mu, sigma), x);
}
template <class Policy>
double boost_Q(double x, double mu, double sigma) {
  return bm::cdf(bm::complement(bm::lognormal_distribution<double, Policy>(mu, sigma), x));
}
#endif

#ifdef VEK_BENCH_HAVE_SLEEF
// SLEEF's four-lane AVX2 functions in the user's formula: its log (1 ulp),
// the subtraction and division, then 0.5 erfc (1.5 ulp). n a multiple of 4.
template <bool Upper>
VEK_BENCH_AVX2 void sleef_lognormal(const double* x, size_t n, double mu, double sigma,
                                    double* out) {
  const __m256d vmu = _mm256_set1_pd(mu), vsigma = _mm256_set1_pd(sigma);
  const __m256d k = _mm256_set1_pd(Upper ? kSqrtHalf : -kSqrtHalf), half = _mm256_set1_pd(0.5);
  for (size_t i = 0; i < n; i += 4) {
    const __m256d u =
        _mm256_div_pd(_mm256_sub_pd(Sleef_logd4_u10avx2(_mm256_loadu_pd(x + i)), vmu), vsigma);
    _mm256_storeu_pd(out + i, _mm256_mul_pd(half, Sleef_erfcd4_u15avx2(_mm256_mul_pd(u, k))));
  }
}
VEK_BENCH_AVX2 void sleef_normal_P(const double* u, size_t n, double* out) {
  const __m256d k = _mm256_set1_pd(-kSqrtHalf), half = _mm256_set1_pd(0.5);
  for (size_t i = 0; i < n; i += 4)
    _mm256_storeu_pd(
        out + i,
        _mm256_mul_pd(half, Sleef_erfcd4_u15avx2(_mm256_mul_pd(_mm256_loadu_pd(u + i), k))));
}
void sleef_lognormal_P(size_t n, const double* x, double mu, double sigma, double* out) {
  sleef_lognormal<false>(x, n, mu, sigma, out);
}
void sleef_lognormal_Q(size_t n, const double* x, double mu, double sigma, double* out) {
  sleef_lognormal<true>(x, n, mu, sigma, out);
}
void sleef_ugaussian_P(size_t n, const double* u, double* out) { sleef_normal_P(u, n, out); }
#endif

// Over the whole array in one call, into an array of results.
template <void (*F)(size_t, const double*, double, double, double*)>
void BM_lognormal_array(benchmark::State& state) {
  const Mix& m = mix(static_cast<int>(state.range(0)));
  const double mu = g_mu, sigma = g_sigma;
  std::vector<double> out(kN);
  for (auto _ : state) {
    F(kN, m.x.data(), mu, sigma, out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

template <void (*F)(size_t, const double*, double*)>
void BM_normal_array(benchmark::State& state) {
  const Mix& m = mix(static_cast<int>(state.range(0)));
  std::vector<double> out(kN);
  for (auto _ : state) {
    F(kN, m.z.data(), out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

template <double (*F)(double, double, double)>
void BM_lognormal(benchmark::State& state) {
  const Mix& m = mix(static_cast<int>(state.range(0)));
  const double mu = g_mu, sigma = g_sigma;
  for (auto _ : state) {
    for (double x : m.x) benchmark::DoNotOptimize(F(x, mu, sigma));
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

template <double (*F)(double)>
void BM_normal(benchmark::State& state) {
  const Mix& m = mix(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (double u : m.z) benchmark::DoNotOptimize(F(u));
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

// Latency: each call's input depends on the previous result (the result
// scaled far below the input's last bit, so the inputs stay the same).
template <double (*F)(double, double, double)>
void BM_lognormal_latency(benchmark::State& state) {
  const Mix& m = mix(static_cast<int>(state.range(0)));
  const double mu = g_mu, sigma = g_sigma;
  double r = 0.0;
  for (auto _ : state) {
    for (double x : m.x) r = F(x + x * (r * 0x1p-80), mu, sigma);
  }
  benchmark::DoNotOptimize(r);
  state.SetItemsProcessed(state.iterations() * kN);
}

#define VEK_MIXES ->Arg(kTypical)->Arg(kTailHeavy)->ArgName("tail_heavy")

BENCHMARK_TEMPLATE(BM_lognormal, log_only) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_lognormal, vek_cdf_lognormal_P) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_lognormal, erfc_by_hand_P) VEK_MIXES;
#ifdef VEK_BENCH_HAVE_RMATH
BENCHMARK_TEMPLATE(BM_lognormal, rmath_P) VEK_MIXES;
#endif
#ifdef VEK_BENCH_HAVE_BOOST
BENCHMARK_TEMPLATE(BM_lognormal, boost_P<bm::policies::policy<>>) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_lognormal, boost_P<NoPromote>) VEK_MIXES;
#endif
BENCHMARK_TEMPLATE(BM_lognormal_array, vek_cdf_lognormal_P_array) VEK_MIXES;
#ifdef VEK_BENCH_HAVE_SLEEF
BENCHMARK_TEMPLATE(BM_lognormal_array, sleef_lognormal_P) VEK_MIXES;
#endif
BENCHMARK_TEMPLATE(BM_lognormal, vek_cdf_lognormal_Q) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_lognormal, erfc_by_hand_Q) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_lognormal_array, vek_cdf_lognormal_Q_array) VEK_MIXES;
#ifdef VEK_BENCH_HAVE_SLEEF
BENCHMARK_TEMPLATE(BM_lognormal_array, sleef_lognormal_Q) VEK_MIXES;
#endif
#ifdef VEK_BENCH_HAVE_RMATH
BENCHMARK_TEMPLATE(BM_lognormal, rmath_Q) VEK_MIXES;
#endif
#ifdef VEK_BENCH_HAVE_BOOST
BENCHMARK_TEMPLATE(BM_lognormal, boost_Q<bm::policies::policy<>>) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_lognormal, boost_Q<NoPromote>) VEK_MIXES;
#endif
BENCHMARK_TEMPLATE(BM_normal, vek_cdf_ugaussian_P) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_normal, vek_cdf_ugaussian_Q) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_normal, normal_erfc_by_hand_P) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_normal_array, vek_cdf_ugaussian_P_array) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_normal_array, vek_cdf_ugaussian_Q_array) VEK_MIXES;
#ifdef VEK_BENCH_HAVE_SLEEF
BENCHMARK_TEMPLATE(BM_normal_array, sleef_ugaussian_P) VEK_MIXES;
#endif
BENCHMARK_TEMPLATE(BM_lognormal_latency, vek_cdf_lognormal_P) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_lognormal_latency, erfc_by_hand_P) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_lognormal, log_only_again) VEK_MIXES;
// Throughput with every thread running the whole loop; the functions share
// nothing. report.py runs these rows on two cores.
BENCHMARK_TEMPLATE(BM_lognormal, vek_cdf_lognormal_P)
    ->Arg(kTypical)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
