// SPDX-License-Identifier: MIT
// The array entry points' loop, written once (the entry points are in
// ugaussian_array.cpp and lognormal_array.cpp). Each block of kBlock elements
// takes two passes:
//   pass one  reads every input of the block into a buffer of its own: u
//             itself or -u for the normal tails, u = (log(x) - mu) / sigma
//             (or its negation) for the lognormal ones, with the system log
//             per element, then the subtraction and the true division over
//             the block, each rounded once as in lognormal.cpp;
//   pass two  the kernel's block function over that buffer
//             (tail_blocks.hpp), writing the block's outputs.
// Since a lower tail is P(u) = Q(-u) bit for bit in every kernel for every
// u but NaN, the lower tails negate in pass one and share the upper tail's
// pass two; the negation is 0 - u, which passes a NaN on as it is, so that P
// returns a NaN as the scalar P does (as u + u gives it).
//
// Pass one reads all inputs of a block before pass two writes any output of
// it, and blocks run in increasing order, so an output may be the input
// array itself (or trail it with the same stride, as NumPy may pass).
//
// A function family with a block function of its own joins with one line
// per entry point (VEK_NORMAL_ARRAYS, VEK_LOGNORMAL_ARRAYS): the family's
// member of vek_detail_kernel, and the transform of pass one.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "kernel_list.hpp"
#include "tail_blocks.hpp"

namespace vek_detail {
namespace {

VEK_INLINE double load_at(const char* p, ptrdiff_t stride, size_t i) {
  double v;
  std::memcpy(&v, p + static_cast<ptrdiff_t>(i) * stride, sizeof v);
  return v;
}

// Pass one's last step: the upper tail's u as it is, the lower tail's negated.
struct Keep {
  static constexpr bool kIdentity = true;
  static VEK_INLINE double apply(double u) { return u; }
};
// 0 - u is -u for every u but +-0 (whose tails are both 1/2) and NaN (passed
// on with its sign, where -u would flip it).
struct Negate {
  static constexpr bool kIdentity = false;
  static VEK_INLINE double apply(double u) { return 0.0 - u; }
};

typedef void (*BlockFn)(const double* u, size_t m, char* out, ptrdiff_t sout);

// out[i] = block function of T(u[i]), byte strides.
// (Calls through the kernel's pointer: not instrumented by -fsanitize=function,
// see platform.hpp.)
template <class T>
VEK_NO_SANITIZE_FUNCTION void normal_strided(BlockFn f, size_t n, const char* u, ptrdiff_t su,
                                             char* out, ptrdiff_t sout) {
  double buf[kBlock];
  while (n > 0) {
    const size_t m = n < static_cast<size_t>(kBlock) ? n : kBlock;
    if (su == static_cast<ptrdiff_t>(sizeof(double)) && T::kIdentity) {
      std::memcpy(buf, u, m * sizeof(double));
    } else if (su == static_cast<ptrdiff_t>(sizeof(double))) {
      const double* v = reinterpret_cast<const double*>(u);
      for (size_t i = 0; i < m; ++i) buf[i] = T::apply(v[i]);
    } else {
      for (size_t i = 0; i < m; ++i) buf[i] = T::apply(load_at(u, su, i));
    }
    f(buf, m, out, sout);
    u += static_cast<ptrdiff_t>(m) * su;
    out += static_cast<ptrdiff_t>(m) * sout;
    n -= m;
  }
}

// The lognormal tails, with mu and sigma per element (strides may be 0).
template <class T>
VEK_NO_SANITIZE_FUNCTION void lognormal_strided(BlockFn f, size_t n, const char* x, ptrdiff_t sx,
                                                const char* mu, ptrdiff_t smu, const char* sigma,
                                                ptrdiff_t ssigma, char* out, ptrdiff_t sout) {
  double buf[kBlock];
  while (n > 0) {
    const size_t m = n < static_cast<size_t>(kBlock) ? n : kBlock;
    for (size_t i = 0; i < m; ++i) buf[i] = std::log(load_at(x, sx, i));
    if (smu == 0 && ssigma == 0) {
      const double mu0 = load_at(mu, 0, 0), sigma0 = load_at(sigma, 0, 0);
      for (size_t i = 0; i < m; ++i) buf[i] = (buf[i] - mu0) / sigma0;
    } else {
      for (size_t i = 0; i < m; ++i)
        buf[i] = (buf[i] - load_at(mu, smu, i)) / load_at(sigma, ssigma, i);
    }
    if (!T::kIdentity) {
      // The lower tail's negation applies to u as stored: an optimiser that
      // saw the division would be free to fold the negation into it (into
      // -(a - b) / c = a / -c ...), which keeps every number but not the
      // sign of a NaN, and the scalar function negates its u as received.
      VEK_COMPILER_BARRIER();
      for (size_t i = 0; i < m; ++i) buf[i] = T::apply(buf[i]);
    }
    f(buf, m, out, sout);
    x += static_cast<ptrdiff_t>(m) * sx;
    mu += static_cast<ptrdiff_t>(m) * smu;
    sigma += static_cast<ptrdiff_t>(m) * ssigma;
    out += static_cast<ptrdiff_t>(m) * sout;
    n -= m;
  }
}

// The kernel the array entry points use: the best this CPU can run, the
// same kernel as the scalar entry points (so that the results are theirs
// bit for bit in every rounding mode). Looked up once; threads that race on
// the first call store the same pointer.
std::atomic<const vek_detail_kernel*> g_dispatch_arrays{nullptr};

VEK_INLINE const vek_detail_kernel* array_kernel() {
  const vek_detail_kernel* k = g_dispatch_arrays.load(std::memory_order_relaxed);
  if (VEK_UNLIKELY(k == nullptr)) {
    k = vek_detail_kernel_best();
    g_dispatch_arrays.store(k, std::memory_order_relaxed);
  }
  return k;
}

}  // namespace
}  // namespace vek_detail

