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

Each is a true NumPy ufunc (broadcasting, out=, where=, casting to float64)
and gives the same bits as the C function of the same name with a vek_
prefix. A negative x gives NaN, where SciPy's lognorm gives 0 or 1.
"""
from ._ufuncs import __version__, cdf_lognormal_P, cdf_lognormal_Q, cdf_ugaussian_P, cdf_ugaussian_Q
from ._ufuncs import cdf_lognormal_Pinv, cdf_lognormal_Qinv, cdf_ugaussian_Pinv, cdf_ugaussian_Qinv
from ._ufuncs import pdf_lognormal, pdf_ugaussian

__all__ = ["cdf_lognormal_P", "cdf_lognormal_Q", "cdf_ugaussian_P", "cdf_ugaussian_Q",
           "cdf_lognormal_Pinv", "cdf_lognormal_Qinv", "cdf_ugaussian_Pinv", "cdf_ugaussian_Qinv",
           "pdf_lognormal", "pdf_ugaussian"]
