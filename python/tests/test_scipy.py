# SPDX-License-Identifier: MIT
"""Agreement with SciPy where SciPy is accurate, and the differences by design.

Tolerance: both sides evaluate a normal tail at a u of their own; a relative
error d in u moves a tail at u by about u^2 d relative, and SciPy's ndtr
itself is some ulps off near |u| = 1.5 (measured: up to 6.3 ulp), so the
bound is (8 + 2 u^2) ulp of the result, for results in the normal range."""
import math

import numpy as np
import pytest
from scipy import special, stats

import vek

EPS = 2.0**-52
TINY = 2.2250738585072014e-308


def assert_close(got, want, u):
    ok = got > TINY
    rel = np.abs(got - want)[ok] / got[ok]
    assert np.all(rel <= (8 + 2 * u[ok]**2) * EPS), np.max(rel / ((8 + 2 * u[ok]**2) * EPS))


def test_normal_tails_agree_with_ndtr():
    u = np.linspace(-37.5, 37.5, 30001)
    assert_close(vek.cdf_ugaussian_P(u), special.ndtr(u), u)
    assert_close(vek.cdf_ugaussian_Q(u), special.ndtr(-u), u)


def test_lognormal_tails_agree_with_lognorm():
    mu, sigma = 0.5, 1.25
    z = np.linspace(-8, 8, 4001)
    x = np.exp(mu + sigma * z)
    dist = stats.lognorm(s=sigma, scale=math.exp(mu))
    assert_close(vek.cdf_lognormal_P(x, mu, sigma), dist.cdf(x), z)
    assert_close(vek.cdf_lognormal_Q(x, mu, sigma), dist.sf(x), z)


@pytest.mark.parametrize("x", [-1.0, -1e-300, -np.inf])
def test_negative_x_is_nan_here_where_scipy_gives_0_and_1(x):
    assert stats.lognorm.cdf(x, s=1.0) == 0.0 and stats.lognorm.sf(x, s=1.0) == 1.0
    assert np.isnan(vek.cdf_lognormal_P(x, 0.0, 1.0))
    assert np.isnan(vek.cdf_lognormal_Q(x, 0.0, 1.0))


def test_zero_and_negative_sigma_where_scipy_gives_nan():
    # SciPy refuses a scale parameter s <= 0; here sigma = 0 is a step at
    # exp(mu) and a negative sigma swaps the tails.
    assert np.isnan(stats.lognorm.cdf(2.0, s=0.0)) and np.isnan(stats.lognorm.cdf(2.0, s=-1.0))
    assert vek.cdf_lognormal_P(2.0, 0.0, 0.0) == 1.0
    assert vek.cdf_lognormal_P(2.0, 0.0, -1.0) == vek.cdf_lognormal_Q(2.0, 0.0, 1.0)


def test_subnormal_lower_tail_where_ndtr_underflows():
    # Phi(-38) = 2.8854283600688e-316 (mpmath); the table row rounds it to a
    # subnormal double, and ndtr gives 0.
    assert special.ndtr(-38.0) == 0.0
    assert vek.cdf_ugaussian_P(-38.0) == float.fromhex("0x0.00000037b23b8p-1022")
    assert vek.cdf_ugaussian_Q(38.0) == vek.cdf_ugaussian_P(-38.0)
