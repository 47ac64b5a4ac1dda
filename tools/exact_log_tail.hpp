// SPDX-License-Identifier: MIT
// The reference for the log-tail tools: logQ(u) = log Pr(Z > u) in MPFR at a
// given precision. log1p(-Q(|u|)) for u < 0 and log Q(u) for 0 <= u <= 2^15
// (erfc, exact_tail.hpp); beyond, -u^2/2 - log u - log(2 pi)/2 +
// log(1 - z + 3 z^2 - 15 z^3 + ...), z = 1/u^2 <= 2^-30, summed until a term
// falls below 2^-(prec + 64) (at least to 10395 z^6). Needs MPFR's exponent range widened
// (mpfr_set_emin(mpfr_get_emin_min())): Q(2^15) is about 2^-(7.7e8).
#pragma once

#include <mpfr.h>

#include <cmath>

#include "exact_tail.hpp"

namespace vek_tools {

// For u > 2^15 the precision of out is raised to hold u^2/2 and the other
// terms together (u^2/2 can lie exactly on a rounding midpoint of the
// doubles, the rest far below its last place).
inline void exact_logq(mpfr_t out, double u, mpfr_prec_t prec) {
  if (u > 32768.0) {
    int e;
    std::frexp(u, &e);
    prec += 2 * e + 64;
    mpfr_set_prec(out, prec);
  }
  mpfr_t x, q;
  mpfr_inits2(prec + 64, x, q, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(x, u, MPFR_RNDN);
  if (u < 0) {
    mpfr_neg(x, x, MPFR_RNDN);
    exact_q(q, x, prec + 96);
    mpfr_neg(q, q, MPFR_RNDN);
    mpfr_log1p(out, q, MPFR_RNDN);
    // Past MPFR's exponent range (|u| above about 2.5e9) Q(|u|) comes back 0;
    // the log-tail is then -Q(|u|), negative and far below every double,
    // which -2^emin stands for in every rounding mode.
    if (mpfr_zero_p(q)) mpfr_set_si_2exp(out, -1, mpfr_get_emin(), MPFR_RNDN);
  } else if (u <= 32768.0) {
    exact_q(q, x, prec + 96);
    mpfr_log(out, q, MPFR_RNDN);
  } else {
    mpfr_t z, s, term, t;
    mpfr_inits2(prec + 64, z, s, term, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_sqr(z, x, MPFR_RNDN);
    mpfr_ui_div(z, 1, z, MPFR_RNDN);
    mpfr_set_ui(s, 1, MPFR_RNDN);
    mpfr_set_ui(term, 1, MPFR_RNDN);
    // term_n = -(2n - 1) z term_{n-1}, until a term falls below 2^-(prec + 64)
    // (the series envelops R: the remainder is below the first term left out).
    for (int n = 1; n <= 6 || mpfr_get_exp(term) > -static_cast<long>(prec) - 64; ++n) {
      mpfr_mul(term, term, z, MPFR_RNDN);
      mpfr_mul_si(term, term, -(2 * n - 1), MPFR_RNDN);
      mpfr_add(s, s, term, MPFR_RNDN);
    }
    mpfr_log(s, s, MPFR_RNDN);
    mpfr_const_pi(t, MPFR_RNDN);
    mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
    mpfr_log(t, t, MPFR_RNDN);
    mpfr_div_2ui(t, t, 1, MPFR_RNDN);
    mpfr_sub(s, s, t, MPFR_RNDN);
    mpfr_log(t, x, MPFR_RNDN);
    mpfr_sub(s, s, t, MPFR_RNDN);
    mpfr_sqr(t, x, MPFR_RNDN);
    mpfr_div_2ui(t, t, 1, MPFR_RNDN);
    mpfr_sub(out, s, t, MPFR_RNDN);
    mpfr_clears(z, s, term, t, static_cast<mpfr_ptr>(nullptr));
  }
  mpfr_clears(x, q, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace vek_tools
