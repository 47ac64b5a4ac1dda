# SPDX-License-Identifier: MIT
"""A quiet NaN in any argument of any ufunc raises no floating-point flag, so
NumPy shows no warning (as for np.log), and comes back as the NaN that IEEE
arithmetic makes of it, nan + nan: its sign and payload kept."""
import warnings

import numpy as np
import pandas as pd
import pytest

import vek

NANS = np.array([0x7FF8000000000000, 0xFFF8000000000000, 0x7FF8000000000123,
                 0xFFFC00000000ABCD], dtype=np.uint64).view(np.float64)
# Around the NaN, arguments that raise nothing themselves: log(1), Pinv(1/2)
# and exp(0) are exact (a density's value is inexact, which NumPy ignores).
UFUNCS = [getattr(vek, name) for name in vek.__all__]
ORDINARY = {f.__name__: (0.5, 0.0, 1.0) if "inv" in f.__name__ else (1.0, 0.0, 1.0)
            for f in UFUNCS}
POSITIONS = [(f, pos) for f in UFUNCS for pos in range(f.nin)]


def strictly(call):
    """call() with every NumPy floating-point warning turned into an error."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with np.errstate(all="raise"):
            return call()


@pytest.mark.parametrize("ufunc,pos", POSITIONS,
                         ids=["%s-arg%d" % (f.__name__, pos) for f, pos in POSITIONS])
def test_nan_in_any_argument_passes_quietly(ufunc, pos):
    args = [np.full(NANS.shape, v) for v in ORDINARY[ufunc.__name__][:ufunc.nin]]
    args[pos] = NANS
    got = strictly(lambda: ufunc(*args))
    want = NANS + NANS
    assert (got.view(np.uint64) == want.view(np.uint64)).all(), [v.hex() for v in got]


@pytest.mark.parametrize("ufunc", UFUNCS, ids=[f.__name__ for f in UFUNCS])
def test_series_with_a_missing_value_gives_no_warning(ufunc):
    s = pd.Series([0.5, np.nan, 0.25, 0.75])  # a probability or a point
    got = strictly(lambda: ufunc(s, *ORDINARY[ufunc.__name__][1:ufunc.nin]))
    assert list(np.isnan(got)) == [False, True, False, False]
