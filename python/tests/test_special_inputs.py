# SPDX-License-Identifier: MIT
"""Special inputs, and bit-for-bit equality with the C functions on hostile
inputs (every combination of special doubles, then random bit patterns)."""
import math

import numpy as np
import pytest

import vek
from conftest import assert_same_bits, library

inf, nan = math.inf, math.nan

# x, mu, sigma, P, Q: what IEEE arithmetic makes of u = (ln x - mu) / sigma.
SPECIAL = [
    (-1.0, 0.0, 1.0, nan, nan),  # negative x: NaN by design
    (-inf, 0.0, 1.0, nan, nan),
    (0.0, 0.0, 1.0, 0.0, 1.0),  # u = -inf
    (-0.0, 0.0, 1.0, 0.0, 1.0),
    (inf, 0.0, 1.0, 1.0, 0.0),  # u = +inf
    (1.0, 0.0, 3.0, 0.5, 0.5),  # u = 0
    (1.0, 0.0, inf, 0.5, 0.5),
    (2.0, 0.0, 0.0, 1.0, 0.0),  # sigma = +0: a step at exp(mu)
    (0.5, 0.0, 0.0, 0.0, 1.0),
    (2.0, 0.0, -0.0, 0.0, 1.0),  # sigma = -0: the step reversed
    (1.0, 0.0, 0.0, nan, nan),  # 0 / 0
    (5.0, 1.0, inf, 0.5, 0.5),
    (5.0, inf, 1.0, 0.0, 1.0),  # mu = +inf
    (inf, inf, 1.0, nan, nan),  # inf - inf
    (nan, 0.0, 1.0, nan, nan),
    (1.0, nan, 1.0, nan, nan),
    (1.0, 0.0, nan, nan, nan),
]


@pytest.mark.parametrize("x, mu, sigma, p, q", SPECIAL)
def test_special_inputs(x, mu, sigma, p, q):
    assert_same_bits(vek.cdf_lognormal_P(x, mu, sigma), p)
    assert_same_bits(vek.cdf_lognormal_Q(x, mu, sigma), q)


@pytest.mark.parametrize("u, p, q", [(-inf, 0.0, 1.0), (inf, 1.0, 0.0), (0.0, 0.5, 0.5),
                                     (-0.0, 0.5, 0.5), (nan, nan, nan), (-40.0, 0.0, 1.0)])
def test_normal_special_inputs(u, p, q):
    assert_same_bits(vek.cdf_ugaussian_P(u), p)
    assert_same_bits(vek.cdf_ugaussian_Q(u), q)


def test_negative_sigma_swaps_the_tails():
    x = np.geomspace(1e-3, 1e3, 101)
    assert_same_bits(vek.cdf_lognormal_P(x, 0.25, -1.5), vek.cdf_lognormal_Q(x, 0.25, 1.5))


HOSTILE = np.array([0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-300, 0.5,
                    1.0 - 2**-53, 1.0, 1.0 + 2**-52, 2.0, 700.0, 1.7976931348623157e308,
                    -1.0, inf, -inf, nan, -nan])


@pytest.mark.parametrize("tail, ufunc", [("P", vek.cdf_lognormal_P), ("Q", vek.cdf_lognormal_Q)])
def test_hostile_inputs_match_the_c_function(tail, ufunc):
    """Every (x, mu, sigma) of special doubles, broadcast to one 3-D call, then
    random bit patterns, whose NaN payloads and subnormals must pass as well."""
    grid = (HOSTILE[:, None, None], HOSTILE[None, :, None], HOSTILE[None, None, :])
    assert_same_bits(ufunc(*grid), library(tail, *grid))
    bits = np.random.default_rng(2024).integers(0, 2**64, size=(3, 3000), dtype=np.uint64)
    x, mu, sigma = bits.view(np.float64)
    got = ufunc(x, mu, sigma)
    want = library(tail, x, mu, sigma)
    assert np.array_equal(got.view(np.uint64), want.view(np.uint64))  # NaN payloads too
