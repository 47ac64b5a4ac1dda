# SPDX-License-Identifier: MIT
"""The censored lognormal example runs, and its fit with cdf_lognormal_logQ
recovers the sample's parameters within the tolerance it states, where the
fit on log(cdf_lognormal_Q) cannot leave its start (its objective is inf
there, since the tail underflows)."""
import importlib.util
import math
import pathlib

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "censored_lognormal_fit.py"


def load_example():
    spec = importlib.util.spec_from_file_location("censored_lognormal_fit", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_example_recovers_the_parameters_with_the_log_tail(capsys):
    ex = load_example()
    results = ex.main()
    printed = capsys.readouterr().out
    assert "cdf_lognormal_logQ" in printed and "log(cdf_lognormal_Q)" in printed
    vek_fit = results["cdf_lognormal_logQ"]
    assert math.isfinite(vek_fit["start_nll"])
    assert abs(vek_fit["mu"] - ex.MU) <= ex.TOLERANCE
    assert abs(vek_fit["sigma"] - ex.SIGMA) <= ex.TOLERANCE
    naive = results["log(cdf_lognormal_Q)"]
    assert naive["start_nll"] == math.inf
    assert naive["mu"] == ex.START[0]
