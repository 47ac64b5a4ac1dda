// SPDX-License-Identifier: MIT
// The rounding mode an accuracy tool measures in (--mode), as <cfenv> and
// MPFR spell it, and a call made under it.
#pragma once

#include <mpfr.h>

#include <cfenv>
#include <string>

namespace vek_tools {

struct RoundingMode {
  int fe = FE_TONEAREST;
  mpfr_rnd_t mpfr = MPFR_RNDN;
};

// The mode named nearest, upward, downward or towardzero; false (and mode
// unchanged) for any other name.
inline bool rounding_mode_named(const std::string& name, RoundingMode& mode) {
  const struct {
    const char* name;
    RoundingMode mode;
  } modes[] = {{"nearest", {FE_TONEAREST, MPFR_RNDN}},
               {"upward", {FE_UPWARD, MPFR_RNDU}},
               {"downward", {FE_DOWNWARD, MPFR_RNDD}},
               {"towardzero", {FE_TOWARDZERO, MPFR_RNDZ}}};
  for (const auto& m : modes)
    if (name == m.name) {
      mode = m.mode;
      return true;
    }
  return false;
}

// f() with the rounding mode set to fe around the call.
template <class F>
auto called_in(int fe, F f) {
  std::fesetround(fe);
  const auto r = f();
  std::fesetround(FE_TONEAREST);
  return r;
}

}  // namespace vek_tools
