#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Generate src/ugaussian_inv_tables.hpp: the tables of the normal quantile.

Run:  /usr/bin/python3 tools/gen_ugaussian_inv_tables.py > src/ugaussian_inv_tables.hpp
Needs python3-mpmath and python3-numpy. Deterministic.

The quantile kernel (src/ugaussian_inv_kernel.hpp) computes t = Q^-1(q) >= 0
for 0 < q <= 1/2, with delta = 1/2 - q (exact for q >= 1/4):

  series   delta <= 2^-7: t = delta (a0 + w A(w)), w = delta^2, the Taylor
           series of the inverse of Phi(t) - 1/2 about 0 (series reversion of
           phi(0) sum (-1)^k t^(2k+1) / (2^k k! (2k + 1)) in 256-bit
           arithmetic), a0 = sqrt(2 pi) as a double-double, A in double;
           truncated where the first omitted term is below 2^-80 relative.
           The same series in 128-bit fixed point (u = 4 w, coefficients
           c_k = a_k / (a0 4^k)) serves the accurate phase.
  central  2^-7 < delta <= 1/4: the starting value t0 = delta P(s), s the
           affine image of w = delta^2 on [-1, 1], P a Chebyshev fit.
  tail     q < 1/4: t0 = P_j(s), s the affine image of y = sqrt(-2 ln q) on
           [-1, 1], one polynomial per range -log2 q in [2^j, 2^(j+1)) (j
           from the exponent of q, the subnormal q in the last piece).
