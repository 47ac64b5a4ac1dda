// SPDX-License-Identifier: MIT
// The normal functions over arrays (declared in vek/cdf.h; the loop in
// array_driver.hpp, the kernels' block functions in kernel_list.cpp). The
// lower tails take the upper tails' blocks at -u (array_driver.hpp).
#include "array_driver.hpp"
#include "vek/cdf.h"

VEK_NORMAL_ARRAYS(ugaussian_P, ugaussian_Q_block, Negate)
VEK_NORMAL_ARRAYS(ugaussian_Q, ugaussian_Q_block, Keep)
VEK_NORMAL_ARRAYS(ugaussian_logP, ugaussian_logQ_block, Negate)
VEK_NORMAL_ARRAYS(ugaussian_logQ, ugaussian_logQ_block, Keep)
VEK_NORMAL_ARRAYS(ugaussian_Pinv, ugaussian_Pinv_block, KeepInPlace)
VEK_NORMAL_ARRAYS(ugaussian_Qinv, ugaussian_Qinv_block, KeepInPlace)
VEK_UNARY_ARRAYS(vek_pdf_ugaussian, ugaussian_pdf_block, Keep)
