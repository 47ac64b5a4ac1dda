# SPDX-License-Identifier: MIT
"""The ufuncs behave like any NumPy ufunc: broadcasting, out=, where=, casting,
0-d inputs, empty arrays, strides, pandas. The expected values come from the C
library's scalar functions (conftest.library), called once per element."""
import numpy as np
import pandas as pd
import pytest

import vek
from conftest import assert_same_bits, library

RNG = np.random.default_rng(7)
# Lengths around the block of 256 elements, and a mix with both far tails.
X = np.exp(0.5 + 1.25 * RNG.uniform(-38, 38, size=1000))


def test_ufunc_signatures_and_docstrings():
    for f, nin, c_name, scipy_name in [
            (vek.cdf_lognormal_P, 3, "vek_cdf_lognormal_P", "lognorm(s=sigma, scale=exp(mu)).cdf"),
            (vek.cdf_lognormal_Q, 3, "vek_cdf_lognormal_Q", "lognorm(s=sigma, scale=exp(mu)).sf"),
            (vek.cdf_ugaussian_P, 1, "vek_cdf_ugaussian_P", "ndtr(u)"),
            (vek.cdf_ugaussian_Q, 1, "vek_cdf_ugaussian_Q", "ndtr(-u)")]:
        assert isinstance(f, np.ufunc)
        assert (f.nin, f.nout, f.types) == (nin, 1, ["d" * nin + "->d"])
        assert c_name in f.__doc__ and scipy_name in f.__doc__
    # The conventions that differ from SciPy, one row each, in the module's
    # docstring and the lognormal ufuncs'.
    for doc in (vek.__doc__, vek.cdf_lognormal_P.__doc__, vek.cdf_lognormal_Q.__doc__):
        for row in ("sigma < 0      the tail flips", "sigma = 0      a step at exp(mu)",
                    "mu = -inf      P = 1", "x < 0          NaN", "positional only",
                    "float32 input  computed in double"):
            assert row in doc, row


@pytest.mark.parametrize("n", [0, 1, 255, 256, 257, 1000])
@pytest.mark.parametrize("tail, ufunc", [("P", vek.cdf_lognormal_P), ("Q", vek.cdf_lognormal_Q)])
def test_block_edges_and_strides(n, tail, ufunc):
    want = library(tail, X[:n], 0.5, 1.25)
    assert_same_bits(ufunc(X[:n], 0.5, 1.25), want)
    # Strided, reversed and 2-D Fortran-ordered views of the same inputs.
    wide = np.repeat(X[:n], 3)
    assert_same_bits(ufunc(wide[::3], 0.5, 1.25), want)
    assert_same_bits(ufunc(X[:n][::-1], 0.5, 1.25)[::-1], want)
    if n == 1000:
        xf = np.asfortranarray(X.reshape(25, 40))
        assert_same_bits(ufunc(xf, 0.5, 1.25), want.reshape(25, 40))
        assert_same_bits(ufunc(xf.T, 0.5, 1.25), want.reshape(25, 40).T)


def test_broadcasting_of_all_three_arguments():
    x = X[:6].reshape(6, 1, 1)
    mu = np.array([-1.0, 0.0, 2.5]).reshape(1, 3, 1)
    sigma = np.array([0.5, 4.0])
    got = vek.cdf_lognormal_P(x, mu, sigma)
    assert got.shape == (6, 3, 2)
    assert_same_bits(got, library("P", x, mu, sigma))


def test_out_and_in_place():
    out = np.full(1000, -1.0)
    assert vek.cdf_lognormal_Q(X, 0.5, 1.25, out=out) is out
    assert_same_bits(out, library("Q", X, 0.5, 1.25))
    x = X.copy()  # out is x itself: each block reads all of x before it writes
    vek.cdf_lognormal_P(x, 0.5, 1.25, out=x)
    assert_same_bits(x, library("P", X, 0.5, 1.25))
    u = X.copy()
    vek.cdf_ugaussian_P(u[1:], out=u[:-1])  # overlapping views: NumPy buffers them
    assert_same_bits(u[:-1], vek.cdf_ugaussian_P(X[1:]))


