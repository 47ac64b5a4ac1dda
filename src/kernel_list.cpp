// SPDX-License-Identifier: MIT
// The kernels of this build (kernel_list.hpp): the normal-tail kernel of
// ugaussian_kernel.hpp, the log-tail kernel of ugaussian_log_kernel.hpp, the
// quantile of ugaussian_inv_kernel.hpp and the density of
// ugaussian_pdf_kernel.hpp instantiated once per arithmetic, and the list that
// names them. Q(u) = upper(u) and P(u) = upper(-u), so P(u) == Q(-u) bit for
// bit in every kernel; likewise logQ(u) = log_upper(u) and logP(u) =
// log_upper(-u), and Qinv(p) = -Pinv(p): for every u and p but NaN. The
// negated calls set kNegated, read only in the kernels' NaN exits, so that a
// NaN comes back as u + u gives it.
#include "kernel_list.hpp"

#include "scalar_blocks.hpp"
#include "tail_blocks.hpp"
#include "ugaussian_inv_kernel.hpp"
#include "ugaussian_kernel.hpp"
#include "ugaussian_log_kernel.hpp"
#include "ugaussian_pdf_kernel.hpp"

namespace {
int always(void) { return 1; }
}  // namespace

// The block functions of the scalar families for arithmetic A, named
// vek_detail_ugaussian_<family>_block_<arith> (target: the attribute that
// arithmetic needs).
#define VEK_SCALAR_BLOCK_DEFS(arith, A, target)                                             \
  target void vek_detail_ugaussian_logQ_block_##arith(const double* u, size_t m, char* out, \
                                                      ptrdiff_t sout) {                     \
    vek_detail::plain_block<vek_detail::LogUpper<A>>(u, m, out, sout);                      \
  }                                                                                         \
  target void vek_detail_ugaussian_Pinv_block_##arith(const double* p, size_t m, char* out, \
                                                      ptrdiff_t sout) {                     \
    vek_detail::plain_block<vek_detail::LowerInverseRegions<A>>(p, m, out, sout);           \
  }                                                                                         \
  target void vek_detail_ugaussian_Qinv_block_##arith(const double* p, size_t m, char* out, \
                                                      ptrdiff_t sout) {                     \
    vek_detail::plain_block<vek_detail::NegatedInverseRegions<A>>(p, m, out, sout);         \
  }                                                                                         \
  target void vek_detail_ugaussian_pdf_block_##arith(const double* u, size_t m, char* out,  \
                                                     ptrdiff_t sout) {                      \
    vek_detail::plain_block<vek_detail::Density<A>>(u, m, out, sout);                       \
  }

extern "C" {

#if !defined(VEK_FMA_BASELINE)
double vek_detail_ugaussian_Q_portable(double u) {
  return vek_detail::upper<vek_detail::WithoutFma>(u);
}
double vek_detail_ugaussian_P_portable(double u) {
  return vek_detail::upper<vek_detail::WithoutFma, vek_detail::AccuratePhase, true>(-u);
}
double vek_detail_ugaussian_logQ_portable(double u) {
  return vek_detail::log_upper<vek_detail::WithoutFma>(u);
}
double vek_detail_ugaussian_logP_portable(double u) {
  return vek_detail::log_upper<vek_detail::WithoutFma, vek_detail::LogAccuratePhase, true>(-u);
}
double vek_detail_ugaussian_Pinv_portable(double p) {
  return vek_detail::lower_inverse<vek_detail::WithoutFma>(p);
}
double vek_detail_ugaussian_Qinv_portable(double p) {
  return -vek_detail::lower_inverse<vek_detail::WithoutFma, vek_detail::InverseAccuratePhase, true>(
      p);
}
double vek_detail_ugaussian_pdf_portable(double u) {
  return vek_detail::density<vek_detail::WithoutFma>(u);
}
void vek_detail_ugaussian_Q_block_portable(const double* u, size_t m, char* out, ptrdiff_t sout) {
  vek_detail::upper_block<vek_detail::ScalarTails<vek_detail::WithoutFma>>(u, m, out, sout);
}
VEK_SCALAR_BLOCK_DEFS(portable, vek_detail::WithoutFma, )
#endif

#if defined(VEK_FMA_BASELINE) || defined(VEK_X86_FMA_DISPATCH)
VEK_TARGET_FMA double vek_detail_ugaussian_Q_fma(double u) {
  return vek_detail::upper<vek_detail::WithFma>(u);
}
VEK_TARGET_FMA double vek_detail_ugaussian_P_fma(double u) {
  return vek_detail::upper<vek_detail::WithFma, vek_detail::AccuratePhase, true>(-u);
}
VEK_TARGET_FMA double vek_detail_ugaussian_logQ_fma(double u) {
  return vek_detail::log_upper<vek_detail::WithFma>(u);
}
VEK_TARGET_FMA double vek_detail_ugaussian_logP_fma(double u) {
  return vek_detail::log_upper<vek_detail::WithFma, vek_detail::LogAccuratePhase, true>(-u);
}
VEK_TARGET_FMA double vek_detail_ugaussian_Pinv_fma(double p) {
  return vek_detail::lower_inverse<vek_detail::WithFma>(p);
}
VEK_TARGET_FMA double vek_detail_ugaussian_Qinv_fma(double p) {
  return -vek_detail::lower_inverse<vek_detail::WithFma, vek_detail::InverseAccuratePhase, true>(p);
}
VEK_TARGET_FMA double vek_detail_ugaussian_pdf_fma(double u) {
  return vek_detail::density<vek_detail::WithFma>(u);
}
VEK_TARGET_FMA void vek_detail_ugaussian_Q_block_fma(const double* u, size_t m, char* out,
                                                     ptrdiff_t sout) {
  vek_detail::upper_block<vek_detail::ScalarTails<vek_detail::WithFma>>(u, m, out, sout);
}
VEK_SCALAR_BLOCK_DEFS(fma, vek_detail::WithFma, VEK_TARGET_FMA)
#endif

}  // extern "C"

