// SPDX-License-Identifier: MIT
// The kernels compiled into this build, in one list: each kernel is one
// arithmetic (portable: no fused multiply-add, exact products by Dekker's
// splitting; fma: the hardware's fused multiply-add) with an entry for each
// function family. Every kernel returns the same bits, since each is
// correctly rounded; they differ in speed only. The public entry points
// (ugaussian.cpp) call the best kernel this CPU can run; the tests and tools
// take every kernel from this list by name.
#pragma once

#include <stddef.h>

#include "arch/cpu_features.hpp"

extern "C" {

struct vek_detail_kernel {
  const char* name;        // "portable", "fma", "avx2", "avx512", "neon"
  int (*available)(void);  // whether this CPU can run it
  double (*ugaussian_P)(double);
  double (*ugaussian_Q)(double);
  double (*ugaussian_logP)(double);  // log P, log Q: ugaussian_log_kernel.hpp
  double (*ugaussian_logQ)(double);
  double (*ugaussian_Pinv)(double);
  double (*ugaussian_Qinv)(double);
  double (*ugaussian_pdf)(double);
  // out[i * sout] = ugaussian_Q(u[i]) for i < m <= kBlock (tail_blocks.hpp),
  // sout in bytes; u never shares memory with out. The array entry points'
  // second pass (array_driver.hpp).
  void (*ugaussian_Q_block)(const double* u, size_t m, char* out, ptrdiff_t sout);
  // The same for logQ, Pinv, Qinv and the density, from the scalar kernel
  // of the same arithmetic (scalar_blocks.hpp): every kernel of one
  // arithmetic shares them, but for the logQ of the avx2 kernel
  // (arch/avx2_log_tails.cpp), which the avx512 kernel takes too, and the
  // avx512 kernel's Pinv and Qinv (arch/avx512_tails.cpp).
  void (*ugaussian_logQ_block)(const double* u, size_t m, char* out, ptrdiff_t sout);
  void (*ugaussian_Pinv_block)(const double* p, size_t m, char* out, ptrdiff_t sout);
  void (*ugaussian_Qinv_block)(const double* p, size_t m, char* out, ptrdiff_t sout);
  void (*ugaussian_pdf_block)(const double* u, size_t m, char* out, ptrdiff_t sout);
};

// The kernels of this build, from the slowest to the fastest.
int vek_detail_kernel_count(void);
const struct vek_detail_kernel* vek_detail_kernel_at(int i);
// The fastest kernel this CPU can run.
const struct vek_detail_kernel* vek_detail_kernel_best(void);

// The kernels' functions by name, for the entry points of a build with one
// kernel, which call it directly.
double vek_detail_ugaussian_P_portable(double u);
double vek_detail_ugaussian_Q_portable(double u);
double vek_detail_ugaussian_P_fma(double u);
double vek_detail_ugaussian_Q_fma(double u);
double vek_detail_ugaussian_logP_portable(double u);
double vek_detail_ugaussian_logQ_portable(double u);
double vek_detail_ugaussian_logP_fma(double u);
double vek_detail_ugaussian_logQ_fma(double u);
double vek_detail_ugaussian_Pinv_portable(double p);
double vek_detail_ugaussian_Qinv_portable(double p);
double vek_detail_ugaussian_pdf_portable(double u);
double vek_detail_ugaussian_Pinv_fma(double p);
double vek_detail_ugaussian_Qinv_fma(double p);
double vek_detail_ugaussian_pdf_fma(double u);
// The block functions of the scalar families, per arithmetic (portable, fma).
#define VEK_SCALAR_BLOCKS(arith)                                                     \
  void vek_detail_ugaussian_logQ_block_##arith(const double* u, size_t m, char* out, \
                                               ptrdiff_t sout);                      \
  void vek_detail_ugaussian_Pinv_block_##arith(const double* p, size_t m, char* out, \
                                               ptrdiff_t sout);                      \
  void vek_detail_ugaussian_Qinv_block_##arith(const double* p, size_t m, char* out, \
                                               ptrdiff_t sout);                      \
  void vek_detail_ugaussian_pdf_block_##arith(const double* u, size_t m, char* out, ptrdiff_t sout);
VEK_SCALAR_BLOCKS(portable)
VEK_SCALAR_BLOCKS(fma)
#undef VEK_SCALAR_BLOCKS
void vek_detail_ugaussian_Q_block_portable(const double* u, size_t m, char* out, ptrdiff_t sout);
void vek_detail_ugaussian_Q_block_fma(const double* u, size_t m, char* out, ptrdiff_t sout);
void vek_detail_ugaussian_Q_block_avx2(const double* u, size_t m, char* out, ptrdiff_t sout);
void vek_detail_ugaussian_Q_block_avx512(const double* u, size_t m, char* out, ptrdiff_t sout);
void vek_detail_ugaussian_Pinv_block_avx512(const double* p, size_t m, char* out, ptrdiff_t sout);
void vek_detail_ugaussian_Qinv_block_avx512(const double* p, size_t m, char* out, ptrdiff_t sout);
void vek_detail_ugaussian_logQ_block_avx2(const double* u, size_t m, char* out, ptrdiff_t sout);
void vek_detail_ugaussian_Pinv_block_avx2(const double* p, size_t m, char* out, ptrdiff_t sout);
void vek_detail_ugaussian_Qinv_block_avx2(const double* p, size_t m, char* out, ptrdiff_t sout);
void vek_detail_ugaussian_Q_block_neon(const double* u, size_t m, char* out, ptrdiff_t sout);
}

// Where the build has a single kernel, VEK_ONLY_KERNEL(f) names its function
// f (for example VEK_ONLY_KERNEL(ugaussian_P)); with a run-time choice it is
// not defined.
#if defined(VEK_FMA_BASELINE)
#define VEK_ONLY_KERNEL(family) vek_detail_##family##_fma
#elif !defined(VEK_X86_FMA_DISPATCH)
#define VEK_ONLY_KERNEL(family) vek_detail_##family##_portable
#endif
