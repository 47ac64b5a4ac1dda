// SPDX-License-Identifier: MIT
// The error metric of the test suite: the distance between two doubles in
// units in the last place, counted along the doubles, and the bit patterns
// and hex spelling that failure messages print.
//
//   ulp_distance(a, b) = number of representable doubles between a and b,
//   i.e. |ordinal(a) - ordinal(b)| where ordinal() numbers all doubles in
//   order (-0 and +0 share ordinal 0; subnormals are ordinary steps of
//   2^-1074; +-inf are one step beyond +-DBL_MAX).
//   Two NaNs are at distance 0; a NaN against a non-NaN is at infinite
//   distance.
//
// (The accuracy tool measures against MPFR values, which are not doubles:
// its real-valued error, ulp_error(), is defined in tools/accuracy.cpp.)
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