// vek_cdf_<name>_array and vek_cdf_<name>_strided from the kernel's block
// member and pass one's transform (Keep or Negate).
#define VEK_NORMAL_ARRAYS(name, member, transform)                                                \
  extern "C" void vek_cdf_##name##_array(size_t n, const double* u, double* out) VEK_NOEXCEPT {   \
    vek_detail::normal_strided<vek_detail::transform>(                                            \
        vek_detail::array_kernel()->member, n, reinterpret_cast<const char*>(u), sizeof(double),  \
        reinterpret_cast<char*>(out), sizeof(double));                                            \
  }                                                                                               \
  extern "C" void vek_cdf_##name##_strided(size_t n, const double* u, ptrdiff_t u_stride,         \
                                           double* out, ptrdiff_t out_stride) VEK_NOEXCEPT {      \
    vek_detail::normal_strided<vek_detail::transform>(vek_detail::array_kernel()->member, n,      \
                                                      reinterpret_cast<const char*>(u), u_stride, \
                                                      reinterpret_cast<char*>(out), out_stride);  \
  }

#define VEK_LOGNORMAL_ARRAYS(name, member, transform)                                            \
  extern "C" void vek_cdf_##name##_array(size_t n, const double* x, double mu, double sigma,     \
                                         double* out) VEK_NOEXCEPT {                             \
    vek_detail::lognormal_strided<vek_detail::transform>(                                        \
        vek_detail::array_kernel()->member, n, reinterpret_cast<const char*>(x), sizeof(double), \
        reinterpret_cast<const char*>(&mu), 0, reinterpret_cast<const char*>(&sigma), 0,         \
        reinterpret_cast<char*>(out), sizeof(double));                                           \
  }                                                                                              \
  extern "C" void vek_cdf_##name##_strided(size_t n, const double* x, ptrdiff_t x_stride,        \
                                           const double* mu, ptrdiff_t mu_stride,                \
                                           const double* sigma, ptrdiff_t sigma_stride,          \
                                           double* out, ptrdiff_t out_stride) VEK_NOEXCEPT {     \
    vek_detail::lognormal_strided<vek_detail::transform>(                                        \
        vek_detail::array_kernel()->member, n, reinterpret_cast<const char*>(x), x_stride,       \
        reinterpret_cast<const char*>(mu), mu_stride, reinterpret_cast<const char*>(sigma),      \
        sigma_stride, reinterpret_cast<char*>(out), out_stride);                                 \
  }
