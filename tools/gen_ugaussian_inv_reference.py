#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reference tables of the normal quantile and density, from mpmath.

Run:  /usr/bin/python3 tools/gen_ugaussian_inv_reference.py
Writes tests/data/ugaussian_inv_reference.txt (p, Pinv(p)),
tests/data/ugaussian_pdf_reference.txt (u, phi(u)) and
tests/data/lognormal_inv_pdf_reference.txt (p, mu, sigma, the lognormal
quantiles, and x, the lognormal density there), inputs and outputs in hex,
each output correctly rounded to double (the 2^-1074 grid for subnormal
results) from 320-bit arithmetic; a value within 2^-200 of a rounding
midpoint would stop the script. Deterministic (fixed seed).

Points: p log-spaced from 2^-1074 to 1/2 and their mirror 1 - p where that is
a double, p = 1/2 +- log-spaced steps down to the spacing of the doubles
there, p next to 1 (1 - k 2^-53), random p; u over the whole range of phi,
from 2^-1074 to 38.6 (where phi rounds to 0), log-spaced and uniform, with
the subnormal range dense.
"""
import os
import random

import mpmath as mp

mp.mp.prec = 320
HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")


def Q(t):
    return mp.erfc(t / mp.sqrt(2)) / 2


def phi(t):
    return mp.exp(-t * t / 2) / mp.sqrt(2 * mp.pi)


def round_double(v):
    """v (an mpf) rounded to nearest double, ties to even, subnormals on the
    2^-1074 grid; refuses values too near a midpoint to trust."""
    if v == 0:
        return 0.0
    neg = v < 0
    a = abs(v)
    m, e = mp.frexp(a)  # a = m 2^e, 1/2 <= m < 1
    unit = max(e - 53, -1074)
    scaled = mp.ldexp(a, -unit)
    lo = mp.floor(scaled)
    frac = scaled - lo
    assert abs(frac - mp.mpf(1) / 2) > mp.mpf(2) ** -200, v
    n = int(lo) + (1 if frac > mp.mpf(1) / 2 else 0)
    r = float(mp.ldexp(mp.mpf(n), unit))  # exact: n fits in 53 bits
    return -r if neg else r


def qinv(q):
    """Q^-1(q) for 0 < q <= 1/2 to about 2^-300 relative (Newton)."""
    q = mp.mpf(q)
    if q == mp.mpf(1) / 2:
        return mp.mpf(0)
    if q > mp.mpf(1) / 4:
        t = mp.sqrt(2) * mp.erfinv(1 - 2 * q)
    else:
        y = mp.sqrt(-2 * mp.log(q))
        t = y - (mp.log(y * y) + mp.log(2 * mp.pi)) / (2 * y)
    for _ in range(200):
        dt = (Q(t) - q) / phi(t)
        t += dt + t * dt * dt / 2
        if abs(dt) < mp.mpf(2) ** -310 * max(t, mp.mpf(2) ** -60):
            break
    return t


def pinv(p):
    p = mp.mpf(p)
    if p >= mp.mpf(1) / 2:
        return qinv(1 - p)
    return -qinv(p)


def main():
    rng = random.Random(20261224)
    ps = set()
    # log-spaced p in [2^-1074, 1/2] and the mirror
    n = 600
    for k in range(n + 1):
        l2 = -1074 + (1074 - 1) * k / n
        p = float(mp.mpf(2) ** l2)
        if p > 0:
            ps.add(p)
            if p >= 2.0 ** -53:
                ps.add(1.0 - p)
    # around 1/2
    for k in range(1, 200):
        d = float(mp.mpf(2) ** (-54 + 47 * k / 199.0))
        for p in (0.5 - d, 0.5 + d):
            ps.add(p)
    ps.update([0.5, float.fromhex("0x1.fffffffffffffp-2"), float.fromhex("0x1.0000000000001p-1")])
    # next to 1
    for k in range(1, 40):
        ps.add(1.0 - k * 2.0 ** -53)
    ps.add(2.0 ** -1074)
    for _ in range(400):
        ps.add(rng.random())
    rows = []
    for p in sorted(ps):
        if not (0 < p < 1):
            continue
        rows.append((p, round_double(pinv(p))))
    with open(os.path.join(DATA, "ugaussian_inv_reference.txt"), "w") as f:
        f.write("# Normal quantile: p, Pinv(p) correctly rounded (mpmath, 320 bits), hex.\n")
        f.write("# Made by tools/gen_ugaussian_inv_reference.py; Qinv(p) = -Pinv(p).\n")
        for p, z in rows:
            f.write("%s %s\n" % (p.hex(), z.hex()))
    us = set()
    for k in range(400):
        us.add(float(mp.mpf(2) ** (-1074 + (1074 + 5.27) * k / 399.0)))
    for k in range(800):
        us.add(38.6 * k / 799.0)
    for k in range(200):
        us.add(37.5 + 1.1 * k / 199.0)
    for _ in range(200):
        us.add(rng.uniform(0, 38.6))
    us.update([0.0, 38.58, 38.5801, 38.5802, 38.5803, 37.7468, 37.75])
    rows = []
    for u in sorted(us):
        rows.append((u, round_double(phi(mp.mpf(u)))))
    with open(os.path.join(DATA, "ugaussian_pdf_reference.txt"), "w") as f:
        f.write("# Normal density: u, phi(u) correctly rounded (mpmath, 320 bits), hex.\n")
        f.write("# Made by tools/gen_ugaussian_inv_reference.py; phi(-u) = phi(u).\n")
        for u, v in rows:
            f.write("%s %s\n" % (u.hex(), v.hex()))

    # Lognormal: quantiles exp(mu + sigma Pinv(p)), exp(mu + sigma Qinv(p)) at
    # the double inputs, and the density at a double x near each quantile.
    rows = []
    for _ in range(300):
        kind = rng.random()
        p = rng.random() if kind < 0.6 else float(mp.mpf(2) ** rng.uniform(-1000, -1))
        mu = rng.uniform(-5, 5) if rng.random() < 0.8 else rng.uniform(-300, 300)
        sigma = float(mp.mpf(2) ** rng.uniform(-8, 3))
        z = pinv(p)
        xp = mp.exp(mu + sigma * z)
        xq = mp.exp(mu - sigma * z)
        x = round_double(mp.exp(mu + sigma * rng.uniform(-6, 6)))
        if x == 0.0 or x == float("inf"):
            continue
        u = (mp.log(x) - mu) / sigma
        dens = phi(u) / (x * sigma)
        rows.append((p, mu, sigma, round_double(xp), round_double(xq), x, round_double(dens)))
    with open(os.path.join(DATA, "lognormal_inv_pdf_reference.txt"), "w") as f:
        f.write("# Lognormal quantiles and density at double inputs (mpmath, 320 bits), hex:\n")
        f.write("# p mu sigma Pinv Qinv x pdf(x); made by tools/gen_ugaussian_inv_reference.py.\n")
        for r in rows:
            f.write(" ".join(float(v).hex() for v in r) + "\n")


if __name__ == "__main__":
    main()