namespace {

// A kernel's entries for the scalar families' blocks, in member order.
#define VEK_SCALAR_BLOCKS_OF(arith)                                                 \
  vek_detail_ugaussian_logQ_block_##arith, vek_detail_ugaussian_Pinv_block_##arith, \
      vek_detail_ugaussian_Qinv_block_##arith, vek_detail_ugaussian_pdf_block_##arith

constexpr vek_detail_kernel kKernels[] = {
#if !defined(VEK_FMA_BASELINE)
    {"portable", always, vek_detail_ugaussian_P_portable, vek_detail_ugaussian_Q_portable,
     vek_detail_ugaussian_logP_portable, vek_detail_ugaussian_logQ_portable,
     vek_detail_ugaussian_Pinv_portable, vek_detail_ugaussian_Qinv_portable,
     vek_detail_ugaussian_pdf_portable, vek_detail_ugaussian_Q_block_portable,
     VEK_SCALAR_BLOCKS_OF(portable)},
#endif
#if defined(VEK_FMA_BASELINE)
    {"fma", always, vek_detail_ugaussian_P_fma, vek_detail_ugaussian_Q_fma,
     vek_detail_ugaussian_logP_fma, vek_detail_ugaussian_logQ_fma, vek_detail_ugaussian_Pinv_fma,
     vek_detail_ugaussian_Qinv_fma, vek_detail_ugaussian_pdf_fma, vek_detail_ugaussian_Q_block_fma,
     VEK_SCALAR_BLOCKS_OF(fma)},
#elif defined(VEK_X86_FMA_DISPATCH)
    {"fma", vek_detail_cpu_has_fma, vek_detail_ugaussian_P_fma, vek_detail_ugaussian_Q_fma,
     vek_detail_ugaussian_logP_fma, vek_detail_ugaussian_logQ_fma, vek_detail_ugaussian_Pinv_fma,
     vek_detail_ugaussian_Qinv_fma, vek_detail_ugaussian_pdf_fma, vek_detail_ugaussian_Q_block_fma,
     VEK_SCALAR_BLOCKS_OF(fma)},
#endif
#if defined(VEK_HAVE_NEON_KERNEL)
    // The scalar entries are the fma kernel's: NEON adds vector code only.
    {"neon", always, vek_detail_ugaussian_P_fma, vek_detail_ugaussian_Q_fma,
     vek_detail_ugaussian_logP_fma, vek_detail_ugaussian_logQ_fma, vek_detail_ugaussian_Pinv_fma,
     vek_detail_ugaussian_Qinv_fma, vek_detail_ugaussian_pdf_fma, vek_detail_ugaussian_Q_block_neon,
     VEK_SCALAR_BLOCKS_OF(fma)},
#endif
#if defined(VEK_HAVE_AVX2_KERNEL)
    // The scalar entries are the fma kernel's: AVX2 adds vector code only
    // (the tails' block, logQ's: arch/avx2_log_tails.cpp, and the
    // quantiles': arch/avx2_tails.cpp).
    {"avx2", vek_detail_cpu_has_avx2, vek_detail_ugaussian_P_fma, vek_detail_ugaussian_Q_fma,
     vek_detail_ugaussian_logP_fma, vek_detail_ugaussian_logQ_fma, vek_detail_ugaussian_Pinv_fma,
     vek_detail_ugaussian_Qinv_fma, vek_detail_ugaussian_pdf_fma, vek_detail_ugaussian_Q_block_avx2,
     vek_detail_ugaussian_logQ_block_avx2, vek_detail_ugaussian_Pinv_block_avx2,
     vek_detail_ugaussian_Qinv_block_avx2, vek_detail_ugaussian_pdf_block_fma},
#endif
#if defined(VEK_HAVE_AVX512_KERNEL)
    // Likewise, with its own Q, Pinv and Qinv blocks and the avx2 kernel's
    // logQ block (every CPU with AVX-512 here has AVX2).
    {"avx512", vek_detail_cpu_has_avx512, vek_detail_ugaussian_P_fma, vek_detail_ugaussian_Q_fma,
     vek_detail_ugaussian_logP_fma, vek_detail_ugaussian_logQ_fma, vek_detail_ugaussian_Pinv_fma,
     vek_detail_ugaussian_Qinv_fma, vek_detail_ugaussian_pdf_fma,
     vek_detail_ugaussian_Q_block_avx512, vek_detail_ugaussian_logQ_block_avx2,
     vek_detail_ugaussian_Pinv_block_avx512, vek_detail_ugaussian_Qinv_block_avx512,
     vek_detail_ugaussian_pdf_block_fma},
#endif
};
constexpr int kCount = sizeof kKernels / sizeof kKernels[0];

}  // namespace

extern "C" {

int vek_detail_kernel_count(void) { return kCount; }

const vek_detail_kernel* vek_detail_kernel_at(int i) {
  return i >= 0 && i < kCount ? &kKernels[i] : nullptr;
}

// Calls each kernel's probe through its pointer: not instrumented by clang's
// -fsanitize=function, whose check needs the C++ runtime (platform.hpp).
VEK_NO_SANITIZE_FUNCTION const vek_detail_kernel* vek_detail_kernel_best(void) {
  for (int i = kCount - 1; i > 0; --i)
    if (kKernels[i].available()) return &kKernels[i];
  return &kKernels[0];
}

}  // extern "C"
