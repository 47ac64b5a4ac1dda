/* SPDX-License-Identifier: MIT */
/* Lower and upper tail probabilities of one lognormal distribution. */
#include <math.h>
#include <stdio.h>
#include <vek/cdf.h>

int main(void) {
  const double mu = 0.5, sigma = 0.75; /* ln X ~ N(0.5, 0.75^2); median e^0.5 */
  const double points[] = {0.1, 0.5, 1.0, exp(mu), 3.0, 10.0, 1e3};
  printf("lognormal(mu = %g, sigma = %g)\n", mu, sigma);
  printf("%12s  %-24s  %-24s\n", "x", "Pr(X <= x)", "Pr(X > x)");
  for (size_t i = 0; i < sizeof points / sizeof points[0]; ++i) {
    const double x = points[i];
    printf("%12.6g  %-24.17g  %-24.17g\n", x, vek_cdf_lognormal_P(x, mu, sigma),
           vek_cdf_lognormal_Q(x, mu, sigma));
  }
  return 0;
}
