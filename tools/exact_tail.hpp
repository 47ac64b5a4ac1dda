// SPDX-License-Identifier: MIT
// The reference for the tools and the tests that link MPFR:
// Q(u) = erfc(u / sqrt 2) / 2 and phi(u) = exp(-u^2/2) / sqrt(2 pi) in MPFR,
// carried at a working precision and rounded to the precision of out
// (exact_q, exact_phi), or rounded to a double in any direction, rigorously
// (rounded_q, rounded_phi).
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

// phi(u) = exp(-u^2/2) / sqrt(2 pi), the exponential and the quotient carried
// at the given working precision, rounded to the precision of out.
inline void exact_phi(mpfr_t out, const mpfr_t u, mpfr_prec_t working) {
  mpfr_t v, c;
  mpfr_inits2(working, v, c, static_cast<mpfr_ptr>(nullptr));
  mpfr_sqr(v, u, MPFR_RNDN);
  mpfr_div_2ui(v, v, 1, MPFR_RNDN);
  mpfr_neg(v, v, MPFR_RNDN);
  mpfr_exp(v, v, MPFR_RNDN);
  mpfr_const_pi(c, MPFR_RNDN);
  mpfr_mul_2ui(c, c, 1, MPFR_RNDN);
  mpfr_sqrt(c, c, MPFR_RNDN);
  mpfr_div(out, v, c, MPFR_RNDN);
  mpfr_clears(v, c, static_cast<mpfr_ptr>(nullptr));
}

// The value of an enclosure [lo, hi] (enclose(u, lo, hi) at the precision of
// lo and hi) rounded to a double in each direction of rnd (n of them) into
// out, rigorously: the working precision doubles (from 128 bits) until the
// ends round alike in every direction; NaN where 2^14 bits do not decide.
template <class Enclose>
void rounded_enclosed(double u, Enclose enclose, const mpfr_rnd_t* rnd, int n, double* out) {
  for (int k = 0; k < n; ++k) out[k] = __builtin_nan("");
  for (mpfr_prec_t prec = 128; prec <= 16384; prec *= 2) {
    mpfr_t lo, hi;
    mpfr_inits2(prec, lo, hi, static_cast<mpfr_ptr>(nullptr));
    enclose(u, lo, hi);
    bool all = true;
    for (int k = 0; k < n; ++k) {
      const double a = mpfr_get_d(lo, rnd[k]), b = mpfr_get_d(hi, rnd[k]);
      if (a == b)
        out[k] = a;
      else
        all = false;
    }
    mpfr_clears(lo, hi, static_cast<mpfr_ptr>(nullptr));
    if (all) return;
  }
}

// Q(u) rounded to a double in each direction of rnd, rigorously. The
// enclosure: u/sqrt 2 between its roundings by the two roundings of sqrt 2,
// erfc decreasing, each end rounded outward. At u = 0 it is exact (1/2);
// near 0 it needs about 1,100 bits (Q(u) - 1/2 ~ -0.4 u).
inline void rounded_q(double u, const mpfr_rnd_t* rnd, int n, double* out) {
  const auto enclose = [](double v, mpfr_t qlo, mpfr_t qhi) {
    const mpfr_prec_t prec = mpfr_get_prec(qlo);
    mpfr_t x, r2lo, r2hi, slo, shi;
    mpfr_inits2(prec, r2lo, r2hi, slo, shi, static_cast<mpfr_ptr>(nullptr));
    mpfr_init2(x, 64);
    mpfr_set_d(x, v, MPFR_RNDN);  // exact
    mpfr_sqrt_ui(r2lo, 2, MPFR_RNDD);
    mpfr_sqrt_ui(r2hi, 2, MPFR_RNDU);
    const bool pos = v >= 0;
    mpfr_div(slo, x, pos ? r2hi : r2lo, MPFR_RNDD);
    mpfr_div(shi, x, pos ? r2lo : r2hi, MPFR_RNDU);
    mpfr_erfc(qlo, shi, MPFR_RNDD);
    mpfr_erfc(qhi, slo, MPFR_RNDU);
    mpfr_div_2ui(qlo, qlo, 1, MPFR_RNDD);  // exact
    mpfr_div_2ui(qhi, qhi, 1, MPFR_RNDU);
    mpfr_clears(x, r2lo, r2hi, slo, shi, static_cast<mpfr_ptr>(nullptr));
  };
  rounded_enclosed(u, enclose, rnd, n, out);
}

// phi(u) rounded to a double in each direction of rnd, rigorously: u^2/2 is
// exact (106 bits at most), exp(-u^2/2) and sqrt(2 pi) are rounded outward,
// and the quotient too.
inline void rounded_phi(double u, const mpfr_rnd_t* rnd, int n, double* out) {
  const auto enclose = [](double v, mpfr_t plo, mpfr_t phi) {
    const mpfr_prec_t prec = mpfr_get_prec(plo);
    mpfr_t s, elo, ehi, clo, chi;
    mpfr_inits2(prec, s, elo, ehi, clo, chi, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(s, v, MPFR_RNDN);  // exact
    mpfr_sqr(s, s, MPFR_RNDN);    // exact: prec >= 128 > 106
    mpfr_div_2ui(s, s, 1, MPFR_RNDN);
    mpfr_neg(s, s, MPFR_RNDN);
    mpfr_exp(elo, s, MPFR_RNDD);
    mpfr_exp(ehi, s, MPFR_RNDU);
    mpfr_const_pi(clo, MPFR_RNDD);
    mpfr_const_pi(chi, MPFR_RNDU);
    mpfr_mul_2ui(clo, clo, 1, MPFR_RNDD);
    mpfr_mul_2ui(chi, chi, 1, MPFR_RNDU);
    mpfr_sqrt(clo, clo, MPFR_RNDD);
    mpfr_sqrt(chi, chi, MPFR_RNDU);
    mpfr_div(plo, elo, chi, MPFR_RNDD);
    mpfr_div(phi, ehi, clo, MPFR_RNDU);
    mpfr_clears(s, elo, ehi, clo, chi, static_cast<mpfr_ptr>(nullptr));
  };
  rounded_enclosed(u, enclose, rnd, n, out);
}

}  // namespace vek_tools
