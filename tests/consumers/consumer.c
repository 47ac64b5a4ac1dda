/* SPDX-License-Identifier: MIT */
/* A downstream C program: both lognormal tails and both normal tails. */
#include <math.h>
#include <stdio.h>
#include <vek/cdf.h>

int main(void) {
  const double p = vek_cdf_lognormal_P(1.0, 0.0, 1.0);
  const double q = vek_cdf_lognormal_Q(exp(10.0), 0.0, 1.0);
  const double n = vek_cdf_ugaussian_P(-1.0) + vek_cdf_ugaussian_Q(1.0);
  printf("vek %d.%d.%d: P = %.17g, Q(e^10) = %.17g\n", VEK_VERSION_MAJOR, VEK_VERSION_MINOR,
         VEK_VERSION_PATCH, p, q);
  /* 0.5 exactly; Q(10) = 7.6198530241605260e-24; Phi(-1) = 0.15865525393145705 */
  if (p != 0.5 || q != 0x1.26c75e84fb10dp-77 || n != 2 * 0x1.44ed0bb7cb20bp-3) return 1;
  return 0;
}
