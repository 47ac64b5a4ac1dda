// SPDX-License-Identifier: MIT
// The public header as a C++ program sees it, compiled alone under each
// standard: it compiles cleanly, and from C++11 on every function is
// noexcept, as the C library's own functions are.
#include <vek/cdf.h>

#if __cplusplus >= 201103L
#define VEK_NOEXCEPT_1(f) static_assert(noexcept(f(0.5)), #f " is noexcept")
#define VEK_NOEXCEPT_3(f) static_assert(noexcept(f(0.5, 0.0, 1.0)), #f " is noexcept")
VEK_NOEXCEPT_1(vek_cdf_ugaussian_P);
VEK_NOEXCEPT_1(vek_cdf_ugaussian_Q);
VEK_NOEXCEPT_3(vek_cdf_lognormal_P);
VEK_NOEXCEPT_3(vek_cdf_lognormal_Q);
VEK_NOEXCEPT_1(vek_cdf_ugaussian_logP);
VEK_NOEXCEPT_1(vek_cdf_ugaussian_logQ);
VEK_NOEXCEPT_3(vek_cdf_lognormal_logP);
VEK_NOEXCEPT_3(vek_cdf_lognormal_logQ);
VEK_NOEXCEPT_1(vek_cdf_ugaussian_Pinv);
VEK_NOEXCEPT_1(vek_cdf_ugaussian_Qinv);
VEK_NOEXCEPT_3(vek_cdf_lognormal_Pinv);
VEK_NOEXCEPT_3(vek_cdf_lognormal_Qinv);
VEK_NOEXCEPT_1(vek_pdf_ugaussian);
VEK_NOEXCEPT_3(vek_pdf_lognormal);
static_assert(noexcept(vek_cdf_ugaussian_P_array(0, nullptr, nullptr)), "arrays are noexcept");
static_assert(noexcept(vek_cdf_lognormal_Q_strided(0, nullptr, 8, nullptr, 0, nullptr, 0, nullptr,
                                                   8)),
              "strided forms are noexcept");
#endif
