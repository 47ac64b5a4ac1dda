#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Generate src/ugaussian_accurate_table.hpp: the grid of the accurate phase.

Run:  /usr/bin/python3 tools/gen_ugaussian_accurate_table.py > src/ugaussian_accurate_table.hpp
Needs python3-mpmath (256-bit arithmetic), g++, libmpfr-dev and libmpfi-dev
(the interval check). Deterministic.

The accurate phase (src/ugaussian_accurate.cpp) evaluates, for x = c + d with
c = i/32 and |d| <= 1/64,

    Q(c + d) = Q(c) - phi(c) d (1 + S),  S = sum_{n=1..N} beta_n / (n + 1),
    beta_0 = 1, beta_1 = -c d, beta_{n+1} = -(c d beta_n + d^2 beta_{n-1}) / (n + 1),

which is the integral of phi(c + z) = phi(c) exp(-c z - z^2/2) from 0 to d,
the exponential expanded in powers of z (beta_n = (-1)^n He_n(c) d^n / n!).
The arithmetic is fixed point on 128-bit integers: S and d in units of
2^-127, the sum in units of 2^-126 of 2^eQ.

Per row i (c = i/32 for i = -266 .. 1235, so x in (-8.33, 38.61)):
  q: Q(c) = q 2^(eQ - 128), 2^127 <= q < 2^128, rounded to nearest;
  g: phi(c) 2^-eQ in units of 2^-120, rounded to nearest;
  n: the number of series terms N.

For each row the script bounds, with |d| <= 1/64 and majorants of |beta_n|:
the series truncation, every rounding of the fixed-point arithmetic (each
product rounded to nearest: 1/2 unit), the rounding of q and g, and divides
by the smallest result of the row, Q(c + 1/64).