def test_where_leaves_masked_elements():
    mask = np.arange(1000) % 3 == 0
    out = np.full(1000, 7.0)
    vek.cdf_lognormal_P(X, 0.5, 1.25, out=out, where=mask)
    assert_same_bits(out[mask], library("P", X[mask], 0.5, 1.25))
    assert np.all(out[~mask] == 7.0)


@pytest.mark.parametrize("dtype", [np.float32, np.float16, np.int8, np.int32, np.int64,
                                   np.uint16, np.uint64, bool])
def test_real_dtypes_are_cast_to_float64(dtype):
    x = np.array([0, 1, 2, 3, 7, 100], dtype=dtype)
    got = vek.cdf_lognormal_P(x, np.int16(1), np.float32(0.5))
    assert got.dtype == np.float64
    assert_same_bits(got, library("P", x.astype(np.float64), 1.0, np.float64(np.float32(0.5))))
    assert_same_bits(vek.cdf_ugaussian_Q(x), vek.cdf_ugaussian_Q(x.astype(np.float64)))


def test_non_real_dtypes_are_refused():
    for bad in (np.array([1 + 1j]), np.array(["1.0"]), np.array([1.0], dtype=np.longdouble)):
        with pytest.raises(TypeError):
            vek.cdf_lognormal_P(bad, 0.0, 1.0)


# Type resolution, by the kind of operand: NumPy resolves 0-d operands (and
# the Python scalars it converts to them) by their values, and the ufuncs
# give all-float64 operands their one loop directly. Each row: x, mu, sigma,
# keywords, and the result's dtype or the error NumPy raises.
F8, F4, XS = np.dtype(np.float64), np.dtype(np.float32), X[:4]
RESOLUTION = [
    (XS, 0.5, 1.25, {}, F8),
    (XS, np.array(0.5), np.array(1.25), {}, F8),
    (XS.astype(">f8"), np.array(0.5, dtype=">f8"), 1.25, {}, F8),
    (XS, np.int8(1), np.array(True), {}, F8),
    (XS.astype(F4), np.float32(0.5), np.array(1.25, dtype=F4), {}, F8),
    (XS, 0.5, 1.25, {"out": np.empty(4, dtype=F4)}, F4),
    (XS, 0.5, 1.25, {"out": np.empty(4, dtype=">f8")}, np.dtype(">f8")),
    (XS, 0.5, 1.25, {"out": np.empty(4, dtype=np.int64)}, TypeError),
    (XS, np.array(0.5), 1.25, {"casting": "no"}, F8),
    (XS.astype(F4), 0.5, 1.25, {"casting": "no"}, TypeError),
    (XS, 0.5, 1.25, {"dtype": F8}, F8),
    (XS, 0.5, 1.25, {"signature": "ddd->d"}, F8),
    (XS, 0.5, 1.25, {"dtype": F4}, TypeError),
    (XS, np.array(1 + 0j), 1.25, {}, TypeError),
    (XS, np.array("0.5"), 1.25, {}, TypeError),
]


@pytest.mark.parametrize("x, mu, sigma, keywords, want", RESOLUTION)
def test_type_resolution_of_scalar_and_array_operands(x, mu, sigma, keywords, want):
    if want is TypeError:
        with pytest.raises(TypeError):
            vek.cdf_lognormal_P(x, mu, sigma, **keywords)
        return
    got = vek.cdf_lognormal_P(x, mu, sigma, **keywords)
    assert got.dtype == want
    if "out" in keywords:
        assert got is keywords["out"]
    exact = library("P", np.asarray(x, dtype=F8), np.asarray(mu, dtype=F8),
                    np.asarray(sigma, dtype=F8))
    assert_same_bits(got, exact.astype(want).astype(F8))


