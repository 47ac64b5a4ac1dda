// SPDX-License-Identifier: MIT
// Standard normal tails: P(u) = Pr(Z <= u) and Q(u) = Pr(Z > u), as entry
// points over the kernel in ugaussian_kernel.hpp (method, regions and error
// there). Q(u) = upper(u) and P(u) = upper(-u), so P(u) == Q(-u) bit for bit
// for every u but NaN, which both return as u + u.
//
// Kernel selection, fixed when this file is compiled:
//  - VEK_FMA_BASELINE (platform.hpp): the compiler targets FMA hardware, so
//    there is one kernel, with FMA, and no dispatch.
//  - VEK_X86_FMA_DISPATCH (defined by the build when a configure check shows
//    that the compiler takes target("fma") and cpuid): the kernel is compiled
//    with FMA and with Dekker's exact product, and each public entry point
//    calls through a pointer chosen on the first call from what the CPU and
//    OS support.
//  - otherwise: the Dekker kernel only.
//
// Why a pointer and not an ifunc: an ifunc resolver runs inside the dynamic
// loader, before relocation is complete and before any sanitizer or
// profiling runtime is up, so an instrumented resolver (--coverage,
// -fprofile-generate, TSan or ASan at -O0) crashes the loader; LTO drops the
// functions an ifunc names; musl has no ifunc at all. A pointer resolved on
// first call is ordinary code under every toolchain and in static programs.
// Its cost is one load and an indirect jump, the same as the PLT slot that
// an ifunc always goes through (the benchmark compares the two). The price
// is one writable pointer per entry point; the ABI check allows exactly
// those.

#include <atomic>

#include "ugaussian_kernel.hpp"
#include "vek/cdf.h"

#if defined(VEK_FMA_BASELINE)
#undef VEK_X86_FMA_DISPATCH
#endif

#if defined(VEK_X86_FMA_DISPATCH)
#if defined(_MSC_VER) && !defined(__clang__)
#error "VEK_X86_FMA_DISPATCH needs GCC or clang (target attributes)"
#endif
#include <cpuid.h>
#define VEK_TARGET_FMA __attribute__((target("fma")))
#endif

// Internal entry points, one per arithmetic; hidden from the shared library's
// dynamic symbol table, visible to the tests through the static library.
extern "C" {

double vek_detail_ugaussian_Q_generic(double u) {
#if defined(VEK_FMA_BASELINE)
  return vek_detail::upper<vek_detail::WithFma>(u);
#else
  return vek_detail::upper<vek_detail::WithoutFma>(u);
#endif
}

double vek_detail_ugaussian_P_generic(double u) {
#if defined(VEK_FMA_BASELINE)
  return vek_detail::upper<vek_detail::WithFma, vek_detail::AccuratePhase, true>(-u);
#else
  return vek_detail::upper<vek_detail::WithoutFma, vek_detail::AccuratePhase, true>(-u);
#endif
}

#if defined(VEK_X86_FMA_DISPATCH)
VEK_TARGET_FMA double vek_detail_ugaussian_Q_fma(double u) {
  return vek_detail::upper<vek_detail::WithFma>(u);
}
VEK_TARGET_FMA double vek_detail_ugaussian_P_fma(double u) {
  return vek_detail::upper<vek_detail::WithFma, vek_detail::AccuratePhase, true>(-u);
}
#else
double vek_detail_ugaussian_Q_fma(double u) { return vek_detail_ugaussian_Q_generic(u); }
double vek_detail_ugaussian_P_fma(double u) { return vek_detail_ugaussian_P_generic(u); }
#endif

// Whether this CPU can run the FMA entry points of a dispatching build: the
// CPU has FMA and AVX, and the OS saves the YMM state (XCR0 bits 1 and 2).
// 0 where there is no dispatch: those entry points then are the one kernel.
int vek_detail_cpu_has_fma(void) {
#if defined(VEK_X86_FMA_DISPATCH)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  const unsigned need = bit_FMA | bit_AVX | bit_OSXSAVE;
  if ((c & need) != need) return 0;
  unsigned xcr0_lo, xcr0_hi;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  return (xcr0_lo & 6u) == 6u;
#else
  return 0;
#endif
}

}  // extern "C"

#if defined(VEK_X86_FMA_DISPATCH)
namespace {

typedef double (*TailFn)(double);

// Each pointer starts at a function that picks the kernel, stores it and
// calls it. Threads that race on the first call all store the same value,
// and the pointer only ever names code, so relaxed order is enough.
double resolve_P(double u);
double resolve_Q(double u);
std::atomic<TailFn> g_ugaussian_P{resolve_P};
std::atomic<TailFn> g_ugaussian_Q{resolve_Q};

VEK_NO_SANITIZE_FUNCTION double resolve_P(double u) {
  const TailFn f =
      vek_detail_cpu_has_fma() ? vek_detail_ugaussian_P_fma : vek_detail_ugaussian_P_generic;
  g_ugaussian_P.store(f, std::memory_order_relaxed);
  return f(u);
}
VEK_NO_SANITIZE_FUNCTION double resolve_Q(double u) {
  const TailFn f =
      vek_detail_cpu_has_fma() ? vek_detail_ugaussian_Q_fma : vek_detail_ugaussian_Q_generic;
  g_ugaussian_Q.store(f, std::memory_order_relaxed);
  return f(u);
}

}  // namespace

extern "C" {
VEK_NO_SANITIZE_FUNCTION double vek_cdf_ugaussian_P(double u) VEK_NOEXCEPT {
  return g_ugaussian_P.load(std::memory_order_relaxed)(u);
}
VEK_NO_SANITIZE_FUNCTION double vek_cdf_ugaussian_Q(double u) VEK_NOEXCEPT {
  return g_ugaussian_Q.load(std::memory_order_relaxed)(u);
}
}
#else
extern "C" {
double vek_cdf_ugaussian_P(double u) VEK_NOEXCEPT { return vek_detail_ugaussian_P_generic(u); }
double vek_cdf_ugaussian_Q(double u) VEK_NOEXCEPT { return vek_detail_ugaussian_Q_generic(u); }
}
#endif
