// SPDX-License-Identifier: MIT
// The accurate phase of the normal log-tails (src/ugaussian_log_accurate.cpp):
// logQ(x) correctly rounded for every finite x with -38.5 < x < 2.02e154, from
// a relative error below 2^-118, and the last phase
// (src/ugaussian_log_last.cpp, 2^-242) where that does not decide.
#pragma once

#include <cstdint>

extern "C" {
// logQ(x) = log Pr(Z > x), correctly rounded in the current mode: the
// accurate phase, and the last phase where its value +- its bound rounds two
// ways.
double vek_detail_ugaussian_logQ_accurate(double x);
// For tests: logQ(x) from one phase, rounded in the current mode: phase 1 the
// accurate phase alone (NaN where it hands x to the last phase), phase 2 the
// last phase alone (NaN where its enclosure does not decide the rounding).
// NaN for another phase and outside -38.5 < x < 0x1.8p512.
double vek_detail_ugaussian_logQ_phase(double x, int phase);
// The last phase (for -38.5 < x < 0x1.8p512; NaN elsewhere): logQ(x) rounded
// in the current mode, correctly where its enclosure decides (else the
// enclosure's middle, rounded).
double vek_detail_ugaussian_logQ_last(double x);
double vek_detail_ugaussian_logQ_last_decided(double x);
// For tests: the last phase's enclosure lo 2^unit <= |logQ(x)| <= hi 2^unit
// (lo, hi four 64-bit words each, the most significant first); returns unit
// (0 outside the domain).
int vek_detail_ugaussian_logQ_last_enclosure(double x, uint64_t* lo, uint64_t* hi);
// logQ(x) before its rounding: (-1)^neg (hi 2^64 + lo) 2^(e - 127), with
// 2^127 <= hi 2^64 + lo < 2^128; for the hard-case search.
void vek_detail_ugaussian_logQ_accurate_wide(double x, uint64_t* hi, uint64_t* lo, int* e,
                                             int* neg);
}
