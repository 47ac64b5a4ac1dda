// SPDX-License-Identifier: MIT
// The array entry points' loop, written once (the entry points are in
// ugaussian_array.cpp and lognormal_array.cpp). Each block of kBlock elements
// takes two passes:
//   pass one  reads every input of the block into a buffer of its own: u
//             itself or -u for the normal tails, u = (log(x) - mu) / sigma
//             (or its negation) for the lognormal ones: the system log,
//             the subtraction and the true division of each element, each
//             rounded once as in lognormal.cpp;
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
// per entry point (VEK_NORMAL_ARRAYS, VEK_LOGNORMAL_ARRAYS, and their general
// forms VEK_UNARY_ARRAYS, VEK_TERNARY_ARRAYS below): the family's member of
// vek_detail_kernel, and the transform of pass one or the lognormal loop.
// The log-tails share the tails' passes with the log-tail's block; the
// quantiles and densities have a pass one of their own (p as it is; the
// density's edges) and, for the lognormal ones, a third pass after the
// normal block (exp(fma(sigma, z, mu)); phi / (x sigma)).
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "kernel_list.hpp"
#include "lognormal_density.hpp"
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
      // (eight per step: one counter and branch for four two-lane negations)
      const double* v = reinterpret_cast<const double*>(u);
      size_t i = 0;
      for (; i + 8 <= m; i += 8)
        for (size_t j = 0; j < 8; ++j) buf[i + j] = T::apply(v[i + j]);
      for (; i < m; ++i) buf[i] = T::apply(v[i]);
    } else {
      for (size_t i = 0; i < m; ++i) buf[i] = T::apply(load_at(u, su, i));
    }
    f(buf, m, out, sout);
    u += static_cast<ptrdiff_t>(m) * su;
    out += static_cast<ptrdiff_t>(m) * sout;
    n -= m;
  }
}

// The blocks of a loop over x, mu, sigma and out (byte strides, which may be
// 0 or negative), in increasing order: m() elements from the pointers, then
// next(). (A struct, not a function taking the block's body: the body's
// call of the kernel's block function stays in the caller, which is
// VEK_NO_SANITIZE_FUNCTION.)
struct TernaryBlocks {
  size_t n;
  const char *x, *mu, *sigma;
  char* out;
  ptrdiff_t sx, smu, ssigma, sout;
  size_t m() const { return n < static_cast<size_t>(kBlock) ? n : kBlock; }
  void next() {
    const ptrdiff_t k = static_cast<ptrdiff_t>(m());
    x += k * sx;
    mu += k * smu;
    sigma += k * ssigma;
    out += k * sout;
    n -= m();
  }
};

// The lognormal tails, with mu and sigma per element (strides may be 0).
// Pass one is one loop: the log, the subtraction, the division and the
// lower tail's negation of each element, so that the arithmetic overlaps
// the next element's log and the buffer is written once. The negation
// 0 - u is no candidate for folding into the division: -(a - b) / c is
// (b - a) / c or (a - b) / -c only without signed zeros, and a compiler
// that keeps them (no -ffast-math, no -fno-signed-zeros) keeps 0 - u as it
// is, with the NaN's sign that the scalar function's u + u gives.
template <class T>
VEK_NO_SANITIZE_FUNCTION void lognormal_strided(BlockFn f, size_t n, const char* x, ptrdiff_t sx,
                                                const char* mu, ptrdiff_t smu, const char* sigma,
                                                ptrdiff_t ssigma, char* out, ptrdiff_t sout) {
  double buf[kBlock];
  for (TernaryBlocks b{n, x, mu, sigma, out, sx, smu, ssigma, sout}; b.n > 0; b.next()) {
    const size_t m = b.m();
    if (smu == 0 && ssigma == 0) {
      const double mu0 = load_at(b.mu, 0, 0), sigma0 = load_at(b.sigma, 0, 0);
      for (size_t i = 0; i < m; ++i)
        buf[i] = T::apply((std::log(load_at(b.x, sx, i)) - mu0) / sigma0);
    } else {
      for (size_t i = 0; i < m; ++i)
        buf[i] = T::apply((std::log(load_at(b.x, sx, i)) - load_at(b.mu, smu, i)) /
                          load_at(b.sigma, ssigma, i));
    }
    f(buf, m, b.out, sout);
  }
}

// The lognormal quantiles: pass one reads p as it is, pass two is the normal
// quantile's block function into a buffer z, pass three forms
// exp(fma(sigma, z, mu)) per element as lognormal.cpp does (std::fma rounds
// once with or without the hardware instruction, so the bits are the same
// everywhere; exp is the system's, per element, with its errno and flags).
// Pass three reads mu[i] and sigma[i] just before it writes out[i].
VEK_NO_SANITIZE_FUNCTION inline void lognormal_quantile_strided(BlockFn f, size_t n, const char* p,
                                                                ptrdiff_t sp, const char* mu,
                                                                ptrdiff_t smu, const char* sigma,
                                                                ptrdiff_t ssigma, char* out,
                                                                ptrdiff_t sout) {
  double buf[kBlock], z[kBlock];
  for (TernaryBlocks b{n, p, mu, sigma, out, sp, smu, ssigma, sout}; b.n > 0; b.next()) {
    const size_t m = b.m();
    if (sp == static_cast<ptrdiff_t>(sizeof(double))) {
      std::memcpy(buf, b.x, m * sizeof(double));
    } else {
      for (size_t i = 0; i < m; ++i) buf[i] = load_at(b.x, sp, i);
    }
    f(buf, m, reinterpret_cast<char*>(z), sizeof(double));
    for (size_t i = 0; i < m; ++i)
      store_at(b.out, sout, i,
               std::exp(std::fma(load_at(b.sigma, ssigma, i), z[i], load_at(b.mu, smu, i))));
  }
}

