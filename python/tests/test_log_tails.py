# SPDX-License-Identifier: MIT
"""The four log-tail ufuncs against the committed mpmath table of the C
library's tests (tests/data/ugaussian_log_reference.txt, made by
tools/gen_ugaussian_log_reference.py), bit for bit, and their special values.
The lognormal log-tails are taken at x = 1, where log x = 0 in every C library,
with sigma a power of two, so that u = (log x - mu) / sigma = -mu / sigma is the
table's u exactly."""
import pathlib

import numpy as np
import pytest

import vek
from conftest import assert_same_bits

TABLE = (pathlib.Path(__file__).resolve().parents[2] / "tests" / "data"
         / "ugaussian_log_reference.txt")


def load():
    rows = [line.split() for line in TABLE.read_text().splitlines() if not line.startswith("#")]
    return np.array([[float.fromhex(v) for v in row] for row in rows]).T


def test_normal_log_tails_match_the_table():
    u, logp, logq = load()
    assert u.size > 8000
    assert_same_bits(vek.cdf_ugaussian_logP(u), logp)
    assert_same_bits(vek.cdf_ugaussian_logQ(u), logq)


@pytest.mark.parametrize("sigma", [1.0, 0.5, 4.0])
def test_lognormal_log_tails_match_the_table(sigma):
    u, logp, logq = load()
    keep = np.abs(u) < 1e150  # -u * sigma stays finite and exact
    u, logp, logq = u[keep], logp[keep], logq[keep]
    mu = -u * sigma
    assert_same_bits(vek.cdf_lognormal_logP(1.0, mu, sigma), logp)
    assert_same_bits(vek.cdf_lognormal_logQ(1.0, mu, sigma), logq)


def test_special_values():
    inf, nan = np.inf, np.nan
    u = np.array([0.0, -0.0, inf, -inf, nan, 1.9e154, -1e300])
    assert_same_bits(vek.cdf_ugaussian_logQ(u),
                     [-np.log(2.0), -np.log(2.0), -inf, 0.0, nan, -inf, -0.0])
    assert_same_bits(vek.cdf_ugaussian_logP(-u), vek.cdf_ugaussian_logQ(u))
    # x = 0 and x = inf, and a negative x.
    assert_same_bits(vek.cdf_lognormal_logQ([0.0, inf, -1.0], 0.0, 1.0), [0.0, -inf, nan])
    assert_same_bits(vek.cdf_lognormal_logP([0.0, inf, -1.0], 0.0, 1.0), [-inf, 0.0, nan])


def test_in_place_and_strided():
    u, _, logq = load()
    out = np.full(2 * u.size, 1.0)[::-2]
    vek.cdf_ugaussian_logQ(u, out=out)
    assert_same_bits(out, logq)
    v = u.copy()
    vek.cdf_ugaussian_logQ(v, out=v)
    assert_same_bits(v, logq)
