// SPDX-License-Identifier: MIT
// The platform side of the kernel list (src/kernel_list.cpp): which kernels
// this build compiles, how a function is compiled for instructions beyond
// the target's baseline, and what the CPU running the code supports.
//
// Kernels compiled, decided when the library is compiled:
//  - VEK_FMA_BASELINE (platform.hpp): every CPU of the target has a fused
//    multiply-add, so the one kernel is the FMA kernel.
//  - VEK_X86_FMA_DISPATCH (defined by the build where a configure check shows
//    that the compiler takes target("fma") and cpuid): the portable kernel,
//    and the FMA kernel compiled with VEK_TARGET_FMA, chosen at run time by
//    vek_detail_cpu_has_fma().
//  - otherwise: the portable kernel only.
// A new architecture with a run-time choice adds its probe here and its
// kernels to the list; the kernels themselves stay free of platform code.
#pragma once

#include "../platform.hpp"

#if defined(VEK_FMA_BASELINE)
#undef VEK_X86_FMA_DISPATCH
#endif

#if defined(VEK_X86_FMA_DISPATCH)
#if defined(_MSC_VER) && !defined(__clang__)
#error "VEK_X86_FMA_DISPATCH needs GCC or clang (target attributes)"
#endif
// Compiles one function for x86 with FMA (and the AVX encoding it implies).
#define VEK_TARGET_FMA __attribute__((target("fma")))
#else
#define VEK_TARGET_FMA
#endif

// The AVX2 array kernel (arch/avx2_tails.cpp): in x86 builds with the
// run-time choice, compiled with VEK_TARGET_AVX2 and chosen where
// vek_detail_cpu_has_avx2() says so; in builds whose target has AVX2 and FMA
// (-march=x86-64-v3 and up), always. It takes GCC's or clang's vector
// operators.
#if (defined(__GNUC__) || defined(__clang__)) && \
    (defined(VEK_X86_FMA_DISPATCH) || (defined(__AVX2__) && defined(__FMA__)))
#define VEK_HAVE_AVX2_KERNEL 1
#if defined(VEK_X86_FMA_DISPATCH)
#define VEK_TARGET_AVX2 __attribute__((target("avx2,fma")))
#else
#define VEK_TARGET_AVX2
#endif
#endif

// The AVX-512 array kernel (arch/avx512_tails.cpp, eight lanes) joins the
// same way: compiled with VEK_TARGET_AVX512 in x86 builds with the run-time
// choice and chosen where vek_detail_cpu_has_avx512() says so; in builds
// whose target has AVX-512 F, DQ and VL, always. A build with
// VEK_NO_AVX512_KERNEL defined leaves it out, so that a machine with AVX-512
// runs (and times) the arrays with the AVX2 kernel, as a CPU without it does.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(VEK_NO_AVX512_KERNEL) && \
    (defined(VEK_X86_FMA_DISPATCH) ||                                              \
     (defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__) && defined(__FMA__)))
#define VEK_HAVE_AVX512_KERNEL 1
#if defined(VEK_X86_FMA_DISPATCH)
#define VEK_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma")))
#else
#define VEK_TARGET_AVX512
#endif
#endif

// The NEON array kernel (arch/neon_tails.cpp) on aarch64, whose baseline has
// NEON and FMA: always there.
#if defined(__aarch64__) && defined(__ARM_NEON) && (defined(__GNUC__) || defined(__clang__))
#define VEK_HAVE_NEON_KERNEL 1
#endif

extern "C" {
// 1 where the CPU has FMA and AVX and the OS saves the YMM state, so that
// functions compiled with VEK_TARGET_FMA can run; 0 on other CPUs and in
// builds without the x86 run-time choice.
int vek_detail_cpu_has_fma(void);
// 1 where, in addition, the CPU has AVX2 (VEK_TARGET_AVX2 code can run),
// and in builds whose target has AVX2 and FMA; 0 elsewhere.
int vek_detail_cpu_has_avx2(void);
// 1 where, in addition, the CPU has AVX-512 F, DQ and VL and the OS saves
// the ZMM state (VEK_TARGET_AVX512 code can run), and in builds whose target
// has them; 0 elsewhere.
int vek_detail_cpu_has_avx512(void);
}

#if defined(VEK_HAVE_AVX2_KERNEL) || defined(VEK_HAVE_AVX512_KERNEL)
#include <xmmintrin.h>

// Sets the underflow and inexact flags in MXCSR, the flags that the scalar
// kernel's raise_underflow (2^-1022 * 2^-1022, ugaussian_kernel.hpp) leaves:
// for the vector kernels' subnormal results, where that product's tiny
// result would take a slow microcode path on some x86 CPUs. (Setting a flag
// by ldmxcsr raises no trap where the program has unmasked underflow.)
inline void vek_detail_set_underflow_flags() {
  _mm_setcsr(_mm_getcsr() | _MM_EXCEPT_UNDERFLOW | _MM_EXCEPT_INEXACT);
}
#endif
