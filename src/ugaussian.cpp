// SPDX-License-Identifier: MIT
// Standard normal tails: P(u) = Pr(Z <= u) and Q(u) = Pr(Z > u), as entry
// points over the kernel in ugaussian_kernel.hpp (method, regions and error
// there). Q(u) = upper(u) and P(u) = upper(-u), so P(u) == Q(-u) bit for bit.
//
// Dispatch: the kernel is instantiated twice, with hardware FMA and with
// Dekker's exact product; on x86-64 an ifunc resolver picks the FMA version
// when the CPU and OS support it. Both versions are tested.

#include "ugaussian_kernel.hpp"
#include "vek/cdf.h"

// Run-time dispatch needs ifunc: x86 ELF with glibc. Elsewhere, and where the
// compiler may use FMA anyway (-march=x86-64-v3 and up), there is one kernel.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__ELF__) && defined(__GLIBC__) && \
    (defined(__GNUC__) || defined(__clang__)) && !defined(__FMA__) && !defined(VEK_NO_IFUNC)
#define VEK_IFUNC_DISPATCH 1
#include <cpuid.h>
#endif

// ifunc resolvers run while the dynamic loader relocates, before any
// sanitizer runtime is up: they and what they call must not be instrumented.
#if defined(__has_attribute)
#if __has_attribute(disable_sanitizer_instrumentation)
#define VEK_UNINSTRUMENTED __attribute__((disable_sanitizer_instrumentation))
#endif
#endif
#ifndef VEK_UNINSTRUMENTED
#define VEK_UNINSTRUMENTED __attribute__((no_sanitize_address, no_sanitize_undefined))
#endif

// Internal entry points, one per arithmetic; hidden from the shared library's
// dynamic symbol table, visible to the tests through the static library.
extern "C" {

double vek_detail_ugaussian_Q_generic(double u) {
#if defined(__FMA__)
  return vek_detail::upper<vek_detail::WithFma>(u);
#else
  return vek_detail::upper<vek_detail::WithoutFma>(u);
#endif
}

#if defined(VEK_IFUNC_DISPATCH)
__attribute__((target("fma"))) double vek_detail_ugaussian_Q_fma(double u) {
  return vek_detail::upper<vek_detail::WithFma>(u);
}
__attribute__((target("fma"))) double vek_detail_ugaussian_P_fma(double u) {
  return vek_detail::upper<vek_detail::WithFma>(-u);
}
#else
double vek_detail_ugaussian_Q_fma(double u) { return vek_detail_ugaussian_Q_generic(u); }
double vek_detail_ugaussian_P_fma(double u) { return vek_detail_ugaussian_Q_generic(-u); }
#endif

double vek_detail_ugaussian_P_generic(double u) { return vek_detail_ugaussian_Q_generic(-u); }

// Whether this CPU can run the FMA entry points of a dispatching build (0
// where there is no dispatch: those entry points then are the one kernel).
VEK_UNINSTRUMENTED int vek_detail_cpu_has_fma(void) {
#if defined(VEK_IFUNC_DISPATCH)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  const unsigned need = bit_FMA | bit_AVX | bit_OSXSAVE;
  if ((c & need) != need) return 0;
  unsigned xcr0_lo, xcr0_hi;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  return (xcr0_lo & 6u) == 6u;  // the OS saves the XMM and YMM state
#else
  return 0;
#endif
}

#if defined(VEK_IFUNC_DISPATCH)
typedef double (*vek_tail_fn)(double);
VEK_UNINSTRUMENTED __attribute__((visibility("hidden"))) vek_tail_fn vek_resolve_ugaussian_P(void) {
  return vek_detail_cpu_has_fma() ? vek_detail_ugaussian_P_fma : vek_detail_ugaussian_P_generic;
}
VEK_UNINSTRUMENTED __attribute__((visibility("hidden"))) vek_tail_fn vek_resolve_ugaussian_Q(void) {
  return vek_detail_cpu_has_fma() ? vek_detail_ugaussian_Q_fma : vek_detail_ugaussian_Q_generic;
}
double vek_cdf_ugaussian_P(double u) __attribute__((ifunc("vek_resolve_ugaussian_P")));
double vek_cdf_ugaussian_Q(double u) __attribute__((ifunc("vek_resolve_ugaussian_Q")));
#else
double vek_cdf_ugaussian_P(double u) { return vek_detail_ugaussian_P_generic(u); }
double vek_cdf_ugaussian_Q(double u) { return vek_detail_ugaussian_Q_generic(u); }
#endif

}  // extern "C"
