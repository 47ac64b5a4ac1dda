# SPDX-License-Identifier: MIT
"""The quantile and density ufuncs: bit for bit against the C library's
committed reference tables (tests/data, the same rows the C tests read), and
against SciPy where SciPy is accurate, with the differences by design."""
import math
import pathlib

import numpy as np
import pytest
from scipy import special, stats

import vek
from conftest import assert_same_bits

DATA = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data"
EPS = 2.0**-52


def table(name, columns):
    rows = [line.split("#")[0].split() for line in (DATA / name).read_text().splitlines()]
    rows = [r for r in rows if len(r) >= columns]
    return [np.array([float.fromhex(r[k]) for r in rows]) for k in range(columns)]


@pytest.mark.parametrize("name", ["ugaussian_inv_reference.txt", "ugaussian_inv_hard_cases.txt"])
def test_quantiles_bit_for_bit(name):
    p, z = table(name, 2)
    assert_same_bits(vek.cdf_ugaussian_Pinv(p), z)
    assert_same_bits(vek.cdf_ugaussian_Qinv(p), -z)


@pytest.mark.parametrize("name", ["ugaussian_pdf_reference.txt", "ugaussian_pdf_hard_cases.txt"])
def test_density_bit_for_bit(name):
    u, v = table(name, 2)
    assert_same_bits(vek.pdf_ugaussian(u), v)
    assert_same_bits(vek.pdf_ugaussian(-u), v)


def test_lognormal_against_the_mpmath_table():
    p, mu, sigma, xp, xq, x, dens = table("lognormal_inv_pdf_reference.txt", 7)
    z = vek.cdf_ugaussian_Pinv(p)
    # exp(v), v = mu + sigma z rounded once: 2 |v| + 2 sigma |z| + 1.5 ulp.
    for got, want in [(vek.cdf_lognormal_Pinv(p, mu, sigma), xp),
                      (vek.cdf_lognormal_Qinv(p, mu, sigma), xq)]:
        tol = (2 * np.abs(np.log(want)) + 2 * np.abs(sigma * z) + 1.5) * np.spacing(want)
        assert np.all(np.abs(got - want) <= tol)
    u = (np.log(x) - mu) / sigma
    tol = (3 * np.abs(u) * (np.abs(np.log(x)) / sigma + np.abs(u)) + 2.5) * np.spacing(dens)
    assert np.all(np.abs(vek.pdf_lognormal(x, mu, sigma) - dens) <= tol)


def test_special_values():
    p = np.array([0.0, 1.0, 0.5, -1.0, 2.0, np.nan])
    with np.errstate(invalid="ignore"):
        z = vek.cdf_ugaussian_Pinv(p)
        zq = vek.cdf_ugaussian_Qinv(p)
    assert_same_bits(z, [-np.inf, np.inf, 0.0, np.nan, np.nan, np.nan])
    assert_same_bits(zq, -z)
    assert_same_bits(vek.pdf_ugaussian([np.inf, -np.inf, 38.6, np.nan]), [0, 0, 0, np.nan])


# SciPy's ndtri is within a few ulp of the exact quantile where the result is
# far from 0; a correctly rounded result is within 0.5 ulp, so both agree to
# (4 + 0.5) ulp of the result.
def test_quantiles_agree_with_ndtri():
    p = np.concatenate([np.geomspace(1e-300, 0.49, 20001), 1 - np.geomspace(1e-15, 0.49, 20001)])
    z = vek.cdf_ugaussian_Pinv(p)
    want = special.ndtri(p)
    assert np.all(np.abs(z - want) <= 4.5 * np.spacing(np.abs(z)))
    assert np.all(np.abs(vek.cdf_ugaussian_Qinv(p) - stats.norm.isf(p)) <= 4.5 * np.spacing(np.abs(z)))


def test_subnormal_p_where_ndtri_also_answers():
    assert vek.cdf_ugaussian_Pinv(5e-324) == float.fromhex("-0x1.33bd3f27fcd03p+5")
    assert abs(special.ndtri(5e-324) - vek.cdf_ugaussian_Pinv(5e-324)) < 1e-12


def test_qinv_of_one_half_is_minus_zero_by_design():
    # Qinv(p) = -Pinv(p) bit for bit; SciPy's norm.isf(0.5) is +0.
    assert math.copysign(1.0, vek.cdf_ugaussian_Qinv(0.5)) == -1.0
    assert math.copysign(1.0, vek.cdf_ugaussian_Pinv(0.5)) == 1.0


# norm.pdf forms exp(-u^2/2) after rounding u^2, which costs it about u^2/2
# ulp: agreement within (2 + u^2) ulp, results in the normal range.
def test_density_agrees_with_norm_pdf():
    u = np.linspace(-37, 37, 40001)
    got, want = vek.pdf_ugaussian(u), stats.norm.pdf(u)
    assert np.all(np.abs(got - want) <= (2 + u * u) * np.spacing(got))


def test_lognormal_agrees_with_lognorm():
    mu, sigma = 0.5, 1.25
    dist = stats.lognorm(s=sigma, scale=math.exp(mu))
    p = np.concatenate([np.geomspace(1e-300, 0.5, 4001), 1 - np.geomspace(1e-15, 0.5, 4001)])
    # SciPy's isf goes through 1 - p (inf at p = 1e-300, 0.5% off at 1e-15):
    # compared where 1 - p is exact, p >= 1/2.
    q = p[(p >= 0.5) & (p < 1 - 1e-15)]
    for got, want in [(vek.cdf_lognormal_Pinv(p, mu, sigma), dist.ppf(p)),
                      (vek.cdf_lognormal_Qinv(q, mu, sigma), dist.isf(q))]:
        # Both round a v near ln x, each its own way: (8 + 4 |ln x|) ulp.
        assert np.all(np.abs(got - want) <= (8 + 4 * np.abs(np.log(want))) * np.spacing(want))
    x = np.exp(mu + sigma * np.linspace(-8, 8, 4001))
    u = (np.log(x) - mu) / sigma
    assert np.all(np.abs(vek.pdf_lognormal(x, mu, sigma) - dist.pdf(x))
                  <= (8 + 4 * u * u) * np.spacing(dist.pdf(x)))


def test_lognormal_edges_and_differences_by_design():
    # Same edges as SciPy's density: 0 for x <= 0, NaN for sigma <= 0.
    for x in [0.0, -1.0, -np.inf]:
        assert vek.pdf_lognormal(x, 0.0, 1.0) == 0.0 == stats.lognorm.pdf(x, s=1.0)
    for s in [0.0, -1.0]:
        assert np.isnan(vek.pdf_lognormal(1.0, 0.0, s)) and np.isnan(stats.lognorm.pdf(1.0, s=s))
    # By design: sigma = inf is NaN here, where SciPy gives 0.
    assert np.isnan(vek.pdf_lognormal(1.0, 0.0, np.inf)) and stats.lognorm.pdf(1.0, s=np.inf) == 0.0
    # Quantiles test nothing: sigma = 0 gives exp(mu), a negative sigma flips
    # the tail; SciPy gives NaN for both.
    assert vek.cdf_lognormal_Pinv(0.3, 0.7, 0.0) == math.exp(0.7)
    assert np.isnan(stats.lognorm.ppf(0.3, s=0.0))
    assert vek.cdf_lognormal_Pinv(0.3, 0.7, -2.0) == vek.cdf_lognormal_Qinv(0.3, 0.7, 2.0)
    assert vek.cdf_lognormal_Pinv(0.0, 0.7, 2.0) == 0.0 and vek.cdf_lognormal_Pinv(1.0, 0.7, 2.0) == np.inf
