// SPDX-License-Identifier: MIT
// The public header as a C++ program sees it, compiled alone under each
// standard: it compiles cleanly, and from C++11 on every function is
// noexcept, as the C library's own functions are.
#include <vek/cdf.h>

#if __cplusplus >= 201103L
static_assert(noexcept(vek_cdf_ugaussian_P(0.0)), "vek_cdf_ugaussian_P is noexcept");
static_assert(noexcept(vek_cdf_ugaussian_Q(0.0)), "vek_cdf_ugaussian_Q is noexcept");
static_assert(noexcept(vek_cdf_lognormal_P(1.0, 0.0, 1.0)), "vek_cdf_lognormal_P is noexcept");
static_assert(noexcept(vek_cdf_lognormal_Q(1.0, 0.0, 1.0)), "vek_cdf_lognormal_Q is noexcept");
#endif