def test_zero_d_inputs_give_scalars_and_empty_arrays_stay_empty():
    for args in [(2.0, 0.0, 1.0), (np.float64(2.0), 0, 1), (np.array(2.0), 0.0, np.array(1.0))]:
        r = vek.cdf_lognormal_P(*args)
        assert type(r) is np.float64
        assert r == library("P", 2.0, 0.0, 1.0)
    assert type(vek.cdf_ugaussian_P(0.0)) is np.float64 and vek.cdf_ugaussian_P(0.0) == 0.5
    for shape in [(0,), (2, 0), (0, 3)]:
        assert vek.cdf_lognormal_Q(np.empty(shape), 0.0, 1.0).shape == shape
        assert vek.cdf_ugaussian_Q(np.empty(shape)).shape == shape


def test_nan_flows_through_each_argument():
    x = np.array([np.nan, 2.0, 2.0, 2.0])
    mu = np.array([0.0, np.nan, 0.0, 0.0])
    sigma = np.array([1.0, 1.0, np.nan, 1.0])
    for f in (vek.cdf_lognormal_P, vek.cdf_lognormal_Q):
        assert np.isnan(f(x, mu, sigma)).tolist() == [True, True, True, False]


def test_pandas_series_keep_their_index():
    s = pd.Series(X[:5], index=list("abcde"), name="x")
    got = vek.cdf_lognormal_P(s, 0.5, 1.25)
    assert isinstance(got, pd.Series) and list(got.index) == list("abcde")
    assert_same_bits(got.to_numpy(), library("P", X[:5], 0.5, 1.25))
    frame = pd.DataFrame({"u": [-1.0, 0.0, 3.0]})
    assert isinstance(vek.cdf_ugaussian_Q(frame), pd.DataFrame)


# Every ufunc with its first argument drawn over the kernels' regions: u (or
# x = exp(0.5 + 1.25 u)) with u spread to both far tails and NaN among them,
# and for the quantiles p = P(u) with some p outside [0, 1].
U = np.concatenate([RNG.uniform(-38, 38, 700), RNG.standard_normal(290), [np.nan] * 10])
RNG.shuffle(U)
P = np.where(np.arange(U.size) % 97 == 0, U, vek.cdf_ugaussian_P(U))
EVERY_UFUNC = [
    (vek.cdf_ugaussian_P, U), (vek.cdf_ugaussian_Q, U), (vek.cdf_ugaussian_logP, U),
    (vek.cdf_ugaussian_logQ, U), (vek.cdf_ugaussian_Pinv, P), (vek.cdf_ugaussian_Qinv, P),
    (vek.pdf_ugaussian, U), (vek.cdf_lognormal_P, X), (vek.cdf_lognormal_Q, X),
    (vek.cdf_lognormal_logP, X), (vek.cdf_lognormal_logQ, X), (vek.cdf_lognormal_Pinv, P),
    (vek.cdf_lognormal_Qinv, P), (vek.pdf_lognormal, X)]


@pytest.mark.parametrize("ufunc, data", EVERY_UFUNC, ids=lambda v: getattr(v, "__name__", ""))
def test_blocks_give_each_element_its_own_result(ufunc, data):
    """The library's blocks (sorted by region, vector lanes) put each result in
    its place: the array equals the element-by-element calls, each a block of
    one, on every layout NumPy passes."""
    extra = (0.5, 1.25) if ufunc.nin == 3 else ()
    want = np.array([ufunc(v, *extra) for v in data])
    for n in (0, 1, 255, 256, 257, data.size):
        assert_same_bits(ufunc(data[:n], *extra), want[:n])
    assert_same_bits(ufunc(np.repeat(data, 3)[::3], *extra), want)
    assert_same_bits(ufunc(data[::-1], *extra)[::-1], want)
    inplace = data.copy()
    ufunc(inplace, *extra, out=inplace)
    assert_same_bits(inplace, want)
    if ufunc.nin == 3:
        mu, sigma = np.full(data.size, 0.5), np.full(data.size, 1.25)
        assert_same_bits(ufunc(data, mu, sigma[::-1]), want)
