// SPDX-License-Identifier: MIT
// The lognormal density's edges and its last step, written once for the
// scalar function (lognormal.cpp, which explains them) and its array forms
// (array_driver.hpp), so that both give the same bits and raise the same
// flags.
#pragma once

#include <cfloat>
#include <cmath>

namespace vek_detail {
namespace {

// Whether (x, mu, sigma) is an edge of the density, and then its value in r:
// a quiet NaN for any NaN, NaN for sigma <= 0 or infinite, 0 for x <= 0.
// Nothing here is computed for the other arguments.
inline bool lognormal_density_edge(double x, double mu, double sigma, double& r) {
  if (x != x || mu != mu || sigma != sigma) {
    r = x + mu + sigma;  // a quiet NaN
    return true;
  }
  if (!(sigma > 0.0 && sigma < INFINITY)) {
    r = NAN;
    return true;
  }
  if (!(x > 0.0)) {
    r = 0.0;
    return true;
  }
  return false;
}

// phi / (x sigma), or phi / x / sigma where x sigma leaves the normal range.
inline double lognormal_density_scale(double phi, double x, double sigma) {
  const double xs = x * sigma;
  if (xs >= DBL_MIN && xs <= DBL_MAX) return phi / xs;
  return phi / x / sigma;
}

}  // namespace
}  // namespace vek_detail
