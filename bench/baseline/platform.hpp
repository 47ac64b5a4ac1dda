// SPDX-License-Identifier: MIT
// src/platform.hpp at commit f8f15d37e086, frozen beside the kernel of that
// commit (bench/baseline/ugaussian_kernel.hpp), which includes it. Not part
// of the library; do not edit.
// Compiler spellings that the kernel needs, kept apart from the mathematics:
// forced inlining, branch hints, a fused multiply-add that is never emulated
// by the caller's arithmetic, and the floating-point model the kernel
// assumes (every operation rounded to double as written).
#pragma once

#include <cfloat>
#include <cmath>

// The error-free transformations (exact products and sums) need each
// operation rounded to double: no wider intermediates (x87), no contraction.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "vek needs FLT_EVAL_METHOD == 0: on 32-bit x86 compile with -msse2 -mfpmath=sse"
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#pragma fp_contract(off)
#define VEK_INLINE __forceinline
#define VEK_LIKELY(c) (c)
#define VEK_FMA(a, b, c) std::fma(a, b, c)
#else
#define VEK_INLINE inline __attribute__((always_inline))
#define VEK_LIKELY(c) __builtin_expect(!!(c), 1)
#define VEK_FMA(a, b, c) __builtin_fma(a, b, c)
#endif
