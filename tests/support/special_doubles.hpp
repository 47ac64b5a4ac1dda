// SPDX-License-Identifier: MIT
// Special and extreme doubles: the values hostile-input tests combine.
#pragma once

#include <cfloat>
#include <limits>
#include <vector>

namespace vek_test {

inline std::vector<double> special_doubles() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {0.0,     -0.0,     0x1p-1074, -0x1p-1074, DBL_MIN, -DBL_MIN, 0x1.fffffffffffffp-1023,
          1e-300,  0.5,      1.0,       -1.0,       2.0,     -2.0,     2.718281828459045,
          4.0,     8.3,      37.5,      38.5,       -38.5,   1e300,    -1e300,
          DBL_MAX, -DBL_MAX, inf,       -inf,       nan,     -nan};
}

}  // namespace vek_test
