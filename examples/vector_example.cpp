// SPDX-License-Identifier: MIT
// The tails over std::vector with std::transform: a function name as it is,
// a lognormal with fixed parameters through a lambda.
#include <vek/cdf.h>  // extern "C", every function noexcept

#include <algorithm>
#include <cstdio>
#include <vector>

int main() {
  const std::vector<double> u = {-2.0, 0.0, 5.0, 20.0};
  std::vector<double> q(u.size());
  std::transform(u.begin(), u.end(), q.begin(), vek_cdf_ugaussian_Q);  // Pr(Z > u)

  const double mu = 0.5, sigma = 0.75;  // ln X ~ N(mu, sigma^2)
  const std::vector<double> x = {0.5, 1.0, 3.0};
  std::vector<double> p(x.size());
  std::transform(x.begin(), x.end(), p.begin(),
                 [=](double xi) { return vek_cdf_lognormal_P(xi, mu, sigma); });  // Pr(X <= x)

  for (size_t i = 0; i < u.size(); ++i) std::printf("Pr(Z > %g) = %.17g\n", u[i], q[i]);
  for (size_t i = 0; i < x.size(); ++i) std::printf("Pr(X <= %g) = %.17g\n", x[i], p[i]);
}