Then it checks the table and that bound in interval arithmetic
(certified_row): every quantity of the bound exact (rationals) or enclosed
(Q and phi at the grid points, tools/accurate_enclosures.cpp, MPFI and
MPFR), the stored q, e and g the nearest integers to their enclosures, N
the rule's, and the truncation by an argument that holds for every k > N.
It fails on any disagreement and wherever a row's certified bound reaches
2^-120; the certified bounds are what the header states, per row and worst.
"""
import math
import os
import sys
from fractions import Fraction

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_ugaussian_tables as gt  # noqa: E402  (the generated headers' first lines)

mp.mp.prec = 256  # main() sets P + 144 bits for the table it makes

I_MIN, I_MAX = -266, 1235
STEP_LOG2 = -5  # grid c = i 2^-5
STEP = mp.mpf(2) ** STEP_LOG2
DMAX = STEP / 2


def Q(t):
    return mp.erfc(t / mp.sqrt(2)) / 2


def phi(t):
    return mp.exp(-t * t / 2) / mp.sqrt(2 * mp.pi)


def row(i, P):
    """The row of c = i 2^STEP_LOG2 for P-bit arithmetic, and its bound
    (mpmath, P + 144 bits)."""
    c = STEP * i
    q = Q(c)
    m, e = mp.frexp(q)  # q = m 2^e, 1/2 <= m < 1
    qi = int(mp.nint(mp.ldexp(m, P)))
    if qi == 1 << P:
        qi >>= 1
        e += 1
    g = int(mp.nint(mp.ldexp(phi(c), P - 8 - e)))
    assert g < (1 << (P - 1))
    # Majorants of |beta_n| over |d| <= 1/64, and the rounding errors of the
    # computed beta_n in units of 2^-(P-1) (e_n): each product by c d, d^2 and
    # 1/(n+1) rounds by 1/2 unit, the stored 1/(n+1) is within 1/2 unit.
    U = max(abs(c), STEP) * DMAX  # at c = 0 a majorant with no zero terms
    V = DMAX * DMAX
    B = [mp.mpf(1), U]
    err = [mp.mpf(0), mp.mpf(0)]  # beta_0 = 1 is exact, beta_1 = -c d exact
    n = 1
    tail_goal = mp.mpf(2) ** -(P + 2)
    while True:
        b_next = (U * B[n] + V * B[n - 1]) / (n + 1)
        # products U beta_n, V beta_{n-1} (the latter exact for n = 1), the
        # product by 1/(n+1), and the error of the stored 1/(n+1).
        e_next = (U * err[n] + V * err[n - 1] + mp.mpf(1) / 2 + (0 if n == 1 else mp.mpf(1) / 2)) / (n + 1) \
            + mp.mpf(1) / 2 + mp.mpf(1) / 2
        B.append(b_next)
        err.append(e_next)
        n += 1
        # Terms fall faster than geometrically once (U + V) / n < 1/2: the
        # omitted sum is below twice the first omitted term.
        nxt = (U * B[n] + V * B[n - 1]) / (n + 1)
        if (U + V) / (n + 1) < mp.mpf(1) / 2 and 2 * nxt / (n + 2) < tail_goal:
            trunc = 2 * nxt / (n + 2)
            break
    N = n  # terms beta_1 .. beta_N
    # S = sum beta_n inv[n+1]: each product rounds by 1/2, inv within 1/2.
    err_S = sum(err[k] / (k + 1) + 1 for k in range(1, N + 1))
    S_max = sum(B[k] / (k + 1) for k in range(1, N + 1))
    # W = D + D S (units 2^-(P-1)): D is exact for c != 0 (|x| >= 1/64 has no
    # bits below 2^-59); for c = 0 it is rounded to 1/2 unit.
    err_D = mp.mpf(1) / 2 if i == 0 else mp.mpf(0)
    err_W = DMAX * err_S + mp.mpf(1) / 2 + err_D * (1 + S_max)
    W_max = DMAX * (1 + S_max)
    two = mp.mpf(2)
    G = mp.mpf(g) / two ** (P - 8)
    # T = G W in units of 2^-(P-2): G within 2^-(P-7), product rounded to 1/2.
    err_T = (G * err_W * two ** -(P - 1) + W_max * two ** -(P - 7)) * two ** (P - 2) + mp.mpf(1) / 2
    # q >> 2 truncates (below 1 unit); q itself within 2^-(P+1) of Q(c) 2^-eQ.
    err_q = 1 + two ** -(P + 1) * two ** (P - 2)
    err_trunc = G * DMAX * trunc * two ** (P - 2)
    total = (err_T + err_q + err_trunc) * two ** -(P - 2)  # absolute, in units of 2^eQ
    rmin = Q(c + DMAX) / mp.mpf(2) ** e
    rel = total / rmin
    return c, qi, e, g, N, rel


# The interval check: the table and its bound once more, with every real
# number either exact (fractions.Fraction: the grid, d's range, the majorants,
# the stored q and g) or enclosed (Q(c), Q(c + 1/64) and phi(c), by
# tools/accurate_enclosures.cpp: MPFI, and MPFR's correctly rounded erfc at
# the ends of an enclosure of c / sqrt 2). Nothing here is rounded.
ENCLOSURE_PREC = 320


def enclosures(prec):
    """{i: ((Q(c) lo, hi), (Q(c + 1/64) lo, hi), (phi(c) lo, hi))} as Fractions,
    from tools/accurate_enclosures.cpp, built here (needs g++ and libmpfi-dev)."""
    import subprocess
    import tempfile
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "accurate_enclosures")
        subprocess.run(["g++", "-O1", "-o", exe, os.path.join(here, "accurate_enclosures.cpp"),
                        "-lmpfi", "-lmpfr", "-lgmp"], check=True)
        out = subprocess.run([exe, str(I_MIN), str(I_MAX), str(STEP_LOG2), str(prec)],
                             capture_output=True, text=True, check=True).stdout
    encl = {}
    for line in out.splitlines():
        f = [int(v) for v in line.split()]
        vals = [dyadic(f[k], f[k + 1]) for k in range(1, 13, 2)]
        encl[f[0]] = ((vals[0], vals[1]), (vals[2], vals[3]), (vals[4], vals[5]))
    return encl


def dyadic(m, e):
    return Fraction(m) * 2 ** e if e >= 0 else Fraction(m, 2 ** -e)


def nearest_unique(lo, hi, what):
    """The integer nearest to every value of [lo, hi] (fails if the
    enclosure straddles a half-integer), and the largest distance."""
    n = math.floor(lo + Fraction(1, 2))
    if math.floor(hi + Fraction(1, 2)) != n:
        sys.exit("%s: the enclosure does not decide the rounding" % what)
    return n, max(abs(hi - n), abs(n - lo))


def certified_row(i, qi, e, g, N, encl, P):
    """The row's relative bound as an upper end in exact arithmetic, after
    checking q, e, g and N against the enclosures; fails on any
    disagreement. Follows row() term by term; where the derivation there
    takes a quantity as at most 1/2 unit, the enclosure's own distance is
    used instead."""
    (q_lo, q_hi), (qh_lo, qh_hi), (p_lo, p_hi) = encl
    c = Fraction(i) * Fraction(2) ** STEP_LOG2
    h = Fraction(2) ** (STEP_LOG2 - 1)
    half = Fraction(1, 2)
    # e: 2^(e-1) <= Q(c) < 2^e, and q the nearest integer to Q(c) 2^(P - e).
    if not (Fraction(2) ** (e - 1) <= q_lo and q_hi < Fraction(2) ** e):
        sys.exit("row %d: the stored exponent %d is not that of Q(c)" % (i, e))
    scale = Fraction(2) ** (P - e)
    n, dq = nearest_unique(q_lo * scale, q_hi * scale, "row %d q" % i)
    if n != qi or not (1 << (P - 1)) <= qi < (1 << P):
        sys.exit("row %d: stored q differs from the nearest integer to Q(c) 2^(P-e)" % i)
    gscale = Fraction(2) ** (P - 8 - e)
    n, dg = nearest_unique(p_lo * gscale, p_hi * gscale, "row %d g" % i)
    if n != g:
        sys.exit("row %d: stored g differs from the nearest integer to phi(c) 2^(P-8-e)" % i)
    # Majorants B_n >= |beta_n| over |d| <= h, exact: the Taylor coefficients of
    # exp(U s + V s^2 / 2), U >= |c d|, V = h^2 >= d^2.
    U, V, B, err, inv_err = recurrence(i, N, P)
    b_next = (U * B[N] + V * B[N - 1]) / (N + 1)
    # Truncation: with M_k = max(B_k, B_{k-1}) and (U + V)/(k + 1) <= 1/2 for
    # k > N, B_{k+1} <= M_k / 2, so M halves every two steps and the omitted
    # sum of beta_k / (k + 1), k > N, is below 4 max(B_N, B_{N+1}) / (N + 2).
    if not (U + V) / (N + 2) <= half:
        sys.exit("row %d: the truncation argument needs (U + V)/(N + 2) <= 1/2" % i)
    trunc = 4 * max(B[N], b_next) / (N + 2)
    if N != row_terms(c, P):
        sys.exit("row %d: stored term count %d differs from the rule's" % (i, N))
    err_S = sum(err[k] * (Fraction(1, k + 1) + inv_err) + half + B[k] * inv_err * 2 ** (P - 1)
                for k in range(1, N + 1))
    S_max = sum(B[k] * (Fraction(1, k + 1) + inv_err) for k in range(1, N + 1))
    err_D = half if i == 0 else Fraction(0)
    err_W = h * err_S + half + err_D * (1 + S_max)
    W_max = h * (1 + S_max) + err_W / 2 ** (P - 1)
    G = Fraction(g, 2 ** (P - 8))
    err_T = G * err_W / 2 + W_max * dg * 2 ** 6 + half
    err_q = 1 + dq / 4
    G_max = G + dg / 2 ** (P - 8)
    err_trunc = G_max * h * trunc * 2 ** (P - 2)
    total = (err_T + err_q + err_trunc) / 2 ** (P - 2)  # absolute, in units of 2^e
    rmin = qh_lo / Fraction(2) ** e
    return total / rmin


def recurrence(i, N, P):
    """Exact majorants B_n >= |beta_n| over |d| <= h (the Taylor coefficients
    of exp(U s + V s^2 / 2), U >= |c d|, V = h^2 >= d^2) and bounds err_n of
    the rounding errors of the computed beta_n in units of 2^-(P-1), n <= N,
    as src/ugaussian_series.hpp and the density's loop compute them; with U,
    V and the stored inverses' error."""
    c = Fraction(i) * Fraction(2) ** STEP_LOG2
    h = Fraction(2) ** (STEP_LOG2 - 1)
    half = Fraction(1, 2)
    U = max(abs(c), Fraction(2) ** STEP_LOG2) * h
    V = h * h
    B = [Fraction(1), U]
    err = [Fraction(0), Fraction(0)]
    inv_err = Fraction(1, 2 ** P)  # 1/(n+1) as stored, within 1/2 unit of 2^-(P-1)
    for n in range(1, N):
        B.append((U * B[n] + V * B[n - 1]) / (n + 1))
        # U beta_n and V beta_{n-1} rounded (V itself is rounded where c = 0;
        # V beta_0 = V is no product), the sum times the stored 1/(n+1), its
        # rounding, and |sum| <= 1 times the stored inverse's error.
        v_round = (half if i == 0 else 0) if n == 1 else half
        s_max = U * B[n] + V * B[n - 1]
        assert s_max <= 1
        err.append((U * err[n] + V * err[n - 1] + half + v_round) * (Fraction(1, n + 1) + inv_err)
                   + half + s_max * inv_err * 2 ** (P - 1))
    return U, V, B, err, inv_err