The starting values are within START_GOAL relative of t (checked here on
CHECK points per piece with the stored double coefficients, evaluated in
double by Horner's rule as the kernel does); the kernel's Newton step
tolerates much more and checks its own correction.

It also bounds, row by row, the accurate density of src/ugaussian_accurate.cpp
(phi(c + d) = phi(c) (1 + sum beta_n), the rows of
src/ugaussian_accurate_table.hpp): the truncation after the row's N terms and
every rounding of the fixed-point recurrence, relative to the smallest phi of
the row, and prints the worst into the header.
"""
import os
import sys

import mpmath as mp
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_ugaussian_accurate_table as acc  # noqa: E402

mp.mp.prec = 256

SERIES_END = mp.mpf(2) ** -7  # delta up to here takes the series
SERIES_GOAL = mp.mpf(2) ** -80
START_GOAL = 2.0 ** -36
CHECK = 4000
TAIL_PIECES = 9  # -log2 q in [2^j, 2^(j+1)), j = 1 .. 9 (the last to 1075)
LOG2Q_MAX = 1075.0


def Q(t):
    return mp.erfc(t / mp.sqrt(2)) / 2


def phi(t):
    return mp.exp(-t * t / 2) / mp.sqrt(2 * mp.pi)


def tinv(q):
    """Q^-1(q) to about 2^-110 relative (120-bit Newton)."""
    with mp.workprec(140):
        q = mp.mpf(q)
        if q > mp.mpf(1) / 4:
            return mp.sqrt(2) * mp.erfinv(1 - 2 * q)
        y = mp.sqrt(-2 * mp.log(q))
        t = y - (mp.log(y * y) + mp.log(2 * mp.pi)) / (2 * y)
        for _ in range(100):
            dt = (Q(t) - q) / phi(t)
            t += dt
            if abs(dt) < mp.mpf(2) ** -120 * t:
                break
        return t


def inverse_series(n_terms):
    """a_k with Q^-1(1/2 - delta) = delta sum a_k delta^(2k), k < n_terms."""
    N = 2 * n_terms + 1  # degree in delta
    # f(t) = Phi(t) - 1/2 as coefficients in t
    f = [mp.mpf(0)] * (N + 1)
    for k in range((N - 1) // 2 + 1):
        f[2 * k + 1] = (-1) ** k / (mp.mpf(2) ** k * mp.factorial(k) * (2 * k + 1)) / mp.sqrt(2 * mp.pi)

    def mul(a, b):
        out = [mp.mpf(0)] * (N + 1)
        for i, x in enumerate(a):
            if x == 0:
                continue
            for j in range(N + 1 - i):
                out[i + j] += x * b[j]
        return out

    def compose(fc, g):
        # sum fc[n] g^n, truncated at degree N
        out = [mp.mpf(0)] * (N + 1)
        p = [mp.mpf(1)] + [mp.mpf(0)] * N
        for n in range(N + 1):
            if n:
                p = mul(p, g)
            if fc[n] != 0:
                out = [o + fc[n] * x for o, x in zip(out, p)]
        return out

    fd = [(n + 1) * f[n + 1] for n in range(N)] + [mp.mpf(0)]
    g = [mp.mpf(0)] * (N + 1)
    g[1] = 1 / f[1]
    delta = [mp.mpf(0)] * (N + 1)
    delta[1] = mp.mpf(1)
    for _ in range(8):  # Newton on power series: doubles the correct terms
        r = [a - b for a, b in zip(compose(f, g), delta)]
        d = compose(fd, g)
        # r / d as a power series (d[0] != 0)
        quot = [mp.mpf(0)] * (N + 1)
        for n in range(N + 1):
            s = r[n] - sum(quot[j] * d[n - j] for j in range(n))
            quot[n] = s / d[0]
        g = [a - b for a, b in zip(g, quot)]
    return [g[2 * k + 1] for k in range(n_terms)]


def horner(coeffs, s):
    p = np.zeros_like(s)
    for c in reversed(coeffs):
        p = p * s + c
    return p


def fit_piece(f_of_x, x0, x1, scale_ref):
    """Smallest-degree Chebyshev fit of f on [x0, x1] (in s = (x - mid) / half)
    whose stored double coefficients meet START_GOAL; returns (mid, inv_half,
    coeffs, worst)."""
    mid, half = (x0 + x1) / 2, (x1 - x0) / 2
    n = 200
    nodes = [mid + half * mp.cos(mp.pi * (j + mp.mpf(1) / 2) / n) for j in range(n)]
    vals = np.array([float(f_of_x(x)) for x in nodes])
    snodes = np.array([float((x - mid) / half) for x in nodes])
    xs = [x0 + (x1 - x0) * j / CHECK for j in range(CHECK + 1)]
    refs = [f_of_x(x) for x in xs]
    ss = np.array([float((x - mid) / half) for x in xs])
    for deg in range(3, 16):
        c = np.polynomial.chebyshev.cheb2poly(np.polynomial.chebyshev.chebfit(snodes, vals, deg))
        got = horner(list(c), ss)
        worst = max(abs((mp.mpf(float(g)) - r) / scale_ref(x, r)) for g, r, x in zip(got, refs, xs))
        if worst < START_GOAL:
            return float(mid), float(1 / half), [float(v) for v in c], worst
    raise SystemExit("no fit on [%s, %s]" % (x0, x1))


def fixed128(x):
    """x in units of 2^-127, rounded to nearest, |x| < 1: (hi, lo, negative)."""
    v = int(mp.nint(abs(x) * mp.mpf(2) ** 127))
    assert v < 1 << 127
    return v >> 64, v & ((1 << 64) - 1), x < 0


def pdf_accurate_bound(i):
    """Relative error bound of phi(c + d) = phi(c) (1 + sum beta_n) as
    src/ugaussian_accurate.cpp evaluates it, |d| <= 1/64, c = i/32 >= 0."""
    c, qi, e, g, N, _ = acc.row(i, acc.PHASES["accurate"]["P"])  # the 128-bit rows
    DMAX, STEP = acc.DMAX, acc.STEP
    U = max(abs(c), STEP) * DMAX
    V = DMAX * DMAX
    B = [mp.mpf(1), U]
    err = [mp.mpf(0), mp.mpf(0)]
    for n in range(1, N + 2):
        B.append((U * B[n] + V * B[n - 1]) / (n + 1))
        err.append((U * err[n] + V * err[n - 1] + mp.mpf(1) / 2 + (0 if n == 1 else mp.mpf(1) / 2)) / (n + 1)
                   + mp.mpf(1) / 2 + mp.mpf(1) / 2)
    # Omitted terms: beta_(N+1) on, falling faster than by half per term.
    assert (U + V) / (N + 2) < mp.mpf(1) / 2
    trunc = 2 * B[N + 1]
    err_S = sum(err[k] for k in range(1, N + 1)) * mp.mpf(2) ** -127  # absolute, of S
    S_max = sum(B[k] for k in range(1, N + 1))
    G = mp.mpf(g) / mp.mpf(2) ** 120
    # value 2^-e phi(x) = G (1 + S): G within 2^-121; G S rounded to 1/2 unit of 2^-121.
    total = G * (err_S + trunc) + mp.mpf(2) ** -121 * (1 + S_max) + mp.mpf(2) ** -122
    smallest = phi(c + DMAX) / mp.mpf(2) ** e
    return total / smallest


def main():
    # Series region.
    a = inverse_series(12)
    # Keep terms while the first omitted one matters at delta = SERIES_END.
    w_max = SERIES_END ** 2
    K = 1
    while abs(a[K]) * w_max ** K / a[0] >= SERIES_GOAL:
        K += 1
    # Check against the direct inverse at a few points.
    for dlt in [SERIES_END, SERIES_END / 3, mp.mpf(2) ** -20]:
        approx = dlt * sum(a[k] * dlt ** (2 * k) for k in range(K))
        assert abs(approx / tinv(mp.mpf(1) / 2 - dlt) - 1) < mp.mpf(2) ** -78, dlt
    a0h = float(a[0])
    a0l = float(a[0] - mp.mpf(a0h))
    # Accurate series: u = 4 w, c_k = a_k / (a0 4^k), k = 1 .. KA, with the
    # omitted terms below 2^-130.
    KA = 1
    u_max = 4 * w_max
    while abs(a[KA + 1] / (a[0] * 4 ** (KA + 1))) * u_max ** (KA + 1) >= mp.mpf(2) ** -130:
        KA += 1
        if KA + 1 >= len(a):
            a = inverse_series(len(a) + 4)
    ck = [a[k] / (a[0] * mp.mpf(4) ** k) for k in range(1, KA + 1)]
    assert all(abs(x) < 1 for x in ck)
    # Central region: t / delta in s = affine(w), w in [SERIES_END^2, 1/16].
    cm, cih, cc, cworst = fit_piece(lambda w: tinv(mp.mpf(1) / 2 - mp.sqrt(w)) / mp.sqrt(w),
                                    w_max, mp.mpf(1) / 16, lambda x, r: r)
    # Tail pieces in y.
    pieces = []
    for j in range(1, TAIL_PIECES + 1):
        L0 = 2.0 ** j
        L1 = 2.0 ** (j + 1) if j < TAIL_PIECES else LOG2Q_MAX
        y0 = mp.sqrt(2 * L0 * mp.log(2))
        y1 = mp.sqrt(2 * L1 * mp.log(2))
        pieces.append((L0, L1) + fit_piece(lambda y: tinv(mp.exp(-y * y / 2)), y0, y1, lambda x, r: r))
    deg_max = max(len(p[4]) for p in pieces + [(0, 0, cm, cih, cc, cworst)]) - 1
    pdf_worst = max(pdf_accurate_bound(i) for i in range(0, acc.I_MAX + 1))

    def h(x):
        return float(x).hex()

    out = [
        "// SPDX-License-Identifier: MIT",
        "// Generated by tools/gen_ugaussian_inv_tables.py; do not edit by hand.",
        "// Regenerate: python3 tools/gen_ugaussian_inv_tables.py > src/ugaussian_inv_tables.hpp",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace vek_detail {",
        "",
        "// clang-format off",
        "// Series region: delta = 1/2 - q <= kInvSeriesEnd, Q^-1(q) = delta sum a_k w^k, w = delta^2;",
        "// the first omitted term is below 2^-80 relative.",
        "constexpr double kInvSeriesEnd = %s;  // 2^-7" % h(SERIES_END),
        "constexpr double kInvSqrt2PiHi = %s, kInvSqrt2PiLo = %s;  // a0 = sqrt(2 pi)" % (h(a0h), h(a0l)),
        "constexpr int kInvSeriesTerms = %d;  // a_1 .. a_%d in kInvSeries" % (K - 1, K - 1),
        "constexpr double kInvSeries[%d] = {%s};" % (K - 1, ", ".join(h(x) for x in a[1:K])),
        "",
        "// Accurate series: Q^-1(q) = a0 delta (1 + u sum_k c_k u^(k-1)), u = 4 delta^2, c_k in",
        "// units of 2^-127 (magnitude, sign); the omitted terms are below 2^-130.",
        "constexpr int kInvAccurateTerms = %d;" % KA,
        "constexpr uint64_t kInvSqrt2Pi128[2] = {0x%016xu, 0x%016xu};  // sqrt(2 pi) in units of 2^-126" % (
            int(mp.nint(a[0] * mp.mpf(2) ** 126)) >> 64, int(mp.nint(a[0] * mp.mpf(2) ** 126)) & ((1 << 64) - 1)),
        "constexpr uint64_t kInvAccurateSeries[%d][3] = {" % KA,
    ]
    for x in ck:
        hi, lo, neg = fixed128(x)
        out.append("    {0x%016xu, 0x%016xu, %d}," % (hi, lo, 1 if neg else 0))
    out += [
        "};",
        "",
        "// Starting values, within 2^%.1f relative of Q^-1(q) (worst of %d points per piece, the" % (
            float(mp.log(max([cworst] + [p[5] for p in pieces]), 2)), CHECK + 1),
        "// stored coefficients evaluated in double by Horner's rule). Each piece: s = (x - mid) * inv_half",
        "// maps the piece onto [-1, 1]; value = sum_k c_k s^k, k = 0 .. kInvStartDegree.",
        "constexpr int kInvStartDegree = %d;  // shorter fits padded with zeros" % deg_max,
        "constexpr int kInvMid = 0, kInvInvHalf = 1, kInvCoeffs = 2;  // column offsets",
        "constexpr int kInvStartWidth = kInvCoeffs + kInvStartDegree + 1;",
        "// Central: x = delta^2 for kInvSeriesEnd < delta <= 1/4, value = t / delta.",
        "constexpr double kInvCentral[kInvStartWidth] = {%s};" % ", ".join(
            h(x) for x in [cm, cih] + cc + [0.0] * (deg_max + 1 - len(cc))),
        "// Tail: x = sqrt(-2 ln q) for q < 1/4, piece j - 1 for -log2 q in [2^j, 2^(j+1)),",
        "// the last piece to q = 2^-1075; value = t.",
        "constexpr int kInvTailPieces = %d;" % TAIL_PIECES,
        "constexpr double kInvTail[kInvTailPieces][kInvStartWidth] = {",
    ]
    for L0, L1, m, ih, c, worst in pieces:
        out.append("    // -log2 q in [%g, %g): degree %d, 2^%.1f" % (L0, L1, len(c) - 1, float(mp.log(worst, 2))))
        out.append("    {%s}," % ", ".join(h(x) for x in [m, ih] + c + [0.0] * (deg_max + 1 - len(c))))
    out += [
        "};",
        "",
        "// Worst relative error bound of the accurate density (src/ugaussian_accurate.cpp) over",
        "// the rows c = i/32 >= 0 of kAccurate: 2^%.2f." % float(mp.log(pdf_worst, 2)),
        "constexpr int kPdfAccurateLastRow = %d;  // c = %d/32" % (acc.I_MAX, acc.I_MAX),
        "// clang-format on",
        "",
        "}  // namespace vek_detail",
    ]
    print("\n".join(out))
    print("series %d terms, accurate %d; start worst 2^%.1f; pdf accurate 2^%.2f" % (
        K - 1, KA, float(mp.log(max([cworst] + [p[5] for p in pieces]), 2)), float(mp.log(pdf_worst, 2))),
        file=sys.stderr)


if __name__ == "__main__":
    main()
