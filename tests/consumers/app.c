/* SPDX-License-Identifier: MIT */
/* The parent's program. It must compile with the parent's own settings: no
   build type, so no NDEBUG, and the parent's own flag. */
#ifdef NDEBUG
#error "NDEBUG is defined: the parent's build type was changed"
#endif
#ifndef VEK_PARENT_FLAG
#error "the parent's C flags were lost"
#endif
#include <assert.h>
#include <stdio.h>
#include <vek/cdf.h>

#include "stats.h"

int main(void) {
  /* Pr(1 < X <= e) for ln X ~ N(0, 1) is Phi(1) - 1/2 = 0.34134474606854293 */
  const double p = parent_interval_probability(1.0, 2.718281828459045, 0.0, 1.0);
  printf("interval probability %.17g\n", p);
  assert(vek_cdf_ugaussian_Q(0.0) == 0.5);
  return (p > 0.3413447460685 && p < 0.3413447460686) ? 0 : 1;
}