def exp_neg_lower(y):
    """A lower bound of exp(-y) for a Fraction 0 <= y <= 1: the Taylor sum to
    an odd power (the remainder, of even order, is positive)."""
    total, term = Fraction(0), Fraction(1)
    for k in range(0, 42):
        total += term
        term = -term * y / (k + 1)
    return total


def certified_density(i, e, g, N, encl, P):
    """The relative bound of phi(c + d) = phi(c) (1 + S), S = sum_{n<=N}
    beta_n, as src/ugaussian_last.cpp (last_density_fixed) evaluates it for
    c = i 2^STEP_LOG2 >= 0 and |d| <= h, in exact arithmetic: the stored
    G = g 2^-(P-8) within dg units of phi(c) 2^-e, S's roundings (the
    recurrence's err_n, summed exactly), the truncation, and the rounding of
    G S to 1/2 unit of 2^-(P-7); relative to a lower bound of the row's
    smallest phi, phi(c + h) >= phi(c) exp(-(c h + h^2/2))."""
    _, _, (p_lo, p_hi) = encl
    c = Fraction(i) * Fraction(2) ** STEP_LOG2
    h = Fraction(2) ** (STEP_LOG2 - 1)
    gscale = Fraction(2) ** (P - 8 - e)
    n, dg = nearest_unique(p_lo * gscale, p_hi * gscale, "row %d g" % i)
    assert n == g
    U, V, B, err, _ = recurrence(i, N, P)
    b_next = (U * B[N] + V * B[N - 1]) / (N + 1)
    b_next2 = (U * b_next + V * B[N]) / (N + 2)
    # Truncation: with M_k = max(B_k, B_{k-1}) and (U + V)/(k + 1) <= 1/2 for
    # k >= N + 1, B_{k+1} <= M_k / 2 from k = N + 2 on, so M halves every two
    # steps: the omitted sum of beta_k, k > N, is below 4 max(B_{N+1}, B_{N+2}).
    if not (U + V) / (N + 2) <= Fraction(1, 2):
        sys.exit("row %d: the density's truncation needs (U + V)/(N + 2) <= 1/2" % i)
    trunc = 4 * max(b_next, b_next2)
    err_S = sum(err[k] for k in range(1, N + 1)) / Fraction(2) ** (P - 1)  # absolute, of S
    S_max = sum(B[k] for k in range(1, N + 1)) + trunc
    G = Fraction(g, 2 ** (P - 8))
    # 2 G + G S below 2^P units of 2^-(P-7).
    assert (G + dg / 2 ** (P - 8)) * (1 + S_max) * 2 ** (P - 7) < 2 ** P
    total = dg / Fraction(2) ** (P - 8) * (1 + S_max) + G * (err_S + trunc) + Fraction(1, 2 ** (P - 6))
    smallest = p_lo * exp_neg_lower(c * h + h * h / 2) / Fraction(2) ** e
    return total / smallest


