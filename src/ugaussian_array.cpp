// SPDX-License-Identifier: MIT
// The normal tails over arrays (declared in vek/cdf.h; the loop in
// array_driver.hpp, the kernels' block functions in kernel_list.cpp).
#include "array_driver.hpp"
#include "vek/cdf.h"

VEK_NORMAL_ARRAYS(ugaussian_P, ugaussian_Q_block, Negate)
VEK_NORMAL_ARRAYS(ugaussian_Q, ugaussian_Q_block, Keep)
