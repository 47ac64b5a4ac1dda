// SPDX-License-Identifier: MIT
// The reference for the tools and the tests that link MPFR:
// Q(u) = erfc(u / sqrt 2) / 2 in MPFR, with sqrt 2 and the quotient carried
// at the given working precision and erfc rounded to the precision of out
// (exact_q), or rounded to a double in any direction, rigorously
// (rounded_q).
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

// Q(u) rounded to a double in each direction of rnd (n of them) into out,
// rigorously: the working precision doubles (from 128 bits) until the ends of
// an enclosure of Q(u) round alike in every direction. The enclosure:
// u/sqrt 2 between its roundings by the two roundings of sqrt 2, erfc
// decreasing, each end rounded outward. At u = 0 the enclosure is exact
// (1/2); near 0 it needs about 1,100 bits (Q(u) - 1/2 ~ -0.4 u). NaN where
// 2^14 bits do not decide.
inline void rounded_q(double u, const mpfr_rnd_t* rnd, int n, double* out) {
  for (int k = 0; k < n; ++k) out[k] = __builtin_nan("");
  for (mpfr_prec_t prec = 128; prec <= 16384; prec *= 2) {
    mpfr_t x, r2lo, r2hi, slo, shi, qlo, qhi;
    mpfr_inits2(prec, r2lo, r2hi, slo, shi, qlo, qhi, static_cast<mpfr_ptr>(nullptr));
    mpfr_init2(x, 64);
    mpfr_set_d(x, u, MPFR_RNDN);  // exact
    mpfr_sqrt_ui(r2lo, 2, MPFR_RNDD);
    mpfr_sqrt_ui(r2hi, 2, MPFR_RNDU);
    const bool pos = u >= 0;
    mpfr_div(slo, x, pos ? r2hi : r2lo, MPFR_RNDD);
    mpfr_div(shi, x, pos ? r2lo : r2hi, MPFR_RNDU);
    mpfr_erfc(qlo, shi, MPFR_RNDD);
    mpfr_erfc(qhi, slo, MPFR_RNDU);
    mpfr_div_2ui(qlo, qlo, 1, MPFR_RNDD);  // exact
    mpfr_div_2ui(qhi, qhi, 1, MPFR_RNDU);
    bool all = true;
    for (int k = 0; k < n; ++k) {
      const double lo = mpfr_get_d(qlo, rnd[k]), hi = mpfr_get_d(qhi, rnd[k]);
      if (lo == hi)
        out[k] = lo;
      else
        all = false;
    }
    mpfr_clears(x, r2lo, r2hi, slo, shi, qlo, qhi, static_cast<mpfr_ptr>(nullptr));
    if (all) return;
  }
}

}  // namespace vek_tools