// The lognormal density: pass one takes each element's edge
// (lognormal_density.hpp) or, for the others only, u = (log(x) - mu) / sigma
// into a list of its own, with x and sigma beside it; pass two is the normal
// density's block function over that list; pass three writes each element,
// the edge's value or phi / (x sigma), in order. So log runs on exactly the
// elements where the scalar function calls it.
VEK_NO_SANITIZE_FUNCTION inline void lognormal_density_strided(BlockFn f, size_t n, const char* x,
                                                               ptrdiff_t sx, const char* mu,
                                                               ptrdiff_t smu, const char* sigma,
                                                               ptrdiff_t ssigma, char* out,
                                                               ptrdiff_t sout) {
  double u[kBlock], phi[kBlock], xs[kBlock], ss[kBlock], edge[kBlock];
  bool is_edge[kBlock];
  for (TernaryBlocks b{n, x, mu, sigma, out, sx, smu, ssigma, sout}; b.n > 0; b.next()) {
    const size_t m = b.m();
    size_t c = 0;
    for (size_t i = 0; i < m; ++i) {
      const double xi = load_at(b.x, sx, i), mi = load_at(b.mu, smu, i),
                   si = load_at(b.sigma, ssigma, i);
      is_edge[i] = lognormal_density_edge(xi, mi, si, edge[i]);
      if (!is_edge[i]) {
        u[c] = (std::log(xi) - mi) / si;
        xs[c] = xi;
        ss[c] = si;
        ++c;
      }
    }
    f(u, c, reinterpret_cast<char*>(phi), sizeof(double));
    for (size_t i = 0, k = 0; i < m; ++i) {
      if (is_edge[i]) {
        store_at(b.out, sout, i, edge[i]);
      } else {
        store_at(b.out, sout, i, lognormal_density_scale(phi[k], xs[k], ss[k]));
        ++k;
      }
    }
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

// <name>_array and <name>_strided of a function of u (or p) alone, from the
// kernel's block member and pass one's transform (Keep or Negate);
// VEK_NORMAL_ARRAYS for the vek_cdf_ names.
#define VEK_NORMAL_ARRAYS(name, member, transform) \
  VEK_UNARY_ARRAYS(vek_cdf_##name, member, transform)
#define VEK_UNARY_ARRAYS(name, member, transform)                                                 \
  extern "C" void name##_array(size_t n, const double* u, double* out) VEK_NOEXCEPT {             \
    vek_detail::normal_strided<vek_detail::transform>(                                            \
        vek_detail::array_kernel()->member, n, reinterpret_cast<const char*>(u), sizeof(double),  \
        reinterpret_cast<char*>(out), sizeof(double));                                            \
  }                                                                                               \
  extern "C" void name##_strided(size_t n, const double* u, ptrdiff_t u_stride, double* out,      \
                                 ptrdiff_t out_stride) VEK_NOEXCEPT {                             \
    vek_detail::normal_strided<vek_detail::transform>(vek_detail::array_kernel()->member, n,      \
                                                      reinterpret_cast<const char*>(u), u_stride, \
                                                      reinterpret_cast<char*>(out), out_stride);  \
  }

// <name>_array and <name>_strided of a function of (x, mu, sigma), from the
// kernel's block member and the loop (lognormal_strided<Keep or Negate> for
// the tails and log-tails, lognormal_quantile_strided,
// lognormal_density_strided); VEK_LOGNORMAL_ARRAYS for the tails' vek_cdf_
// names.
#define VEK_LOGNORMAL_ARRAYS(name, member, transform) \
  VEK_TERNARY_ARRAYS(vek_cdf_##name, member, vek_detail::lognormal_strided<vek_detail::transform>)
#define VEK_TERNARY_ARRAYS(name, member, loop)                                                     \
  extern "C" void name##_array(size_t n, const double* x, double mu, double sigma, double* out)    \
      VEK_NOEXCEPT {                                                                               \
    loop(vek_detail::array_kernel()->member, n, reinterpret_cast<const char*>(x), sizeof(double),  \
         reinterpret_cast<const char*>(&mu), 0, reinterpret_cast<const char*>(&sigma), 0,          \
         reinterpret_cast<char*>(out), sizeof(double));                                            \
  }                                                                                                \
  extern "C" void name##_strided(size_t n, const double* x, ptrdiff_t x_stride, const double* mu,  \
                                 ptrdiff_t mu_stride, const double* sigma, ptrdiff_t sigma_stride, \
                                 double* out, ptrdiff_t out_stride) VEK_NOEXCEPT {                 \
    loop(vek_detail::array_kernel()->member, n, reinterpret_cast<const char*>(x), x_stride,        \
         reinterpret_cast<const char*>(mu), mu_stride, reinterpret_cast<const char*>(sigma),       \
         sigma_stride, reinterpret_cast<char*>(out), out_stride);                                  \
  }
