// SPDX-License-Identifier: MIT
// Throughput and latency of the four tails against what a user writes by
// hand, u = (log(x) - mu) / sigma, then 0.5 * erfc(-u * sqrt(1/2)), and
// against the peers that are installed: libRmath's plnorm and Boost.Math's
// lognormal cdf, with its default policy (double promoted to long double)
// and with promote_double<false>.
//
// Two input mixes, both from a fixed seed, x = exp(mu + sigma z) with
// mu = 0.5, sigma = 1.25:
//   typical     z ~ N(0, 1)
//   tail-heavy  z ~ U[-38, 38]
// The normal tails get u = z itself.
//
// The rows run in registration order, each beside the hand-written erfc it
// is compared with. bench/report.py runs the whole set once per round and takes
// every ratio within its round; one run of this program is one round.
#include <benchmark/benchmark.h>

#include <cmath>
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

namespace {

constexpr size_t kN = 4096;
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
BENCHMARK_TEMPLATE(BM_lognormal, vek_cdf_lognormal_Q) VEK_MIXES;
BENCHMARK_TEMPLATE(BM_lognormal, erfc_by_hand_Q) VEK_MIXES;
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
