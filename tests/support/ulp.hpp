// SPDX-License-Identifier: MIT
// The one error metric of the test suite and the accuracy tool: the distance
// between two doubles in units in the last place, counted along the doubles.
//
//   ulp_distance(a, b) = number of representable doubles between a and b,
//   i.e. |ordinal(a) - ordinal(b)| where ordinal() numbers all doubles in
//   order (-0 and +0 share ordinal 0; subnormals are ordinary steps of
//   2^-1074; +-inf are one step beyond +-DBL_MAX).
//   Two NaNs are at distance 0; a NaN against a non-NaN is at infinite
//   distance.
//
// For a reference known to more than double precision, ulp_error() gives the
// real-valued error |computed - exact| / ulp(exact), where ulp(y) is the gap
// between the two doubles around y (2^-1074 in the subnormal range).
#pragma once

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace vek_test {

inline int64_t ordinal(double x) {
  int64_t i;
  std::memcpy(&i, &x, sizeof i);
  return i < 0 ? -(i & INT64_MAX) : i;
}

inline double ulp_distance(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b) ? 0.0 : std::numeric_limits<double>::infinity();
  const int64_t d = ordinal(a) - ordinal(b);
  return static_cast<double>(d < 0 ? -d : d);
}

inline uint64_t bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

inline double from_bits(uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// "%a" of a double, for failure messages and reference tables.
inline std::string hex(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

}  // namespace vek_test
