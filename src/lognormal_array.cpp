// SPDX-License-Identifier: MIT
// The lognormal functions over arrays (declared in vek/cdf.h; the loops in
// array_driver.hpp). Pass one forms u = (log(x) - mu) / sigma exactly as
// lognormal.cpp does, with the system log per element (the quantiles take p
// as it is and end in exp(fma(sigma, z, mu)), again as lognormal.cpp), so
// each result is the scalar function's bit for bit.
#include "array_driver.hpp"
#include "vek/cdf.h"

VEK_LOGNORMAL_ARRAYS(lognormal_P, ugaussian_Q_block, Negate)
VEK_LOGNORMAL_ARRAYS(lognormal_Q, ugaussian_Q_block, Keep)
VEK_LOGNORMAL_ARRAYS(lognormal_logP, ugaussian_logQ_block, Negate)
VEK_LOGNORMAL_ARRAYS(lognormal_logQ, ugaussian_logQ_block, Keep)
VEK_TERNARY_ARRAYS(vek_cdf_lognormal_Pinv, ugaussian_Pinv_block,
                   vek_detail::lognormal_quantile_strided)
VEK_TERNARY_ARRAYS(vek_cdf_lognormal_Qinv, ugaussian_Qinv_block,
                   vek_detail::lognormal_quantile_strided)
VEK_TERNARY_ARRAYS(vek_pdf_lognormal, ugaussian_pdf_block, vek_detail::lognormal_density_strided)
