// SPDX-License-Identifier: MIT
// Lognormal distribution functions.
//
// Both tails reduce to the standard normal distribution by the standardising
// transform u = (ln x - mu) / sigma, evaluated as written: one log, the
// subtraction, then a true division by sigma (not a multiplication by 1/sigma,
// which would add a second rounding). The matching normal tail gets u and its
// result is returned as it is. Nothing is tested or clamped: zeros,
// infinities, NaN and a non-positive sigma reach u through IEEE arithmetic
// (x = 0 gives u = -inf, a negative x gives NaN, sigma = 0 gives +-inf or
// 0/0 = NaN), and the normal tails map that u to the result.
//
// The upper tail calls the upper normal tail at the same u; it is never
// formed as 1 - P, which would lose everything below 2^-53.
//
// Error model: the normal tails are within 1 ulp of their exact value at the
// double u they receive. The rounding of u itself (about 1.5 ulp of u from
// log, subtraction and division) moves the tail by a relative amount of about
// u^2 times the relative error of u, i.e. up to ~u^2 ulp of the result.

#include <cmath>

#include "vek/cdf.h"

extern "C" {

double vek_cdf_lognormal_P(double x, double mu, double sigma) {
  const double u = (std::log(x) - mu) / sigma;
  return vek_cdf_ugaussian_P(u);
}

double vek_cdf_lognormal_Q(double x, double mu, double sigma) {
  const double u = (std::log(x) - mu) / sigma;
  return vek_cdf_ugaussian_Q(u);
}

// The log-tails: the same u, the normal log-tail's result as it is.
double vek_cdf_lognormal_logP(double x, double mu, double sigma) {
  const double u = (std::log(x) - mu) / sigma;
  return vek_cdf_ugaussian_logP(u);
}

double vek_cdf_lognormal_logQ(double x, double mu, double sigma) {
  const double u = (std::log(x) - mu) / sigma;
  return vek_cdf_ugaussian_logQ(u);
}

}  // extern "C"
