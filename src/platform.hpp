// SPDX-License-Identifier: MIT
// Compiler spellings that the kernel needs, kept apart from the mathematics:
// forced inlining, branch hints, a fused multiply-add that is never emulated
// by the caller's arithmetic, whether the compiler targets FMA hardware, and
// the floating-point model the kernel assumes (every operation rounded to
// double as written).
#pragma once

#include <cfloat>
#include <cmath>

// The error-free transformations (exact products and sums) need each
// operation rounded to double: no wider intermediates (x87), no contraction.
// The build adds -msse2 -mfpmath=sse on 32-bit x86; this is the last guard.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "vek needs FLT_EVAL_METHOD == 0: on 32-bit x86 compile with -msse2 -mfpmath=sse"
#endif

#if defined(_MSC_VER) && !defined(__clang__)
// MSVC: no contraction of a * b + c into an FMA (its default under /fp:fast
// and, for some targets, /fp:contract), no GNU attributes or builtins.
#pragma fp_contract(off)
#define VEK_INLINE __forceinline
#define VEK_INLINE_LAMBDA
#define VEK_LIKELY(c) (c)
#define VEK_UNLIKELY(c) (c)
#define VEK_FMA(a, b, c) std::fma(a, b, c)
#else
#define VEK_INLINE inline __attribute__((always_inline))
// For a lambda, after its parameter list: its body is then compiled into the
// caller, with the caller's target (a lambda's own function would take the
// default target, and with it, for example, a library call for each fma).
#define VEK_INLINE_LAMBDA __attribute__((always_inline))
#define VEK_LIKELY(c) __builtin_expect(!!(c), 1)
#define VEK_UNLIKELY(c) __builtin_expect(!!(c), 0)
#define VEK_FMA(a, b, c) __builtin_fma(a, b, c)
#endif

// Defined where every CPU the compiler targets has a fused multiply-add, so
// that VEK_FMA is one instruction and nothing is chosen at run time: x86 with
// -mfma or -march=x86-64-v3 and up (__FMA__; MSVC: /arch:AVX2), and the
// architectures whose baseline has one, recognised by the architecture
// itself: compilers do not announce FMA the same way everywhere (clang
// defines none of __FP_FAST_FMA, __FMA__ and __ARM_FEATURE_FMA for riscv64,
// powerpc64 or s390x, where g++ defines __FP_FAST_FMA).
//   aarch64 (Apple silicon included)   fmadd: part of the base instruction set
//   powerpc64, hardware floating point fmadd: in every POWER FPU
//   s390x, hardware floating point     madbr: in z/Architecture
//   riscv with the D extension         fmadd.d: part of D (__riscv_flen 64)
// __FP_FAST_FMA and __ARM_FEATURE_FMA cover the others that announce it
// (32-bit ARM with VFPv4, for one).
#if defined(__FMA__) || defined(__FP_FAST_FMA) || defined(__ARM_FEATURE_FMA) ||   \
    defined(__aarch64__) || defined(_M_ARM64) ||                                  \
    (defined(__powerpc64__) && !defined(_SOFT_FLOAT) && !defined(__NO_FPRS__)) || \
    (defined(__s390x__) && !defined(__SOFT_FLOAT__) && !defined(_SOFT_FLOAT)) ||  \
    (defined(__riscv) && defined(__riscv_flen) && __riscv_flen >= 64) ||          \
    (defined(_MSC_VER) && defined(__AVX2__))
#define VEK_FMA_BASELINE 1
#endif

// clang's -fsanitize=function checks the type of every indirect call's
// target through C++ type information, which needs the C++ runtime and
// UBSan's C++ part in every program that links the library, C programs
// included. The dispatch pointer only ever holds kernels of its own type.
#if defined(__clang__)
#define VEK_NO_SANITIZE_FUNCTION __attribute__((no_sanitize("function")))
#else
#define VEK_NO_SANITIZE_FUNCTION
#endif

// A function kept out of line and out of its callers' hot code: for the
// paths that round-to-nearest never takes.
#if defined(_MSC_VER) && !defined(__clang__)
#define VEK_COLD __declspec(noinline)
#else
#define VEK_COLD __attribute__((noinline, cold))
#endif

// Whether the current rounding mode is round-to-nearest, read from the
// control register that the double arithmetic follows (SSE's MXCSR on x86,
// FPCR on AArch64, fegetround elsewhere). Reading it raises no flag and
// needs no arithmetic, so it may stand before inputs (NaN, infinities) whose
// results must raise nothing.
#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2_MATH__))
#include <xmmintrin.h>
VEK_INLINE bool vek_rounds_to_nearest() {
  return (_mm_getcsr() & _MM_ROUND_MASK) == _MM_ROUND_NEAREST;
}
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#include <cstdint>
VEK_INLINE bool vek_rounds_to_nearest() {
  uint64_t fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  return ((fpcr >> 22) & 3) == 0;  // RMode, bits 23:22; 0 is to nearest
}
#else
#include <cfenv>
inline bool vek_rounds_to_nearest() { return std::fegetround() == FE_TONEAREST; }
#endif

// Hides the value of v from the optimiser: it must then compute with v at
// run time what it would otherwise fold under its round-to-nearest
// assumption. Elsewhere than x86 and aarch64 the value passes through a
// volatile object: a volatile read of a non-volatile local (through a cast
// pointer) is not enough, since GCC 12 for ppc64le, s390x and riscv64 then
// folds the rounding-mode test below to false.
#if !defined(_MSC_VER) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2_MATH__)))
#define VEK_OPAQUE(v) __asm__("" : "+x"(v))
#elif !defined(_MSC_VER) && defined(__aarch64__)
#define VEK_OPAQUE(v) __asm__("" : "+w"(v))
#else
#define VEK_OPAQUE(v)                \
  do {                               \
    volatile double vek_opaque_ = v; \
    v = vek_opaque_;                 \
  } while (0)
#endif

// Whether the current rounding mode is a directed one, by arithmetic:
// 1 + 2^-60 rounds to 1 + 2^-52 upward only, 1 - 2^-60 to 1 - 2^-53
// downward and toward zero only, so the first exceeds the second in exactly
// the directed modes. Two additions and a compare, independent of any
// input: much cheaper than reading the control register (on some x86 cores
// STMXCSR takes 15 cycles or more). It raises inexact, so it belongs on
// paths whose results raise inexact anyway.
VEK_INLINE bool vek_rounding_is_directed() {
  double one = 1.0;
  VEK_OPAQUE(one);
  return one + 0x1p-60 > one - 0x1p-60;
}