def row_terms(c, P):
    """N by the rule of row(), in exact arithmetic."""
    U = max(abs(c), Fraction(2) ** STEP_LOG2) * Fraction(2) ** (STEP_LOG2 - 1)
    V = Fraction(2) ** (2 * STEP_LOG2 - 2)
    B = [Fraction(1), U]
    n = 1
    goal = Fraction(1, 2 ** (P + 2))
    while True:
        B.append((U * B[n] + V * B[n - 1]) / (n + 1))
        n += 1
        nxt = (U * B[n] + V * B[n - 1]) / (n + 1)
        if (U + V) / (n + 1) < Fraction(1, 2) and 2 * nxt / (n + 2) < goal:
            return n


def log2_up(x):
    """log2 of a positive Fraction, rounded up to 0.01."""
    k = x.numerator.bit_length() - x.denominator.bit_length()
    v = math.log2(float(x / Fraction(2) ** k)) + k
    return math.ceil(v * 100 + 1e-6) / 100


# The two tables: the accurate phase's (128-bit) and the last phase's (256-bit,
# --last), on the same grid. The run fails where a certified bound reaches the
# goal.
PHASES = {
    "accurate": dict(P=128, goal=120, enclosure_prec=320, prefix="kAccurate", row="AccurateRow",
                     path="src/ugaussian_accurate_table.hpp", flag="",
                     what="the accurate phase"),
    "last": dict(P=256, goal=240, enclosure_prec=448, prefix="kLast", row="LastRow",
                 path="src/ugaussian_last_table.hpp", flag=" --last",
                 what="the last phase (src/ugaussian_last.cpp)"),
}


