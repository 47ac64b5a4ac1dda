// SPDX-License-Identifier: MIT
// Run-time probes of the CPU (declared and explained in cpu_features.hpp).
#include "cpu_features.hpp"

#if defined(VEK_X86_FMA_DISPATCH)
#include <cpuid.h>
#endif

extern "C" {

// CPUID leaf 1 reports FMA, AVX and OSXSAVE in ECX; XCR0 bits 1 and 2 say
// that the OS saves the SSE and AVX (YMM) registers on a context switch.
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

// CPUID leaf 7 (subleaf 0) reports AVX2 in EBX.
int vek_detail_cpu_has_avx2(void) {
#if defined(VEK_X86_FMA_DISPATCH)
  unsigned a, b, c, d;
  if (!vek_detail_cpu_has_fma() || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
  return (b & bit_AVX2) != 0;
#elif defined(__AVX2__) && defined(__FMA__)
  return 1;
#else
  return 0;
#endif
}

// CPUID leaf 7 (subleaf 0) reports AVX512F, AVX512DQ and AVX512VL in EBX
// (bits 16, 17 and 31); XCR0 bits 5 to 7 say that the OS saves the opmask
// registers and the upper halves of the 32 ZMM registers.
int vek_detail_cpu_has_avx512(void) {
#if defined(VEK_X86_FMA_DISPATCH)
  unsigned a, b, c, d;
  if (!vek_detail_cpu_has_avx2() || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
  const unsigned need = (1u << 16) | (1u << 17) | (1u << 31);
  if ((b & need) != need) return 0;
  unsigned xcr0_lo, xcr0_hi;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  return (xcr0_lo & 0xe0u) == 0xe0u;
#elif defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__) && defined(__FMA__)
  return 1;
#else
  return 0;
#endif
}

}  // extern "C"
