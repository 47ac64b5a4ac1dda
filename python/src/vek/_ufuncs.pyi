# SPDX-License-Identifier: MIT
# Types of the extension module: ufuncs with one float64 loop each.
# Arguments are positional only. Scalars give a numpy.float64; ndarrays,
# (nested) sequences and scalars mixed give an ndarray of float64; other
# objects (a pandas Series or a Dask array, which take the call over through
# __array_ufunc__ and return their own type) give Any.
from typing import Any, Literal, Protocol, Sequence, overload

import numpy as np
from numpy.typing import ArrayLike, DTypeLike, NDArray

__version__: str

_Scalar = float | np.floating[Any] | np.integer[Any] | np.bool_
_Array = NDArray[Any] | Sequence[Any] | _Scalar
_Out = NDArray[np.float64] | tuple[NDArray[np.float64]] | None
_Casting = Literal["no", "equiv", "safe", "same_kind", "unsafe"]
_Order = Literal["K", "A", "C", "F"]

class _SupportsArrayUFunc(Protocol):
    def __array_ufunc__(self, ufunc: np.ufunc, method: str, *inputs: Any, **kwargs: Any) -> Any: ...

class _OfU(np.ufunc):  # type: ignore[misc]
    @property
    def nin(self) -> Literal[1]: ...
    @property
    def nout(self) -> Literal[1]: ...
    @property
    def nargs(self) -> Literal[2]: ...
    @property
    def identity(self) -> None: ...
    @property
    def signature(self) -> None: ...
    @overload
    def __call__(  # type: ignore[misc]
        self,
        u: _Scalar,
        /,
        out: None = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> np.float64: ...
    @overload
    def __call__(
        self,
        u: _Array,
        /,
        out: _Out = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> NDArray[np.float64]: ...
    @overload
    def __call__(
        self,
        u: _SupportsArrayUFunc | ArrayLike,
        /,
        out: _Out = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> Any: ...

class _OfP(np.ufunc):  # type: ignore[misc]
    @property
    def nin(self) -> Literal[1]: ...
    @property
    def nout(self) -> Literal[1]: ...
    @property
    def nargs(self) -> Literal[2]: ...
    @property
    def identity(self) -> None: ...
    @property
    def signature(self) -> None: ...
    @overload
    def __call__(  # type: ignore[misc]
        self,
        p: _Scalar,
        /,
        out: None = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> np.float64: ...
    @overload
    def __call__(
        self,
        p: _Array,
        /,
        out: _Out = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> NDArray[np.float64]: ...
    @overload
    def __call__(
        self,
        p: _SupportsArrayUFunc | ArrayLike,
        /,
        out: _Out = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> Any: ...

class _OfX(np.ufunc):  # type: ignore[misc]
    @property
    def nin(self) -> Literal[3]: ...
    @property
    def nout(self) -> Literal[1]: ...
    @property
    def nargs(self) -> Literal[4]: ...
    @property
    def identity(self) -> None: ...
    @property
    def signature(self) -> None: ...
    @overload
    def __call__(  # type: ignore[misc]
        self,
        x: _Scalar,
        mu: _Scalar,
        sigma: _Scalar,
        /,
        out: None = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> np.float64: ...
    @overload
    def __call__(
        self,
        x: _Array,
        mu: _Array,
        sigma: _Array,
        /,
        out: _Out = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> NDArray[np.float64]: ...
    @overload
    def __call__(
        self,
        x: _SupportsArrayUFunc | ArrayLike,
        mu: _SupportsArrayUFunc | ArrayLike,
        sigma: _SupportsArrayUFunc | ArrayLike,
        /,
        out: _Out = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> Any: ...

class _OfPMuSigma(np.ufunc):  # type: ignore[misc]
    @property
    def nin(self) -> Literal[3]: ...
    @property
    def nout(self) -> Literal[1]: ...
    @property
    def nargs(self) -> Literal[4]: ...
    @property
    def identity(self) -> None: ...
    @property
    def signature(self) -> None: ...
    @overload
    def __call__(  # type: ignore[misc]
        self,
        p: _Scalar,
        mu: _Scalar,
        sigma: _Scalar,
        /,
        out: None = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> np.float64: ...
    @overload
    def __call__(
        self,
        p: _Array,
        mu: _Array,
        sigma: _Array,
        /,
        out: _Out = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> NDArray[np.float64]: ...
    @overload
    def __call__(
        self,
        p: _SupportsArrayUFunc | ArrayLike,
        mu: _SupportsArrayUFunc | ArrayLike,
        sigma: _SupportsArrayUFunc | ArrayLike,
        /,
        out: _Out = ...,
        *,
        where: ArrayLike = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> Any: ...

cdf_lognormal_P: _OfX
cdf_lognormal_Q: _OfX
cdf_ugaussian_P: _OfU
cdf_ugaussian_Q: _OfU
cdf_lognormal_Pinv: _OfPMuSigma
cdf_lognormal_Qinv: _OfPMuSigma
cdf_ugaussian_Pinv: _OfP
cdf_ugaussian_Qinv: _OfP
pdf_lognormal: _OfX
pdf_ugaussian: _OfU
cdf_lognormal_logP: _OfX
cdf_lognormal_logQ: _OfX
cdf_ugaussian_logP: _OfU
cdf_ugaussian_logQ: _OfU
