// SPDX-License-Identifier: MIT
// The accurate phase of the normal tails (src/ugaussian_accurate.cpp): Q(x)
// correctly rounded for -8.3 < x < 38.5, from a relative error below 2^-120;
// the density phi and the quantile Q^-1 from the same rows.
#pragma once

#include <cstdint>

extern "C" {
// Q(x) rounded to nearest, for -8.3 < x < 38.5.
double vek_detail_ugaussian_Q_accurate(double x);
// Q(x) before its rounding: Q(x) ~ (hi 2^64 + lo) 2^(*e - 126), within
// 2^-120 relative; for the hard-case search.
void vek_detail_ugaussian_Q_accurate_fixed(double x, uint64_t* hi, uint64_t* lo, int* e);
// phi(t) rounded to nearest, for 0 <= t < 38.6, from a relative error below
// 2^-118.9; *decided says whether that interval rounds to one double (for
// the hard-case search).
double vek_detail_ugaussian_pdf_accurate(double t);
double vek_detail_ugaussian_pdf_accurate_checked(double t, int* decided);
// Q^-1(q) >= 0 rounded to nearest, for 0 < q <= 1/2, given a starting value
// t0 near it (used where q < 1/2 - 2^-7); *decided as above.
double vek_detail_ugaussian_Qinv_accurate(double q, double t0);
double vek_detail_ugaussian_Qinv_accurate_checked(double q, double t0, int* decided);
}
