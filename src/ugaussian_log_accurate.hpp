// SPDX-License-Identifier: MIT
// The accurate phase of the normal log-tails (src/ugaussian_log_accurate.cpp):
// logQ(x) correctly rounded for every finite x with -38.5 < x < 2.02e154, from
// a relative error below 2^-118.
#pragma once

#include <cstdint>

extern "C" {
// logQ(x) = log Pr(Z > x), rounded in the current mode (correctly rounded in
// round-to-nearest).
double vek_detail_ugaussian_logQ_accurate(double x);
// logQ(x) before its rounding: (-1)^neg (hi 2^64 + lo) 2^(e - 127), with
// 2^127 <= hi 2^64 + lo < 2^128; for the hard-case search.
void vek_detail_ugaussian_logQ_accurate_wide(double x, uint64_t* hi, uint64_t* lo, int* e,
                                             int* neg);
}
