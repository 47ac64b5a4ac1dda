#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Maximum-likelihood fit of a lognormal to right-censored data.

A seeded sample of lifetimes X ~ lognormal(mu = 8, sigma = 1) is observed up to
the censoring time c = exp(9): a lifetime beyond c is only known to exceed it.
The negative log-likelihood is

    -sum over observed t of log f(t; mu, sigma) - (number censored) log Pr(X > c),

minimised with scipy.optimize (Nelder-Mead) over (mu, log sigma) from the poor
start mu = -30, sigma = 1. It is built twice: once with log(Q) from the tail
itself, once with vek.cdf_lognormal_logQ. At the start u = (log c - mu)/sigma = 39,
where Pr(X > c) underflows to 0: log(Q) gives -inf, the objective is inf there and
around, and the fit never leaves its start; the log-tail stays finite (-765.08)
and the fit converges. Prints both results.

Tolerance: with n observations, of which about 16% are censored, the maximum
likelihood estimates have standard errors near sigma / sqrt(n) for mu and below
it for sigma; the fit is taken as recovering the parameters when both lie
within 5 sigma / sqrt(n) of the truth (TOLERANCE below).

Run:  python3 python/examples/censored_lognormal_fit.py
"""
import math
import warnings

import numpy as np
from scipy import optimize

import vek

MU, SIGMA, N, SEED = 8.0, 1.0, 4000, 20261224
LOG_C = 9.0
START = np.array([-30.0, 0.0])  # mu, log sigma
TOLERANCE = 5 * SIGMA / math.sqrt(N)


def sample():
    rng = np.random.default_rng(SEED)
    x = rng.lognormal(MU, SIGMA, N)
    c = math.exp(LOG_C)
    observed = x[x <= c]
    return observed, int((x > c).sum()), c


def negative_log_likelihood(log_q):
    """The objective over theta = (mu, log sigma), with log Pr(X > c) from log_q."""
    observed, n_censored, c = sample()
    log_t = np.log(observed)

    def nll(theta):
        mu, sigma = theta[0], math.exp(theta[1])
        z = (log_t - mu) / sigma
        log_f = -log_t - math.log(sigma) - 0.5 * math.log(2 * math.pi) - 0.5 * z * z
        with np.errstate(divide="ignore"):
            return -(log_f.sum() + n_censored * log_q(c, mu, sigma))

    return nll


def log_of_tail(c, mu, sigma):
    return np.log(vek.cdf_lognormal_Q(c, mu, sigma))


def fit(log_q):
    with warnings.catch_warnings():  # the log(Q) fit compares inf with inf
        warnings.simplefilter("ignore", RuntimeWarning)
        res = optimize.minimize(negative_log_likelihood(log_q), START, method="Nelder-Mead",
                                options={"maxiter": 2000, "xatol": 1e-9, "fatol": 1e-9})
    return {"mu": float(res.x[0]), "sigma": math.exp(res.x[1]), "nll": float(res.fun),
            "iterations": int(res.nit), "start_nll": float(negative_log_likelihood(log_q)(START))}


def main():
    observed, n_censored, _ = sample()
    print("sample: %d lifetimes, %d right-censored at exp(%g); true mu = %g, sigma = %g"
          % (N, n_censored, LOG_C, MU, SIGMA))
    results = {}
    for name, log_q in (("log(cdf_lognormal_Q)", log_of_tail),
                        ("cdf_lognormal_logQ", vek.cdf_lognormal_logQ)):
        r = fit(log_q)
        results[name] = r
        print("%-21s start NLL %-12.6g -> mu = %.4f, sigma = %.4f, NLL = %.6g (%d iterations)"
              % (name, r["start_nll"], r["mu"], r["sigma"], r["nll"], r["iterations"]))
    r = results["cdf_lognormal_logQ"]
    ok = abs(r["mu"] - MU) <= TOLERANCE and abs(r["sigma"] - SIGMA) <= TOLERANCE
    print("cdf_lognormal_logQ fit within %.3f of (mu, sigma): %s" % (TOLERANCE, "yes" if ok else "NO"))
    return results


if __name__ == "__main__":
    main()
