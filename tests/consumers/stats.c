/* SPDX-License-Identifier: MIT */
#include "stats.h"

#include <vek/cdf.h>

/* The difference of two lower tails: swapping lo and hi negates it. */
double parent_interval_probability(double lo, double hi, double mu, double sigma) {
  return vek_cdf_lognormal_P(hi, mu, sigma) - vek_cdf_lognormal_P(lo, mu, sigma);
}
