# SPDX-License-Identifier: MIT
"""Lognormal and standard normal tail probabilities, quantiles and densities
as NumPy ufuncs.

cdf_lognormal_P(x, mu, sigma)     Pr(X <= x), ln X ~ N(mu, sigma^2)
cdf_lognormal_Q(x, mu, sigma)     Pr(X > x), computed directly
cdf_ugaussian_P(u)                Pr(Z <= u), Z standard normal
cdf_ugaussian_Q(u)                Pr(Z > u), computed directly
cdf_ugaussian_Pinv(p)             the z with Pr(Z <= z) = p
cdf_ugaussian_Qinv(p)             the z with Pr(Z > z) = p
cdf_lognormal_Pinv(p, mu, sigma)  the x with Pr(X <= x) = p
cdf_lognormal_Qinv(p, mu, sigma)  the x with Pr(X > x) = p
pdf_ugaussian(u)                  the standard normal density
pdf_lognormal(x, mu, sigma)       the lognormal density
cdf_lognormal_logP(x, mu, sigma)  log Pr(X <= x)
cdf_lognormal_logQ(x, mu, sigma)  log Pr(X > x)
cdf_ugaussian_logP(u)             log Pr(Z <= u)
cdf_ugaussian_logQ(u)             log Pr(Z > u)

Each is a true NumPy ufunc (broadcasting, out=, where=, casting to float64)
and gives the same bits as the C function of the same name with a vek_
prefix. The normal functions are correctly rounded for every double.

Conventions of the lognormal tails, beside scipy.stats.lognorm(s=sigma,
scale=exp(mu)) and scipy.special.ndtr:

  input          vek                                  SciPy
  sigma < 0      the tail flips:                      NaN (R's plnorm: NaN)
                 P(x; mu, -s) = Q(x; mu, s)
  sigma = 0      a step at exp(mu): P is 0 below,     NaN
                 1 above (NaN at exp(mu) itself;
                 sigma = -0 reverses the step)
  mu = -inf      P = 1, Q = 0 for x > 0, sigma > 0    NaN (scale = 0)
  x < 0          NaN                                  cdf 0, sf 1
  arguments      positional only: (x, mu, sigma);     keywords s=, scale=
                 mu= and sigma= are not keywords
  float32 input  computed in double, float64 result   the same (scipy.special.ndtr:
                                                      float32 result)

A NaN argument gives NaN (the same NaN, no warning), as in SciPy.
"""
from ._ufuncs import __version__ as __version__
from ._ufuncs import cdf_lognormal_P, cdf_lognormal_Q, cdf_ugaussian_P, cdf_ugaussian_Q
from ._ufuncs import cdf_lognormal_Pinv, cdf_lognormal_Qinv, cdf_ugaussian_Pinv, cdf_ugaussian_Qinv
from ._ufuncs import pdf_lognormal, pdf_ugaussian
from ._ufuncs import cdf_lognormal_logP, cdf_lognormal_logQ, cdf_ugaussian_logP, cdf_ugaussian_logQ

__all__ = ["cdf_lognormal_P", "cdf_lognormal_Q", "cdf_ugaussian_P", "cdf_ugaussian_Q",
           "cdf_lognormal_Pinv", "cdf_lognormal_Qinv", "cdf_ugaussian_Pinv", "cdf_ugaussian_Qinv",
           "pdf_lognormal", "pdf_ugaussian",
           "cdf_lognormal_logP", "cdf_lognormal_logQ", "cdf_ugaussian_logP", "cdf_ugaussian_logQ"]
