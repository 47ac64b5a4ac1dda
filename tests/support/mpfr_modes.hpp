// SPDX-License-Identifier: MIT
// The four rounding modes as <cfenv> and MPFR name them, and the inputs'
// neighbours, for the tests that hold a phase to MPFR's bits in every mode.
#pragma once

#include <mpfr.h>

#include <cfenv>
#include <cmath>
#include <vector>

namespace vek_test {

struct Mode {
  int fe;
  mpfr_rnd_t rnd;
  const char* name;
};
inline const Mode kModes[] = {{FE_TONEAREST, MPFR_RNDN, "to nearest"},
                              {FE_DOWNWARD, MPFR_RNDD, "downward"},
                              {FE_UPWARD, MPFR_RNDU, "upward"},
                              {FE_TOWARDZERO, MPFR_RNDZ, "toward zero"}};

// Each centre with its two neighbours.
inline std::vector<double> with_neighbours(const std::vector<double>& centre) {
  std::vector<double> u;
  for (double c : centre) {
    u.push_back(std::nextafter(c, -INFINITY));
    u.push_back(c);
    u.push_back(std::nextafter(c, INFINITY));
  }
  return u;
}

}  // namespace vek_test
