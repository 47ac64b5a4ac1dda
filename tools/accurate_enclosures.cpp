// SPDX-License-Identifier: MIT
// Rigorous enclosures of Q(c), Q(c + h) and phi(c) for the grid of the
// accurate phase, c = i 2^s for i_min <= i <= i_max and h = 2^(s - 1):
// what tools/gen_ugaussian_accurate_table.py needs to check its table and
// bound in interval arithmetic. It compiles and runs this file itself.
//
//   accurate_enclosures I_MIN I_MAX S PREC
//
// Prints one line per row: i, then the lower and upper ends of Q(c),
// Q(c + h) and phi(c), each as "m e" for the dyadic m 2^e. phi(c) =
// exp(-c^2/2) / sqrt(2 pi) is an MPFI interval expression. MPFI has no
// erfc, so Q(c) = erfc(c / sqrt 2) / 2 is enclosed by MPFR's erfc, which is
// correctly rounded in the directed modes, at the ends of the MPFI
// enclosure of c / sqrt 2: erfc decreases, so erfc(a_hi) rounded down and
// erfc(a_lo) rounded up enclose erfc over [a_lo, a_hi].
#include <gmp.h>
#include <mpfi.h>
#include <mpfr.h>

#include <cstdio>
#include <cstdlib>

namespace {

void print_dyadic(mpfr_srcptr x) {
  mpz_t m;
  mpz_init(m);
  const long e = mpfr_get_z_2exp(m, x);
  gmp_printf(" %Zd %ld", m, e);
  mpz_clear(m);
}

// [Q(t) rounded down, Q(t) rounded up] for t = k 2^s exactly.
void print_q(long k, int s, mpfr_prec_t prec) {
  mpfi_t a, r2;
  mpfi_init2(a, prec);
  mpfi_init2(r2, prec);
  mpfi_set_si(a, k);
  mpfi_mul_2si(a, a, s);
  mpfi_set_ui(r2, 2);
  mpfi_sqrt(r2, r2);
  mpfi_div(a, a, r2);  // t / sqrt 2
  mpfr_t lo, hi, q;
  mpfr_inits2(prec, lo, hi, q, static_cast<mpfr_ptr>(nullptr));
  mpfi_get_left(lo, a);
  mpfi_get_right(hi, a);
  mpfr_erfc(q, hi, MPFR_RNDD);
  mpfr_div_2ui(q, q, 1, MPFR_RNDD);
  print_dyadic(q);
  mpfr_erfc(q, lo, MPFR_RNDU);
  mpfr_div_2ui(q, q, 1, MPFR_RNDU);
  print_dyadic(q);
  mpfr_clears(lo, hi, q, static_cast<mpfr_ptr>(nullptr));
  mpfi_clear(a);
  mpfi_clear(r2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: accurate_enclosures I_MIN I_MAX S PREC\n");
    return 2;
  }
  const long i_min = std::atol(argv[1]), i_max = std::atol(argv[2]);
  const int s = std::atoi(argv[3]);
  const mpfr_prec_t prec = std::atol(argv[4]);
  mpfi_t c, phi, tmp;
  mpfi_init2(c, prec);
  mpfi_init2(phi, prec);
  mpfi_init2(tmp, prec);
  mpfr_t end;
  mpfr_init2(end, prec);
  for (long i = i_min; i <= i_max; ++i) {
    std::printf("%ld", i);
    print_q(i, s, prec);
    print_q(2 * i + 1, s - 1, prec);  // c + h = (2i + 1) 2^(s - 1)
    mpfi_set_si(c, i);
    mpfi_mul_2si(c, c, s);
    mpfi_sqr(phi, c);
    mpfi_div_2ui(phi, phi, 1);
    mpfi_neg(phi, phi);
    mpfi_exp(phi, phi);
    mpfi_const_pi(tmp);
    mpfi_mul_2ui(tmp, tmp, 1);
    mpfi_sqrt(tmp, tmp);
    mpfi_div(phi, phi, tmp);
    mpfi_get_left(end, phi);
    print_dyadic(end);
    mpfi_get_right(end, phi);
    print_dyadic(end);
    std::printf("\n");
  }
  mpfr_clear(end);
  mpfi_clear(c);
  mpfi_clear(phi);
  mpfi_clear(tmp);
  return 0;
}
