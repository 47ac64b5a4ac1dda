# SPDX-License-Identifier: MIT
# Checked by mypy --strict (test_typing.py): the calls below type as
# asserted, and each call marked "type: ignore" must be an error, since
# --strict reports an ignore that is not needed. Like NumPy's own ufuncs, a
# call on an ndarray types as Any under mypy (its ndarray type holds Any, so
# the array and the __array_ufunc__ overloads both match).
from typing import Literal, assert_type

import numpy as np
from numpy.typing import NDArray

import vek

x = np.geomspace(0.01, 100.0, 5)
p: NDArray[np.float64] = vek.cdf_lognormal_P(x, 0.5, 0.75)
assert_type(vek.cdf_lognormal_Q([0.5, 2.0], 0.5, 0.75), NDArray[np.float64])
assert_type(vek.cdf_lognormal_Q(2.0, 0.0, 1.0), np.float64)
assert_type(vek.cdf_ugaussian_P(np.float32(3)), np.float64)
assert_type(vek.cdf_ugaussian_Q([0.5, 1.0], out=np.empty(2)), NDArray[np.float64])
q = vek.cdf_ugaussian_Q(x, where=x > 1.0)
assert_type(vek.__version__, str)
assert_type(vek.cdf_ugaussian_P.nin, Literal[1])
assert_type(vek.cdf_lognormal_P.nin, Literal[3])

vek.cdf_lognormal_P(x, mu=0.5, sigma=0.75)  # type: ignore[call-overload]
vek.cdf_lognormal_P(x, 0.5)  # type: ignore[call-overload]
vek.cdf_ugaussian_P(0.5, where=True, casting="sometimes")  # type: ignore[call-overload]
assert_type(vek.cdf_ugaussian_Pinv(0.25), np.float64)
assert_type(vek.cdf_lognormal_Qinv([0.25, 0.5], 0.0, 1.0), NDArray[np.float64])
assert_type(vek.pdf_lognormal(2.0, 0.0, 1.0), np.float64)
vek.pdf_ugaussian(0.5, 1.0, 2.0)  # type: ignore[call-overload]
