// SPDX-License-Identifier: MIT
// The accurate phase of the normal tails (src/ugaussian_accurate.cpp): Q(x)
// correctly rounded for -8.3 < x < 38.5, from a relative error below 2^-120;
// the density phi and the quantile Q^-1 from the same rows.
#pragma once

#include <cstdint>

extern "C" {
// Q(x) correctly rounded in the current mode, for -8.3 < x < 38.5: the
// accurate phase, and the last phase (ugaussian_last.cpp) where the accurate
// one cannot decide.
double vek_detail_ugaussian_Q_accurate(double x);
// Q(x) from the last phase alone (within 2^-248 relative, rounded in the
// current mode), for -8.3 < x < 38.5; NaN elsewhere.
double vek_detail_ugaussian_Q_last(double x);
// The last phase's value before its rounding, for tests: Q(x) ~ w 2^(*e - 254)
// with w[0] the most significant of four 64-bit words, within 2^-248.46
// relative for 2^-60 <= |x| (below, 1/2 -+ 2^-254); 0 outside the domain.
void vek_detail_ugaussian_Q_last_fixed(double x, uint64_t* w, int* e);
// For tests: Q(x) from one phase, rounded in the current mode: phase 1 the
// accurate phase alone (NaN where it would hand x to the last phase), phase
// 2 the last phase alone. NaN for another phase and outside -8.3 < x < 38.5. (The fast path alone
// is the kernel's template with a fallback that reports the undecided calls: tests instantiate it.)
double vek_detail_ugaussian_Q_phase(double x, int phase);
// Q(x) before its rounding: Q(x) ~ (hi 2^64 + lo) 2^(*e - 126), within
// 2^-120 relative; for the hard-case search.
void vek_detail_ugaussian_Q_accurate_fixed(double x, uint64_t* hi, uint64_t* lo, int* e);
// phi(t) correctly rounded in the current mode, for 0 <= t < 38.6: the
// accurate phase (within 2^-118.9 relative), and the last phase
// (ugaussian_last.cpp, within 2^-247.69) where the accurate one cannot decide.
double vek_detail_ugaussian_pdf_accurate(double t);
// phi(t) from the last phase alone, rounded in the current mode, for
// 0 <= t < 38.6; NaN elsewhere.
double vek_detail_ugaussian_pdf_last(double t);
// Its value before the rounding, for tests: phi(t) ~ w 2^(*e - 249), w[0] the
// most significant of four words, within 2^-247.69 relative; 0 outside.
void vek_detail_ugaussian_pdf_last_fixed(double t, uint64_t* w, int* e);
// For tests: phi(t) from one phase, rounded in the current mode, as
// vek_detail_ugaussian_Q_phase: 1 the accurate phase alone (NaN where it
// hands t over), 2 the last phase alone; NaN for another phase and outside
// 0 <= t < 38.6.
double vek_detail_ugaussian_pdf_phase(double t, int phase);
// Q^-1(q) >= 0 rounded to nearest, for 0 < q <= 1/2, given a starting value
// t0 near it (used where q < 1/2 - 2^-7).
double vek_detail_ugaussian_Qinv_accurate(double q, double t0);
// The same, for the hard-case search: *margin is the distance of the value
// (before its rounding) from the nearest rounding midpoint, in ulps of the
// result, and *bound the error bound in the same units; the rounding is
// proven where margin > bound (the Newton form reports margin 0 otherwise).
double vek_detail_ugaussian_pdf_accurate_margin(double t, double* margin, double* bound);
// For tests: Q^-1(q) for 0 < q < 1/2 from one phase: 1 the accurate phase
// alone (the Newton form's 128-bit signs at the midpoints, or the series
// near 1/2 where its margin proves the rounding; NaN where they cannot
// decide), 2 the last phase's signs of Q(m) - q at the midpoints (256 bits)
// alone, from the accurate value. NaN for another phase or q.
double vek_detail_ugaussian_Qinv_phase(double q, double t0, int phase);
// The sign of Q(m) - q, m the midpoint between the double t and its
// neighbour above (up != 0) or below, from the last phase's Q(m) (256 bits):
// +1, -1, or 0 where it lies within that phase's bound; 0 outside
// 2^-1000 <= t < 38.6, 0 < q < 1/2.
int vek_detail_ugaussian_Q_last_midpoint_sign(double t, int up, double q);
double vek_detail_ugaussian_Qinv_accurate_margin(double q, double t0, double* margin,
                                                 double* bound);
}
