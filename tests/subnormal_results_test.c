/* SPDX-License-Identifier: MIT */
/* A C program linked against the shared library keeps gradual underflow:
 * loading the library sets no floating-point mode (a crtfastmath.o linked
 * into it would set flush-to-zero and denormals-are-zero in the whole
 * process). The library's subnormal results, and the program's own
 * subnormal arithmetic, survive. Values in hex from the committed
 * reference table (tests/data/ugaussian_reference.txt) and the least
 * subnormal Q reaches. */
#include <stdio.h>
#include <string.h>
#include <vek/cdf.h>

/* By bit pattern: under denormals-are-zero a comparison would take a
 * subnormal for 0. */
static int check(const char* what, double got, double want) {
  unsigned long long g, w;
  memcpy(&g, &got, sizeof g);
  memcpy(&w, &want, sizeof w);
  if (g == w) return 0;
  printf("%s: got %a, want %a\n", what, got, want);
  return 1;
}

int main(void) {
  volatile double least_normal = 0x1p-1022, third = 0x1.5555555555555p-2,
                  subnormal = 0x0.000009b3cc044p-1022;
  int fail = 0;
  fail += check("Q(0x1.2f33333333339p+5)", vek_cdf_ugaussian_Q(0x1.2f33333333339p+5),
                0x0.000009b3cc044p-1022);
  fail += check("P(-0x1.2c27bb2fec56dp+5)", vek_cdf_ugaussian_P(-0x1.2c27bb2fec56dp+5),
                0x0.ffcd3372f2372p-1022);
  fail += check("Q(38.48)", vek_cdf_ugaussian_Q(38.48), 0x1p-1074);
  /* The program's own arithmetic: a rounded subnormal product (flushed to 0
   * under flush-to-zero), and a subnormal operand (read as 0 under
   * denormals-are-zero). */
  fail += check("2^-1022 * 0x1.5555555555555p-2", least_normal * third, 0x0.5555555555555p-1022);
  fail += check("subnormal * 2^1022", subnormal * 0x1p+1022, 0x0.000009b3cc044p+0);
  if (!fail) printf("subnormal results survive\n");
  return fail != 0;
}
