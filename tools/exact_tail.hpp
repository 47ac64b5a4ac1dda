// SPDX-License-Identifier: MIT
// The reference for the tools: Q(u) = erfc(u / sqrt 2) / 2 in MPFR, with
// sqrt 2 and the quotient carried at the given working precision and erfc
// rounded to the precision of out.
#pragma once

#include <mpfr.h>

namespace vek_tools {

inline void exact_q(mpfr_t out, const mpfr_t u, mpfr_prec_t working) {
  mpfr_t s;
  mpfr_init2(s, working);
  mpfr_sqrt_ui(s, 2, MPFR_RNDN);
  mpfr_div(s, u, s, MPFR_RNDN);
  mpfr_erfc(out, s, MPFR_RNDN);
  mpfr_div_2ui(out, out, 1, MPFR_RNDN);
  mpfr_clear(s);
}

}  // namespace vek_tools
