// SPDX-License-Identifier: MIT
// Standard normal tails: P(u) = Pr(Z <= u) and Q(u) = Pr(Z > u), and their
// logarithms logP, logQ, the public entry points over the kernels of
// kernel_list.hpp (method, regions and error in ugaussian_kernel.hpp and
// ugaussian_log_kernel.hpp). P(u) == Q(-u) and logP(u) == logQ(-u) bit for
// bit for every u but NaN, which all return as u + u gives it.
//
// A build with one kernel calls it directly. A build with a run-time choice
// (arch/cpu_features.hpp) calls through one pointer per entry point, which
// starts at a resolver that takes the best kernel this CPU can run from the
// list, stores its function and calls it.
//
// Why a pointer and not an ifunc: an ifunc resolver runs inside the dynamic
// loader, before relocation is complete and before any sanitizer or
// profiling runtime is up, so an instrumented resolver (--coverage,
// -fprofile-generate, TSan or ASan at -O0) crashes the loader; LTO drops the
// functions an ifunc names; musl has no ifunc at all. A pointer resolved on
// first call is ordinary code under every toolchain and in static programs.
// Its cost is one load and an indirect jump, the same as the PLT slot that
// an ifunc always goes through. The price is one writable pointer per entry
// point, named g_dispatch_*; the ABI check allows exactly those.

#include "kernel_list.hpp"
#include "vek/cdf.h"

#if defined(VEK_ONLY_KERNEL)

extern "C" {
double vek_cdf_ugaussian_P(double u) VEK_NOEXCEPT { return VEK_ONLY_KERNEL(ugaussian_P)(u); }
double vek_cdf_ugaussian_Q(double u) VEK_NOEXCEPT { return VEK_ONLY_KERNEL(ugaussian_Q)(u); }
double vek_cdf_ugaussian_logP(double u) VEK_NOEXCEPT { return VEK_ONLY_KERNEL(ugaussian_logP)(u); }
double vek_cdf_ugaussian_logQ(double u) VEK_NOEXCEPT { return VEK_ONLY_KERNEL(ugaussian_logQ)(u); }
double vek_cdf_ugaussian_Pinv(double p) VEK_NOEXCEPT { return VEK_ONLY_KERNEL(ugaussian_Pinv)(p); }
double vek_cdf_ugaussian_Qinv(double p) VEK_NOEXCEPT { return VEK_ONLY_KERNEL(ugaussian_Qinv)(p); }
double vek_pdf_ugaussian(double u) VEK_NOEXCEPT { return VEK_ONLY_KERNEL(ugaussian_pdf)(u); }
}

#else

#include <atomic>

// g_dispatch_<family> starts at resolve_<family>. Threads that race on the
// first call all store the same value, and the pointer only ever names code,
// so relaxed order is enough.
#define VEK_DISPATCHED(family) VEK_DISPATCHED_AS(vek_cdf_##family, family)
#define VEK_DISPATCHED_AS(name, family)                                    \
  namespace {                                                              \
  typedef decltype(vek_detail_kernel::family) family##_fn;                 \
  double resolve_##family(double u);                                       \
  std::atomic<family##_fn> g_dispatch_##family{resolve_##family};          \
  VEK_NO_SANITIZE_FUNCTION double resolve_##family(double u) {             \
    const family##_fn f = vek_detail_kernel_best()->family;                \
    g_dispatch_##family.store(f, std::memory_order_relaxed);               \
    return f(u);                                                           \
  }                                                                        \
  }                                                                        \
  extern "C" VEK_NO_SANITIZE_FUNCTION double name(double u) VEK_NOEXCEPT { \
    return g_dispatch_##family.load(std::memory_order_relaxed)(u);         \
  }

VEK_DISPATCHED(ugaussian_P)
VEK_DISPATCHED(ugaussian_Q)
VEK_DISPATCHED(ugaussian_logP)
VEK_DISPATCHED(ugaussian_logQ)
VEK_DISPATCHED(ugaussian_Pinv)
VEK_DISPATCHED(ugaussian_Qinv)
VEK_DISPATCHED_AS(vek_pdf_ugaussian, ugaussian_pdf)

#endif