def limbs(v, n):
    """v as n 64-bit words, most significant first."""
    return ["0x%016xu" % ((v >> (64 * k)) & ((1 << 64) - 1)) for k in reversed(range(n))]


def main():
    ph = PHASES["last" if "--last" in sys.argv[1:] else "accurate"]
    P, goal, prefix = ph["P"], ph["goal"], ph["prefix"]
    mp.mp.prec = P + 144
    rows = [row(i, P) for i in range(I_MIN, I_MAX + 1)]
    worst = max(r[5] for r in rows)
    assert worst < mp.mpf(2) ** -goal, worst
    # The same table and bound in exact and interval arithmetic: the header
    # states the certified bounds, and the run fails where any reaches the goal.
    encl = enclosures(ph["enclosure_prec"])
    certified = [certified_row(i, r[1], r[2], r[3], r[4], encl[i], P)
                 for i, r in zip(range(I_MIN, I_MAX + 1), rows)]
    worst_cert = max(certified)
    if worst_cert >= Fraction(1, 2 ** goal):
        i = I_MIN + certified.index(worst_cert)
        sys.exit("row %d: certified bound 2^%.2f reaches 2^-%d" % (i, log2_up(worst_cert), goal))
    # The last phase's density (c >= 0): its own bound, certified the same way.
    density_worst = None
    if P == 256:
        density_worst = max(certified_density(i, r[2], r[3], r[4], encl[i], P)
                            for i, r in zip(range(I_MIN, I_MAX + 1), rows) if i >= 0)
        if density_worst >= Fraction(1, 2 ** goal):
            sys.exit("density: certified bound 2^%.2f reaches 2^-%d" % (log2_up(density_worst), goal))
    nmax = max(r[4] for r in rows)
    n = P // 64
    out = gt.generated_header("gen_ugaussian_accurate_table.py", ph["flag"].strip(), ph["path"]) + [
        "constexpr int %sStepLog2 = %d;  // c = i 2^%sStepLog2, |d| <= half a step" % (prefix, STEP_LOG2, prefix),
        "constexpr int %sFirst = %d;  // row 0 is c = %d 2^%sStepLog2" % (prefix, I_MIN, I_MIN, prefix),
        "constexpr int %sRows = %d;  // up to i = %d" % (prefix, len(rows), I_MAX),
        "constexpr int %sMaxTerms = %d;" % (prefix, nmax),
        "",
    ]
    if P == 128:
        out += [
            "struct AccurateRow {",
            "  uint64_t q_hi, q_lo;  // Q(c) = q 2^(e - 128), 2^127 <= q < 2^128",
            "  uint64_t g_hi, g_lo;  // phi(c) 2^-e in units of 2^-120",
            "  int32_t e;            // binary exponent of Q(c)",
            "  int32_t terms;        // series terms N",
            "};",
        ]
    else:
        out += [
            "constexpr int %sBits = %d;  // fixed point on %d-bit integers" % (prefix, P, P),
            "struct %s {" % ph["row"],
            "  uint64_t q[%d];  // Q(c) = q 2^(e - %d), 2^%d <= q < 2^%d, most significant word first" % (n, P, P - 1, P),
            "  uint64_t g[%d];  // phi(c) 2^-e in units of 2^-%d" % (n, P - 8),
            "  int32_t e;       // binary exponent of Q(c)",
            "  int32_t terms;   // series terms N",
            "};",
        ]
    out += [
        "",
        "// Worst relative error bound of %s over all rows, in interval arithmetic" % ph["what"],
        "// (tools/gen_ugaussian_accurate_table.py, certified_row): 2^%.2f." % log2_up(worst_cert),
    ]
    if density_worst is not None:
        out += [
            "// The same for the density phi(c + d) = phi(c) (1 + sum beta_n) over the rows c >= 0",
            "// (certified_density), as log2:",
            "constexpr double %sDensityBoundLog2 = %.2f;" % (prefix, log2_up(density_worst)),
        ]
    out += [
        "constexpr %s %s[%d] = {" % (ph["row"], prefix, len(rows)),
    ]
    for (c, qi, e, g, N, rel), cert in zip(rows, certified):
        note = "  // c = %s, bound 2^%.2f" % (mp.nstr(c, 8), log2_up(cert))
        if P == 128:
            out.append("    {%s, %s, %d, %d},%s" % (", ".join(limbs(qi, n)), ", ".join(limbs(g, n)), e, N, note))
        else:
            out.append("    {{%s},%s" % (", ".join(limbs(qi, n)), note))
            out.append("     {%s}, %d, %d}," % (", ".join(limbs(g, n)), e, N))
    out += ["};", "// clang-format on", "", "}  // namespace vek_detail"]
    print("\n".join(out))
    print("worst 2^%.2f (mpmath estimate 2^%.2f), terms up to %d"
          % (log2_up(worst_cert), float(mp.log(worst, 2)), nmax), file=sys.stderr)
    if density_worst is not None:
        print("density worst 2^%.2f" % log2_up(density_worst), file=sys.stderr)


if __name__ == "__main__":
    main()
