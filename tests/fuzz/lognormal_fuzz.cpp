// SPDX-License-Identifier: MIT
// libFuzzer target: the input is read as triples of doubles (x, mu, sigma).
// For each triple, both lognormal tails and both normal tails (at u and at
// each of the three doubles) must satisfy:
//   - the result is NaN or lies in [0, 1];
//   - the result is NaN exactly when its u is NaN;
//   - P(u) == Q(-u) bit for bit;
//   - P(u) <= P(next double above u), Q(u) >= Q(next double above u);
// and the log-tails: logP(u) == logQ(-u) bit for bit, NaN exactly when u is,
// otherwise <= 0, monotone the same way, the lognormal log-tails equal to
// the normal log-tails at their u.
// Any violation aborts, as does any sanitizer report.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vek/cdf.h"

namespace {

uint64_t bits_of(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

[[noreturn]] void fail(const char* what, double u, double r) {
  std::fprintf(stderr, "violation: %s at u=%a (result %a)\n", what, u, r);
  std::abort();
}

void check_result(double u, double r, const char* what) {
  if (std::isnan(r) != std::isnan(u)) fail(what, u, r);
  if (!std::isnan(r) && !(r >= 0.0 && r <= 1.0)) fail(what, u, r);
}

void check_normal(double u) {
  const double p = vek_cdf_ugaussian_P(u), q = vek_cdf_ugaussian_Q(u);
  check_result(u, p, "P range/NaN");
  check_result(u, q, "Q range/NaN");
  if (bits_of(p) != bits_of(vek_cdf_ugaussian_Q(-u)) && !std::isnan(p)) fail("P(u) != Q(-u)", u, p);
  const double up = std::nextafter(u, INFINITY);
  if (!std::isnan(u) && up != u) {
    if (vek_cdf_ugaussian_P(up) < p) fail("P not monotone", u, p);
    if (vek_cdf_ugaussian_Q(up) > q) fail("Q not monotone", u, q);
  }
}

void check_log(double u) {
  const double p = vek_cdf_ugaussian_logP(u), q = vek_cdf_ugaussian_logQ(u);
  if (std::isnan(p) != std::isnan(u) || std::isnan(q) != std::isnan(u)) fail("log NaN", u, p);
  if (std::isnan(u)) return;
  if (!(p <= 0.0) || !(q <= 0.0)) fail("log-tail above 0", u, p);
  if (bits_of(p) != bits_of(vek_cdf_ugaussian_logQ(-u))) fail("logP(u) != logQ(-u)", u, p);
  const double up = std::nextafter(u, INFINITY);
  if (up != u) {
    if (vek_cdf_ugaussian_logP(up) < p) fail("logP not monotone", u, p);
    if (vek_cdf_ugaussian_logQ(up) > q) fail("logQ not monotone", u, q);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t off = 0; off + 3 * sizeof(double) <= size; off += 3 * sizeof(double)) {
    double v[3];
    std::memcpy(v, data + off, sizeof v);
    const double x = v[0], mu = v[1], sigma = v[2];
    volatile double l = std::log(x);
    const double u = (l - mu) / sigma;
    const double p = vek_cdf_lognormal_P(x, mu, sigma), q = vek_cdf_lognormal_Q(x, mu, sigma);
    check_result(u, p, "lognormal P range/NaN");
    check_result(u, q, "lognormal Q range/NaN");
    if (!std::isnan(u) && (bits_of(p) != bits_of(vek_cdf_ugaussian_P(u)) ||
                           bits_of(q) != bits_of(vek_cdf_ugaussian_Q(u))))
      fail("lognormal tail differs from the normal tail at its u", u, p);
    if (!std::isnan(u) &&
        (bits_of(vek_cdf_lognormal_logP(x, mu, sigma)) != bits_of(vek_cdf_ugaussian_logP(u)) ||
         bits_of(vek_cdf_lognormal_logQ(x, mu, sigma)) != bits_of(vek_cdf_ugaussian_logQ(u))))
      fail("lognormal log-tail differs from the normal log-tail at its u", u, p);
    check_normal(u);
    check_log(u);
    for (double w : v) {
      check_normal(w);
      check_log(w);
    }
  }
  return 0;
}
