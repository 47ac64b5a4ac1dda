# SPDX-License-Identifier: MIT
"""Shared helpers: the C library's own scalar functions over arrays, and bit
comparison that treats every NaN alike."""
import numpy as np
import pytest

from vek import _clib


def library(tail, x, mu, sigma):
    """vek_cdf_lognormal_<tail>(x, mu, sigma) called once per element, in C,
    after broadcasting: the results the ufuncs must reproduce bit for bit."""
    x, mu, sigma = np.broadcast_arrays(*(np.asarray(a, dtype=np.float64) for a in (x, mu, sigma)))
    out = np.empty(x.shape)
    flat_out = out.reshape(-1)
    for i, (xi, mi, si) in enumerate(zip(x.ravel(), mu.ravel(), sigma.ravel())):
        _clib.c_loop("scalar_" + tail, np.array([xi]), mi, si, flat_out[i:i + 1])
    return out


def assert_same_bits(got, want):
    """Equal as bit patterns (so -0 differs from +0), except that any NaN
    matches any NaN. Mismatches are listed in hex."""
    got, want = np.asarray(got, dtype=np.float64), np.asarray(want, dtype=np.float64)
    assert got.shape == want.shape
    both_nan = np.isnan(got) & np.isnan(want)
    bad = (got.view(np.uint64) != want.view(np.uint64)) & ~both_nan
    assert not bad.any(), [(float(g).hex(), float(w).hex())
                           for g, w in zip(got[bad][:10], want[bad][:10])]


@pytest.fixture(autouse=True)
def quiet_fp_warnings():
    """log(0) and log(-1) raise IEEE flags, which NumPy turns into warnings."""
    with np.errstate(all="ignore"):
        yield
