#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Write tests/data/ugaussian_log_reference.txt: correctly rounded log-tails.

Run:  /usr/bin/python3 tools/gen_ugaussian_log_reference.py > tests/data/ugaussian_log_reference.txt
Needs python3-mpmath (its exponent range is unbounded, so Q(u) itself is
formed even where it is far below the doubles). Deterministic.

Rows "u logP(u) logQ(u)", all hex: logQ(u) = log(erfc(u/sqrt 2)/2) for
u >= 0 and log1p(-erfc(-u/sqrt 2)/2) for u < 0, at 320 bits, rounded to
nearest onto the doubles by hand (the subnormal grid 2^-1074 below 2^-1022,
-inf from -(2^1024 - 2^970) on), logP(u) = logQ(-u). The points: both signs
of every interval edge of the normal kernel and the region edges of the
log-tails with two neighbouring doubles each side, the doubles where logQ's
result becomes subnormal and rounds to zero (u < 0) and where logQ rounds
to -inf (u > 0), seeded random points over [-40, 40] and log-uniform ones
over [40, 1.9e154] (past 1e8 from the asymptotic series of the Mills ratio,
whose terms there fall below 1e-130 of the sum), and the inputs of tests/data/ugaussian_log_hard_cases.txt.
"""
import os
import random
import struct

import mpmath as mp

mp.mp.prec = 320


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def next_up(x):
    if x == 0:
        return 5e-324
    b = bits(x)
    return from_bits(b + 1) if x > 0 else from_bits(b - 1)


def next_down(x):
    return -next_up(-x)


def logq(u):
    u = mp.mpf(u)
    if u < 0:
        q = mp.exp(logq(-u)) if u < -1e8 else mp.erfc(-u / mp.sqrt(2)) / 2
        return mp.log1p(-q)
    if u > 1e8:
        # erfc's own series check overflows for huge u: the asymptotic
        # series of the Mills ratio, z = 1/u^2 < 1e-16, whose ninth term is
        # below 1e-130 of the sum.
        # Enough bits for u^2/2 and the rest together: u^2/2 can lie exactly
        # on a rounding midpoint, the rest far below its last place.
        with mp.workprec(320 + 2 * int(mp.log(u, 2)) + 64):
            z = 1 / (u * u)
            s, term = mp.mpf(1), mp.mpf(1)
            for n in range(1, 9):
                term *= -(2 * n - 1) * z
                s += term
            return -u * u / 2 - mp.log(u) - mp.log(2 * mp.pi) / 2 + mp.log(s)
    return mp.log(mp.erfc(u / mp.sqrt(2)) / 2)


def to_double(v):
    """v rounded to nearest (ties to even) onto the doubles, from its exact
    mantissa and exponent (mpmath's own arithmetic would round to the working
    precision first)."""
    sign, man, exp, bc = v._mpf_
    if man == 0:
        return 0.0
    # |v| = man 2^exp, 2^(bc - 1) <= man < 2^bc: the last kept bit has weight
    # 2^q, q = max(top - 52, -1074), top = exp + bc - 1.
    top = exp + bc - 1
    if top < -1076:  # below a quarter of the least subnormal: rounds to zero
        return -0.0 if sign else 0.0
    q = max(top - 52, -1074)
    shift = q - exp
    if shift <= 0:
        n = man << -shift
    else:
        n, rest = man >> shift, man & ((1 << shift) - 1)
        half = 1 << (shift - 1)
        if rest > half or (rest == half and n & 1):
            n += 1
    r = float("inf") if n * mp.mpf(2) ** q >= mp.mpf(2) ** 1024 else float(n * mp.mpf(2) ** q)
    return -r if sign else r


def largest_finite():
    """The largest double u whose logQ(u) rounds to a finite double."""
    lo, hi = bits(1.89e154), bits(1.9e154)
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if to_double(logq(from_bits(mid))) == float("-inf"):
            hi = mid
        else:
            lo = mid
    return from_bits(lo)


def first_below(limit):
    """The smallest double t in [37, 39] with |logQ(-t)| < limit (|logQ(-t)| decreases)."""
    lo, hi = bits(37.0), bits(39.0)
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if abs(logq(-from_bits(mid))) < limit:
            hi = mid
        else:
            lo = mid
    return from_bits(hi)


def main():
    anchors = [0.0, 4.0, 4.015625, 8.3, 37.5, 37.519, 38.4854, 38.5, 40.0, 2.0 ** -30, 2.0 ** -60,
               1e3, 1e77, 1.5 * 2.0 ** 512, 2.0 ** 512]
    anchors += [(i + 0.5) / 32 for i in range(129)]
    for e in range(2, 6):
        for k in range(65):
            v = 2.0 ** e * (1 + k / 64)
            if v <= 40.0:
                anchors.append(v)
    anchors += [largest_finite(), first_below(mp.mpf(2) ** -1022), first_below(mp.mpf(2) ** -1075)]
    pts = set()
    for a in anchors:
        lo = hi = a
        for _ in range(3):
            for p in (lo, hi):
                pts.add(p)
                pts.add(-p)
            lo, hi = next_down(lo), next_up(hi)
    rng = random.Random(20261224)
    for _ in range(3000):
        pts.add(rng.uniform(-40.0, 40.0))
    for _ in range(1000):
        u = 40.0 * (1.9e154 / 40.0) ** rng.random()
        pts.add(u)
        pts.add(-u)
    hard = os.path.join(os.path.dirname(__file__), "..", "tests", "data",
                        "ugaussian_log_hard_cases.txt")
    n_hard = 0
    if os.path.exists(hard):
        for line in open(hard):
            if line.strip() and not line.startswith("#"):
                pts.add(float.fromhex(line.split()[0]))
                n_hard += 1
    pts.discard(0.0)  # +0 and -0 compare equal: keep both explicitly
    rows = [0.0, -0.0] + sorted(pts)
    print("# Correctly rounded normal log-tails, made with mpmath (320 bits) by")
    print("#   /usr/bin/python3 tools/gen_ugaussian_log_reference.py > tests/data/ugaussian_log_reference.txt")
    print("# Columns: u, logP(u) = log Pr(Z <= u), logQ(u) = log Pr(Z > u), all hex;")
    print("# %d rows, %d of them the inputs of the hard-case table." % (len(rows), n_hard))
    for u in rows:
        print("%s %s %s" % (u.hex(), to_double(logq(-u)).hex(), to_double(logq(u)).hex()))


if __name__ == "__main__":
    main()
