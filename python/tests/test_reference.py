# SPDX-License-Identifier: MIT
"""The four ufuncs against the committed mpmath table (data/reference.txt,
made by make_reference_table.py), bit for bit: the normal tails at the
table's u, the lognormal tails at its (x, mu, sigma). The points run from the
subnormal lower tail to the far upper tail; at each of them the library's
result is the correctly rounded one."""
import pathlib

import numpy as np

import vek
from conftest import assert_same_bits

TABLE = pathlib.Path(__file__).with_name("data") / "reference.txt"


def load():
    rows = [line.split() for line in TABLE.read_text().splitlines() if not line.startswith("#")]
    return np.array([[float.fromhex(v) for v in row] for row in rows]).T


def test_normal_tails_match_the_table():
    _, _, _, u, p, q = load()
    assert_same_bits(vek.cdf_ugaussian_P(u), p)
    assert_same_bits(vek.cdf_ugaussian_Q(u), q)


def test_lognormal_tails_match_the_table():
    x, mu, sigma, _, p, q = load()
    assert_same_bits(vek.cdf_lognormal_P(x, mu, sigma), p)
    assert_same_bits(vek.cdf_lognormal_Q(x, mu, sigma), q)


def test_table_reaches_both_far_tails():
    """The table is only as strong as its points: subnormal and tiny results."""
    _, _, _, u, p, q = load()
    assert p.min() < 2.2250738585072014e-308 and q.min() < 2.2250738585072014e-308
    assert (np.abs(u) > 37).sum() >= 4
