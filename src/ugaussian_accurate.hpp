// SPDX-License-Identifier: MIT
// The accurate phase of the normal tails (src/ugaussian_accurate.cpp): Q(x)
// correctly rounded for -8.3 < x < 38.5, from a relative error below 2^-120.
#pragma once

#include <cstdint>

extern "C" {
// Q(x) rounded to nearest, for -8.3 < x < 38.5.
double vek_detail_ugaussian_Q_accurate(double x);
// Q(x) before its rounding: Q(x) ~ (hi 2^64 + lo) 2^(*e - 126), within
// 2^-120 relative; for the hard-case search.
void vek_detail_ugaussian_Q_accurate_fixed(double x, uint64_t* hi, uint64_t* lo, int* e);
}
