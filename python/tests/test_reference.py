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


def test_table_in_mixed_order_through_strided_outputs():
    """Blocks that mix the regions (here the table's rows, shuffled) are
    computed region by region, out of order, and blocks of one region in
    order: the bits must land in their own places either way, also where the
    order changes from block to block, through a reversed strided output and
    in place."""
    x, mu, sigma, u, p, q = load()
    rng = np.random.default_rng(11)
    mixed = rng.permutation(np.tile(np.arange(u.size), 12))
    central = np.tile(np.flatnonzero(np.abs(u) < 4), 30)
    order = np.concatenate([mixed, central, mixed[::-1], central[:300]])
    cases = [(vek.cdf_ugaussian_P, (u,), p), (vek.cdf_ugaussian_Q, (u,), q),
             (vek.cdf_lognormal_P, (x, mu, sigma), p), (vek.cdf_lognormal_Q, (x, mu, sigma), q)]
    for ufunc, args, want in cases:
        args = [a[order] for a in args]
        out = np.full(2 * order.size, -1.0)[::-2]
        ufunc(*args, out=out)
        assert_same_bits(out, want[order])
        ufunc(*args, out=args[0])
        assert_same_bits(args[0], want[order])


def test_table_reaches_both_far_tails():
    """The table is only as strong as its points: subnormal and tiny results."""
    _, _, _, u, p, q = load()
    assert p.min() < 2.2250738585072014e-308 and q.min() < 2.2250738585072014e-308
    assert (np.abs(u) > 37).sum() >= 4
