// SPDX-License-Identifier: MIT
// Lognormal distribution functions: the tails, the quantiles and the density.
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

#include <cfloat>
#include <cmath>

#include "lognormal_density.hpp"
#include "vek/cdf.h"

extern "C" {

double vek_cdf_lognormal_P(double x, double mu, double sigma) VEK_NOEXCEPT {
  const double u = (std::log(x) - mu) / sigma;
  return vek_cdf_ugaussian_P(u);
}

double vek_cdf_lognormal_Q(double x, double mu, double sigma) VEK_NOEXCEPT {
  const double u = (std::log(x) - mu) / sigma;
  return vek_cdf_ugaussian_Q(u);
}

// The log-tails: the same u, the normal log-tail's result as it is.
double vek_cdf_lognormal_logP(double x, double mu, double sigma) VEK_NOEXCEPT {
  const double u = (std::log(x) - mu) / sigma;
  return vek_cdf_ugaussian_logP(u);
}

double vek_cdf_lognormal_logQ(double x, double mu, double sigma) VEK_NOEXCEPT {
  const double u = (std::log(x) - mu) / sigma;
  return vek_cdf_ugaussian_logQ(u);
}

// The quantiles: one normal quantile z, then mu + sigma z rounded once (a
// fused multiply-add: std::fma is correctly rounded with or without FMA
// hardware, so the bits are the same everywhere) and one exp. Nothing is
// tested: p = 0 gives z = -inf and exp(-inf) = 0 for sigma > 0, sigma = 0
// gives exp(mu) for finite z (0 * inf = NaN at p = 0 or 1), a negative sigma
// flips the tail, NaN flows through.
//
// Error model: x = exp(v) with v = mu + sigma z rounded to nearest, so the
// rounding of v moves x by up to |v| 2^-53 = |ln x| 2^-53 relative, as the
// tails inherit the rounding of u; z itself is correctly rounded (sigma |z|
// 2^-53 more), and exp adds its own error (below 1 ulp with glibc).
double vek_cdf_lognormal_Pinv(double p, double mu, double sigma) VEK_NOEXCEPT {
  return std::exp(std::fma(sigma, vek_cdf_ugaussian_Pinv(p), mu));
}

double vek_cdf_lognormal_Qinv(double p, double mu, double sigma) VEK_NOEXCEPT {
  return std::exp(std::fma(sigma, vek_cdf_ugaussian_Qinv(p), mu));
}

// The density phi(u) / (x sigma) at the u the tails form. It tests its
// arguments, as a density must: 0 for x <= 0 (where the formula would give
// NaN from log of a negative x, or 0/0 at x = 0), NaN for sigma <= 0 or
// infinite (the formula would give a value for sigma = +inf). Where x sigma
// leaves the normal range (underflows to a subnormal or 0, or overflows),
// the two divisions phi / x / sigma take its place: the same two roundings,
// and no 0/0 from a product that underflowed.
//
// Error model: phi is correctly rounded at the double u. The error of u
// itself (log's, below 1 ulp of ln x, then the subtraction's and the
// division's roundings: below 1.5 (|ln x| / sigma + |u|) 2^-53 absolute)
// moves phi by |u| times that, relative, since d ln phi / du = -u; about
// u^2 ulp where |mu| is small against |ln x|. The product and the division
// add one rounding each.
// (The edges and the last step in lognormal_density.hpp, shared with the
// array forms.)
double vek_pdf_lognormal(double x, double mu, double sigma) VEK_NOEXCEPT {
  double edge;
  if (vek_detail::lognormal_density_edge(x, mu, sigma, edge)) return edge;
  const double u = (std::log(x) - mu) / sigma;
  return vek_detail::lognormal_density_scale(vek_pdf_ugaussian(u), x, sigma);
}

}  // extern "C"
