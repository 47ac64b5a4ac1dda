// SPDX-License-Identifier: MIT
// The lognormal tails over arrays (declared in vek/cdf.h; the loop in
// array_driver.hpp). Pass one forms u = (log(x) - mu) / sigma exactly as
// lognormal.cpp does, with the system log per element, so each result is
// the scalar function's bit for bit.
#include "array_driver.hpp"
#include "vek/cdf.h"

VEK_LOGNORMAL_ARRAYS(lognormal_P, ugaussian_Q_block, Negate)
VEK_LOGNORMAL_ARRAYS(lognormal_Q, ugaussian_Q_block, Keep)
