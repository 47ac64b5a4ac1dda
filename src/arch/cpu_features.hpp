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

extern "C" {
// 1 where the CPU has FMA and AVX and the OS saves the YMM state, so that
// functions compiled with VEK_TARGET_FMA can run; 0 on other CPUs and in
// builds without the x86 run-time choice.
int vek_detail_cpu_has_fma(void);
}
