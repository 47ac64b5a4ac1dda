// SPDX-License-Identifier: MIT
// Standard normal log-tails: logP(u) = log Pr(Z <= u) and logQ(u) =
// log Pr(Z > u), as entry points over the kernel in ugaussian_log_kernel.hpp
// (method, regions and error there). logQ(u) = log_upper(u) and logP(u) =
// log_upper(-u), so logP(u) == logQ(-u) bit for bit. Kernel selection as for
// the tails (ugaussian.cpp): one FMA kernel on an FMA baseline, else the
// portable kernel, and with VEK_X86_FMA_DISPATCH both, chosen on the first
// call through a pointer.

#include <atomic>

#include "ugaussian_log_kernel.hpp"
#include "vek/cdf.h"

#if defined(VEK_FMA_BASELINE)
#undef VEK_X86_FMA_DISPATCH
#endif

#if defined(VEK_X86_FMA_DISPATCH)
#define VEK_LOG_TARGET_FMA __attribute__((target("fma")))
#endif

extern "C" {

int vek_detail_cpu_has_fma(void);

double vek_detail_ugaussian_logQ_portable(double u) {
#if defined(VEK_FMA_BASELINE)
  return vek_detail::log_upper<vek_detail::WithFma>(u);
#else
  return vek_detail::log_upper<vek_detail::WithoutFma>(u);
#endif
}
double vek_detail_ugaussian_logP_portable(double u) {
  return vek_detail_ugaussian_logQ_portable(-u);
}

#if defined(VEK_X86_FMA_DISPATCH)
VEK_LOG_TARGET_FMA double vek_detail_ugaussian_logQ_fma(double u) {
  return vek_detail::log_upper<vek_detail::WithFma>(u);
}
VEK_LOG_TARGET_FMA double vek_detail_ugaussian_logP_fma(double u) {
  return vek_detail::log_upper<vek_detail::WithFma>(-u);
}
#else
double vek_detail_ugaussian_logQ_fma(double u) { return vek_detail_ugaussian_logQ_portable(u); }
double vek_detail_ugaussian_logP_fma(double u) { return vek_detail_ugaussian_logQ_portable(-u); }
#endif

}  // extern "C"

#if defined(VEK_X86_FMA_DISPATCH)
namespace {

typedef double (*LogTailFn)(double);

// As in ugaussian.cpp: each pointer starts at a resolver that stores the
// kernel the CPU can run and calls it.
double resolve_logP(double u);
double resolve_logQ(double u);
std::atomic<LogTailFn> g_ugaussian_logP{resolve_logP};
std::atomic<LogTailFn> g_ugaussian_logQ{resolve_logQ};

VEK_NO_SANITIZE_FUNCTION double resolve_logP(double u) {
  const LogTailFn f =
      vek_detail_cpu_has_fma() ? vek_detail_ugaussian_logP_fma : vek_detail_ugaussian_logP_portable;
  g_ugaussian_logP.store(f, std::memory_order_relaxed);
  return f(u);
}
VEK_NO_SANITIZE_FUNCTION double resolve_logQ(double u) {
  const LogTailFn f =
      vek_detail_cpu_has_fma() ? vek_detail_ugaussian_logQ_fma : vek_detail_ugaussian_logQ_portable;
  g_ugaussian_logQ.store(f, std::memory_order_relaxed);
  return f(u);
}

}  // namespace

extern "C" {
VEK_NO_SANITIZE_FUNCTION double vek_cdf_ugaussian_logP(double u) {
  return g_ugaussian_logP.load(std::memory_order_relaxed)(u);
}
VEK_NO_SANITIZE_FUNCTION double vek_cdf_ugaussian_logQ(double u) {
  return g_ugaussian_logQ.load(std::memory_order_relaxed)(u);
}
}
#else
extern "C" {
double vek_cdf_ugaussian_logP(double u) { return vek_detail_ugaussian_logP_portable(u); }
double vek_cdf_ugaussian_logQ(double u) { return vek_detail_ugaussian_logQ_portable(u); }
}
#endif
