#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Generate src/ugaussian_inv_tables.hpp: the tables of the normal quantile.

Run:  /usr/bin/python3 tools/gen_ugaussian_inv_tables.py > src/ugaussian_inv_tables.hpp
      /usr/bin/python3 tools/gen_ugaussian_inv_tables.py --certify sample --prove sample
                        (what CI runs)
      /usr/bin/python3 tools/gen_ugaussian_inv_tables.py --certify all --jobs 3
                        (every certificate anew; rewrites tools/ugaussian_inv_certificates.txt)
Needs python3-mpmath, sollya for --certify sample|all and gappa for --prove
sample|all (tools/prove_fast_path.py --quantile runs the proofs on the
committed tables). Deterministic, on any
number of processes (--jobs N, else VEK_GEN_JOBS, else all cores).

The quantile kernel (src/ugaussian_inv_kernel.hpp) computes t = Q^-1(q) >= 0
for 0 < q <= 1/2, with delta = 1/2 - q (exact for q >= 1/4):

  series   delta <= 2^-7: t = delta (a0 + w A(w)), w = delta^2, the Taylor
           series of the inverse of Phi(t) - 1/2 about 0 (series reversion of
           phi(0) sum (-1)^k t^(2k+1) / (2^k k! (2k + 1)) in 256-bit
           arithmetic), a0 = sqrt(2 pi) as a double-double, A in double;
           truncated where the first omitted term is below 2^-80 relative.
           The same series in 128-bit fixed point (u = 4 w, coefficients
           c_k = a_k / (a0 4^k)) serves the accurate phase.
  central  2^-7 < delta <= 1/4: rows by delta, c = i 2^-8, t a polynomial
           of degree NEAR_DEG in d = delta - c.
  binade   2^-6 <= q < 1/4: 2^BINADE_PER_LOG2 rows per binade of q, uniform in
           q, t a polynomial of degree NEAR_DEG in d = q - c; central and
           binade rows form one table (kInvNearRows).
  log      q < 2^-6: L = -ln q in double-double (the kernel's minus_log_dd,
           from the table kInvLn of 1/m_j and ln(1/m_j) and the series of
           log1p), then 2^LOG_PER_BINADE_LOG2 rows per binade of L, t a
           polynomial of degree LOG_DEG in d = Lh - c (kInvLogRows).
Each row interpolates t at the Chebyshev nodes of its interval (gen_ugaussian_
tables.fit, 256-bit arithmetic, t from a 140-bit Newton iteration on erfc),
stores a0, a1, a2 as double-doubles and the rest as doubles, and samples the
error of the stored polynomial on CHECK + 1 points, spread evenly in t and
mapped to x by the forward function (x = erf(t/sqrt 2)/2, Q(t), -ln Q(t)), so
that no inversion is needed there. row_from_fit then derives the bound
B0 + B2 d^2 of the kernel's evaluation (poly_dd), log_bound the error of the
double-double -ln q, and both are written into each row; the header states the
worst per table. The approximation error each bound takes (twice the sampled
one) is certified row by row (certify_row, mvt_bound): Sollya's supnorm
encloses g = (Q(p) - q) / phi(p) over the row's whole interval, g / (p + g)
relative over the series', and the mean value theorem turns that into
|p - t|; the certificates are committed (tools/ugaussian_inv_certificates.txt)
and every run stops on a row without one or over its budget (the series'
budget is what kInvSeriesEps leaves beside its roundings).

It also bounds, row by row, the accurate density of src/ugaussian_accurate.cpp
(phi(c + d) = phi(c) (1 + sum beta_n), the rows of
src/ugaussian_accurate_table.hpp): the truncation after the row's N terms and
every rounding of the fixed-point recurrence, relative to the smallest phi of
the row, and prints the worst into the header.
"""
import collections
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_ugaussian_accurate_table as acc  # noqa: E402
import gen_ugaussian_tables as gt  # noqa: E402

mp.mp.prec = 256

SERIES_END = mp.mpf(2) ** -7  # delta up to here takes the series
SERIES_GOAL = mp.mpf(2) ** -80
CHECK = 400  # points per row on which the approximation error is sampled
CENTRAL_STEP_LOG2 = -8  # central rows: c = i 2^-8 in delta, |d| <= 2^-9
NEAR_DEG = 9  # central and binade rows
BINADE_FIRST, BINADE_LAST = 3, 6  # binade rows: q in [2^-6, 2^-2), by the binade of q
BINADE_PER_LOG2 = 5  # 32 intervals per binade, uniform in q
LOG_PER_BINADE_LOG2 = 4  # log rows: 16 intervals per binade of L = -ln q
LOG_DEG = 11
LOG_DD = 3  # a0, a1, a2 as double-doubles in both tables
LN_TABLE_LOG2 = 7  # ln m: 128 rows by the top 7 bits of the mantissa
L_MIN = mp.log(4)  # q < 1/4
L_MAX = 1074 * mp.log(2)  # q >= 2^-1074
U = gt.U
SERIES_EPS = mp.mpf(2) ** -63  # kInvSeriesEps, the series' bound (src/ugaussian_inv_kernel.hpp)
SERIES_ROUNDING = mp.mpf(2) ** -63.8  # what its roundings take of it (the kernel's header)
SOLLYA_PREC = 300
CERTIFICATES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ugaussian_inv_certificates.txt")
CERTIFICATES_TITLE = (
    "# Certified approximation errors of the polynomials of src/ugaussian_inv_tables.hpp, one\n"
    "# per row: table, row, digest of function + interval + coefficients, the bound on |p - t|\n"
    "# (relative to t for the series), from Sollya's supnorm of (Q(p) - q) / phi(p) and the mean\n"
    "# value theorem (mvt_bound), then the approximation error the row's bound takes (the\n"
    "# budget); both in hex, rounded up. Made by\n")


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


def row_from_fit(f, x_of_t, c, lo, hi, deg, dl_max, elog):
    """The row of one interval [lo, hi] of x, f(x) = t: the polynomial in
    d = x - c (a0, a1, a2 as double-doubles), its sampled relative error,
    the bound (B0, B2) on |hi + lo - t| <= B0 + B2 d^2 of the kernel's
    evaluation (poly_dd in src/ugaussian_inv_kernel.hpp), widened for the
    rounding test on the unnormalised hi + lo. dl_max bounds the low word of
    x (0 where x is exact), elog the error of x itself.

    The evaluation: p1 + p1e = a1h d and hi + s1e = a0h + p1 exactly; rest =
    a2h + a3 d + ... by Estrin; lo = d^2 rest + (small), small = ((p1e + (a1l d
    + a0l)) + s1e) + (a2l d^2 + g dl), g = a1h + d (2 a2h + 3 a3 d) the
    derivative truncated after d^2. B2 = rest's Estrin error + 3 roundings of
    d^2 rest (d*d, the product where it is not fused, the sum); B0 = twice the
    sampled approximation error + the roundings of the small terms (counted
    below, the non-FMA products once more) + the truncated derivative
    (4 |a4| h^3 + 5 |a5| h^4 + ...) dl + f''/2 dl^2 + max|f'| elog + 2^-104 of
    the result; then the test's own rounding of lo +- err, U (|lo| + err);
    also the bound relative to t, the approximation budget (twice the
    sampled error, certified by certify_row) and the largest t."""
    coeffs = gt.fit(f, c, lo, hi, deg)
    stored = gt.rounded(coeffs, LOG_DD)
    h = (hi - lo) / 2
    t_lo, t_hi = f(lo), f(hi)
    worst_abs = worst_rel = mp.mpf(0)
    for j in range(CHECK + 1):
        t = t_lo + (t_hi - t_lo) * j / CHECK
        x = x_of_t(t) if 0 < j < CHECK else (lo if j == 0 else hi)
        if j == CHECK:
            t = t_hi
        e = abs(gt.stored_value(stored, x - c) - t)
        worst_abs = max(worst_abs, e)
        worst_rel = max(worst_rel, e / t)
    a = [abs(mp.mpf(s[0]) + mp.mpf(s[1])) for s in stored]
    a0h, a0l = (abs(mp.mpf(v)) for v in stored[0])
    a1h, a1l = (abs(mp.mpf(v)) for v in stored[1])
    a2l = abs(mp.mpf(stored[2][1]))
    assert a1h * h < a0h, "sum_dd needs |a1 d| < |a0|"
    rest_mag, rest_err = gt.estrin_bound([abs(mp.mpf(s[0])) for s in stored[2:]], h)
    assert rest_mag * h * h < a0h * mp.mpf(2) ** -9, "d^2 rest must stay small against a0"
    G = a1h + h * (2 * a[2] + 3 * a[3] * h) * (1 + 4 * U)
    # The small terms: a0l + a1l d, p1e, s1e, a2l d^2, g dl.
    S_a, S_p, S_s, S_2, S_g = a0l + a1l * h, U * a1h * h, U * (a0h + a1h * h), a2l * h * h, G * dl_max
    small = S_a + S_p + S_s + S_2 + S_g
    # Their roundings, each on the partial sum it meets: a1l d + a0l (2, the
    # product where it is not fused), + p1e, + s1e, + low, and lo's own sum
    # (1 each); a2l d^2 (d*d and the product); g (4), g dl and its sum: at
    # most 6 U of each term, 8 U of g dl.
    small_err = U * (6 * small + 2 * S_g)
    dropped = sum(k * a[k] * h ** (k - 1) for k in range(4, len(a))) * dl_max
    d2 = sum(k * (k - 1) * a[k] * (2 * h) ** (k - 2) for k in range(2, len(a))) / 2 * dl_max ** 2
    deriv = sum(k * a[k] * h ** (k - 1) for k in range(1, len(a)))
    B2 = rest_err + 3 * U * rest_mag
    B0 = 2 * worst_abs + small_err + dropped + d2 + deriv * elog + mp.mpf(2) ** -104 * (a0h + a1h * h)
    err = 2 * (B0 + B2 * h * h)
    grow = 1 + mp.mpf(2) ** -40
    B0 = (B0 + U * (small + err)) * grow
    B2 = (B2 + U * rest_mag) * grow
    tmin = min(t_lo, t_hi)
    return stored, worst_rel, B0, B2, (B0 + B2 * h * h) / tmin, 2 * worst_abs, max(t_lo, t_hi)


# What a row's bound takes as its polynomial's approximation error, to be
# certified (certify_row): table, index, q as a function of x = d in Sollya's
# syntax (the row's map from its variable to q), c, the half width of the
# interval, the stored coefficients (of the powers of x), the budget and an
# upper bound of t on the row. The series' claim is relative to t, on
# 0 <= delta <= kInvSeriesEnd.
Claim = collections.namedtuple("Claim", "table index f c half stored budget tmax")


def mvt_bound(G, claim):
    """|p - t| (relative to t for the series) from Sollya's G: the sup of
    |g|, g = (Q(p) - q) / phi(p), on a row, or of |g / (p + g)| on the
    series. By the mean value theorem p - t = -g phi(p) / phi(xi), xi
    between p and t >= 0; p >= 0 (on a row a negative p would make
    |Q(p) - q| >= 1/2 - q >= 3 2^-9, far above G; the series' coefficients
    are positive). If p >= t, phi(xi) >= phi(p) and |p - t| <= |g|. If p < t,
    |p - t| < 2G (else Q(p) - Q(t) >= 2G phi(p + 2G) > G phi(p), as
    exp(2G (p + G)) < 2), so phi(p) / phi(xi) <= exp(2G (t + G)) <= 1 + 4G
    (t + G). On the series |g| <= G (p + g) gives |g| <= 2G p < G (p < 1/2
    there), and with k that factor, |p + g - t| <= (1 + k) |g| gives
    |p - t| / t <= k G / (1 - (1 + k) G). (tmax is within 2^-100 of the
    largest t, which the factor's room above exp(y) covers.)"""
    y = 2 * G * (claim.tmax + G)
    assert G < mp.mpf(2) ** -20 and y <= mp.mpf(1) / 2
    if claim.table == "series":
        assert all(h >= 0 and l == 0 for h, l in claim.stored[2:]) and claim.stored[1][0] > 0
        assert gt.stored_value(claim.stored, mp.mpf(claim.half)) < mp.mpf(1) / 2
    k = 1 + 2 * y  # >= exp(y) for 0 <= y <= 1
    bound = k * G / (1 - (1 + k) * G) if claim.table == "series" else k * G
    return bound * (1 + mp.mpf(2) ** -100)  # past mpmath's roundings of the lines above


def certify_row(claim):
    """The certified approximation error of a claim's polynomial p: Sollya's
    supnorm of g = (Q(p) - q) / phi(p) over the row's interval (absolute), or
    of g / (p + g) over the series' (relative: p + g is one Newton step from
    p, and supnorm handles the common zero at delta = 0), at SOLLYA_PREC bits
    for the cancellation in Q(p) - q, then mvt_bound."""
    g = "(erfc(p / sqrt(2)) / 2 - (%s)) * sqrt(2 * pi) * exp(p^2 / 2)" % claim.f
    half = gt.dyadic(claim.half)
    if claim.table == "series":
        norm = "supnorm(p, p + g, [0; %s], relative, 2^-6)" % half
    else:
        norm = "supnorm(0, g, [-%s; %s], absolute, 2^-6)" % (half, half)
    G = gt.sollya_sup(["prec = %d;" % SOLLYA_PREC, "display = dyadic;", "c = %s;" % gt.dyadic(claim.c),
                       "p = %s;" % gt.sollya_poly(claim.stored), "g = %s;" % g, "s = %s;" % norm,
                       'write(sup(s), "\\n");'])
    return mvt_bound(G, claim)


def inv_sample(claims):
    """The rows --certify sample certifies anew: the series, every 16th row of
    each table and the last two log rows (the deepest tail)."""
    last = [c for c in claims if c.table == "log"][-2:]
    return [c for c in claims if c.index % 16 == 0 and c not in last] + last


def central_row(i):
    """Row i of kInvCentralRows: delta in [c - 2^-9, c + 2^-9], c = i 2^-8."""
    step = mp.mpf(2) ** CENTRAL_STEP_LOG2
    c = i * step
    lo, hi = max(c - step / 2, SERIES_END), min(c + step / 2, mp.mpf(1) / 4)
    out = row_from_fit(lambda dl: tinv(mp.mpf(1) / 2 - dl), lambda t: mp.erf(t / mp.sqrt(2)) / 2,
                       c, c - step / 2, c + step / 2, NEAR_DEG, 0, 0)
    claim = Claim("central", i, "1/2 - (c + x)", float(c), float(step / 2), out[0], *out[5:])
    return (float(lo), float(hi), float(c)) + out[:5] + (claim,)


def binade_intervals():
    """(lo, hi) of the binade rows, in the order of the bits of q: 2^BINADE_PER_LOG2
    intervals per binade for q in [2^-BINADE_LAST, 2^-(BINADE_FIRST - 1))."""
    n = 2 ** BINADE_PER_LOG2
    out = []
    for e in range(BINADE_LAST, BINADE_FIRST - 1, -1):
        for k in range(n):
            out.append((mp.mpf(2) ** -e * (1 + mp.mpf(k) / n), mp.mpf(2) ** -e * (1 + mp.mpf(k + 1) / n)))
    return out


def binade_row(arg):
    """Binade row j: q in [lo, hi), d = q - c."""
    j, (lo, hi) = arg
    c = (lo + hi) / 2
    out = row_from_fit(tinv, Q, c, lo, hi, NEAR_DEG, 0, 0)
    claim = Claim("binade", j, "c + x", float(c), float((hi - lo) / 2), out[0], *out[5:])
    return (float(lo), float(hi), float(c)) + out[:5] + (claim,)


def log_intervals():
    """(lo, hi) of the intervals of L = -ln q, LOG_PER_BINADE per binade, from
    the one holding ln 4 to the one holding 1074 ln 2."""
    n = 2 ** LOG_PER_BINADE_LOG2
    out = []
    e = 0
    while mp.mpf(2) ** e <= L_MAX:
        for k in range(n):
            lo = mp.mpf(2) ** e * (1 + mp.mpf(k) / n)
            hi = mp.mpf(2) ** e * (1 + mp.mpf(k + 1) / n)
            if hi > L_MIN and lo <= L_MAX:
                out.append((lo, hi))
        e += 1
    return out


def ln_table():
    """The rows of ln m for m = 1 + f in [1, 2): inv_j = 1/(1 + (j + 1/2)/128)
    rounded to a double, and ln(inv_j) = nh + nl with nh on the grid of
    2^-42 (so that E ln2_hi + nh is exact) and nl rounded to nearest; also
    the largest |m inv_j - 1| over the row's m."""
    n = 2 ** LN_TABLE_LOG2
    rows, rmax = [], mp.mpf(0)
    for j in range(n):
        inv = float(1 / (1 + (j + mp.mpf(1) / 2) / n))
        N = mp.log(mp.mpf(inv))
        nh = float(mp.nint(N * mp.mpf(2) ** 42) / mp.mpf(2) ** 42)
        nl = float(N - mp.mpf(nh))
        for m in (1 + mp.mpf(j) / n, 1 + mp.mpf(j + 1) / n - mp.mpf(2) ** -52):
            rmax = max(rmax, abs(m * mp.mpf(inv) - 1))
        rows.append((inv, nh, nl))
    return rows, rmax


LOG1P_TERMS = 7  # C(r) = 1/3 - r/4 + ... + r^6/9: log1p(r) = r - r^2/2 + r^3 C(r) + O(r^10)
LN2_HI = float(mp.nint(mp.log(2) * mp.mpf(2) ** 42) / mp.mpf(2) ** 42)
LN2_LO = float(mp.log(2) - mp.mpf(LN2_HI))
E_MAX = 1074  # E ln2_hi exact for E < 2^11


def log_bound(rmax):
    """(elog, dl_factor): |Lh + Ll - (-ln q)| <= elog and |Ll| <= dl_factor
    (L + 2), for the kernel's -ln q (minus_log_dd), following its steps:
      q = 2^-E m, m in [1, 2), j from m's top bits, ph + pl = m inv_j exactly,
      rh = ph - 1 exact, |rh| <= rmax, |pl| <= 2^-53;
      s2 + s2e = rh^2 exactly; C(rh) by Estrin; t2 = s2 (rh C) - s2/2 (one
      multiply-add); u + ue = rh + t2 (Fast2Sum, |t2| < |rh|);
      plc = pl (1 - rh + s2) for log1p(rh + pl) - log1p(rh) = pl/(1 + rh) + O(pl^2);
      log1p(m inv_j - 1) = u + ue - s2e/2 + plc, dropping s2e rh C and the
      series after r^9;
      S1 = E ln2_hi + nh exact (both on the 2^-42 grid, |S1| < 2^10);
      v = E ln2_lo + nl; w + we = v - u (Fast2Sum; exact where |u| >= |v|,
      else w's own rounding, below U |v|, is lost); Lh + e2 = S1 + w
      (Fast2Sum, |S1| > 1.38 > |w|); Ll = e2 + (((we - ue) + s2e/2) - plc)."""
    r = rmax
    trunc = r ** (3 + LOG1P_TERMS) / (3 + LOG1P_TERMS) / (1 - r)
    cmag, cerr = gt.estrin_bound([mp.mpf(1) / (k + 3) for k in range(LOG1P_TERMS)], r)
    s2 = r * r * (1 + U)
    rc = r * cmag
    t2_mag = s2 / 2 + s2 * rc
    t2_err = s2 * (r * cerr + U * rc) + U * s2 * rc + U * t2_mag  # C, rh C, the product, the sum
    s2e_rc = U * s2 * rc
    pl = U
    plc_err = pl * r ** 3 / (1 - r) + pl * pl + 3 * U * pl * (1 + 2 * r)
    v_mag = E_MAX * abs(mp.mpf(LN2_LO)) + mp.mpf(2) ** -43
    v_err = U * v_mag * 2 + E_MAX * 0  # the product and the sum (LN2_LO, nl exact as stored)
    nl_err = mp.mpf(2) ** -43 * U  # nl rounded to nearest
    ln2_err = E_MAX * abs(mp.log(2) - mp.mpf(LN2_HI) - mp.mpf(LN2_LO))
    we_err = 2 * U * v_mag
    small_mag = 2 * U * (r + v_mag) + U * r + U * s2 + pl * (1 + 2 * r)
    small_err = 4 * U * small_mag + U * (small_mag + U * (L_MAX + 2))
    elog = trunc + t2_err + s2e_rc + plc_err + v_err + nl_err + ln2_err + we_err + small_err
    return elog * (1 + mp.mpf(2) ** -20), (U * (1 + mp.mpf(2) ** -20), small_mag)


def log_row(arg):
    """Row j of kInvLogRows: L in [lo, hi), t = Q^-1(e^-L)."""
    j, (lo, hi), elog, dl = arg
    c = (lo + hi) / 2
    out = row_from_fit(lambda L: tinv(mp.exp(-L)), lambda t: -mp.log(Q(t)), c, lo, hi, LOG_DEG,
                       dl[0] * (hi + 2) + dl[1], elog)
    claim = Claim("log", j, "exp(-(c + x))", float(c), float((hi - lo) / 2), out[0], *out[5:])
    return (float(lo), float(hi), float(c)) + out[:5] + (claim,)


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
    import argparse
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("VEK_GEN_JOBS", "0")),
                    help="processes (default: $VEK_GEN_JOBS, else all cores)")
    gt.add_certify_option(ap, "the rows' approximation errors", CERTIFICATES)
    ap.add_argument("--prove", choices=["none", "sample", "all"], default="none",
                    help="prove the rows' rounding errors against the new tables' bounds with "
                         "Gappa (tools/prove_fast_path.py --quantile): a fixed sample of rows "
                         "or all, both kernels, round-to-nearest")
    args = ap.parse_args()
    jobs = args.jobs or os.cpu_count() or 1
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
    # The series as stored (a0 a double-double, a_1 .. a_(K-1) doubles), as
    # coefficients of the powers of delta; its budget is what kInvSeriesEps
    # leaves beside the roundings.
    series_stored = [(0.0, 0.0)] * (2 * K)
    series_stored[1] = (a0h, a0l)
    for k in range(1, K):
        series_stored[2 * k + 1] = (float(a[k]), 0.0)
    series_claim = Claim("series", 0, "1/2 - x", 0.0, float(SERIES_END), series_stored,
                         SERIES_EPS - SERIES_ROUNDING, tinv(mp.mpf(1) / 2 - SERIES_END))
    # The direct tables.
    step = mp.mpf(2) ** CENTRAL_STEP_LOG2
    c_first = int(mp.nint(SERIES_END / step))
    c_last = int(mp.nint(mp.mpf(1) / 4 / step))
    central = gt.parallel_map(central_row, list(range(c_first, c_last + 1)), jobs)
    binade = gt.parallel_map(binade_row, list(enumerate(binade_intervals())), jobs)
    ln_rows, rmax = ln_table()
    elog, dl = log_bound(rmax)
    log_rows = gt.parallel_map(log_row, [(j, iv, elog, dl) for j, iv in enumerate(log_intervals())], jobs)
    # Every approximation budget against its certificate (stops the run on
    # a missing one or one over budget).
    claims = [series_claim] + [r[8] for r in central + binade + log_rows]
    certified = gt.check_certificates(
        claims, args.certify, jobs, CERTIFICATES, certifier=certify_row, sample=inv_sample,
        command="tools/gen_ugaussian_inv_tables.py --certify all", title=CERTIFICATES_TITLE)
    # A certificate bounds the true error from above, so it cannot fall
    # below a sampled one (on the rows, half the budget): one that does
    # speaks of another function than the row's.
    series_sampled = max(abs(gt.stored_value(series_stored, dlt) / tinv(mp.mpf(1) / 2 - dlt) - 1)
                         for dlt in (SERIES_END * j / 32 for j in range(1, 33)))
    share = {}  # the largest certificate / budget per table
    for claim, sup in zip(claims, certified):
        if sup < (series_sampled if claim.table == "series" else claim.budget / 2):
            sys.exit("%s row %d: the certificate 2^%.2f lies below the sampled error"
                     % (claim.table, claim.index, gt.log2(sup)))
        share[claim.table] = max(share.get(claim.table, 0), sup / claim.budget)
    series_certified = certified[0]
    n_near = 1 + len(central) + len(binade)
    central = [r + (sup,) for r, sup in zip(central, certified[1:])]
    binade = [r + (sup,) for r, sup in zip(binade, certified[1 + len(central):])]
    log_rows = [r + (sup,) for r, sup in zip(log_rows, certified[n_near:])]
    central_bound = max(r[7] for r in central)
    binade_bound = max(r[7] for r in binade)
    binade_worst = max(r[4] for r in binade)
    log_bound_rel = max(r[7] for r in log_rows)
    central_worst = max(r[4] for r in central)
    log_worst = max(r[4] for r in log_rows)
    log1p_c = [(-1) ** k / mp.mpf(k + 3) for k in range(LOG1P_TERMS)]
    pdf_worst = max(pdf_accurate_bound(i) for i in range(0, acc.I_MAX + 1))

    def h(x):
        return float(x).hex()

    def emit_rows(out, rows, interval):
        """A comment (the interval, its sampled relative error, bound relative to
        t and certified absolute approximation error) and the values of each
        row: coefficients, B0 and B2 rounded up, the centre."""
        for lo, hi, c, stored, worst, B0, B2, rel, _, sup in rows:
            out.append("    // " + interval % (lo, hi) + ": 2^%.1f, bound 2^%.1f, certified |p - t| <= 2^%.2f" % (
                float(mp.log(worst, 2)), float(mp.log(rel, 2)), gt.log2(sup)))
            out.append("    {%s}," % ", ".join(h(x) for x in coeff_values(stored) + [gt.up(B0), gt.up(B2), c]))

    def coeff_values(stored):
        (a0h, a0l), (a1h, a1l), (a2h, a2l) = stored[:3]
        return [a0h, a0l, a1h, a1l, a2l, a2h] + [s[0] for s in stored[3:]]

    c_width = 6 + NEAR_DEG - 2 + 3
    l_width = 6 + LOG_DEG - 2 + 3

    out = gt.generated_header("gen_ugaussian_inv_tables.py", "", "src/ugaussian_inv_tables.hpp") + [
        "// Series region: delta = 1/2 - q <= kInvSeriesEnd, Q^-1(q) = delta sum a_k w^k, w = delta^2;",
        "// the first omitted term is below 2^-80 relative, the series as stored (a0 as a double-double,",
        "// a_k as doubles) within 2^%.2f of t relative (certified, %s)." % (
            gt.log2(series_certified), os.path.basename(CERTIFICATES)),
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
        "// Direct rows: t = a0 + a1 d + a2 d^2 + ... + a_n d^n, a0, a1, a2 as double-doubles,",
        "// |hi + lo - t| <= B0 + B2 d^2 for the kernel's evaluation (poly_dd), widened for its",
        "// rounding test; the approximation error is taken as twice its largest on %d points" % (CHECK + 1),
        "// per row, a budget certified row by row (%s, at most %.4f of it)." % (
            os.path.basename(CERTIFICATES), max(share[t] for t in ("central", "binade", "log"))),
        "// Columns: a0h a0l a1h a1l a2l, then rest = a2h a3 .. a_n (Estrin), B0, B2.",
        "constexpr int kInvColLead = 0, kInvColA2Lo = 4, kInvColRest = 5;",
        "constexpr long kInvNearEstrinShape = %d, kInvLogEstrinShape = %d;" % (
            gt.estrin_shape(NEAR_DEG - 1), gt.estrin_shape(LOG_DEG - 1)),
        "// Near rows, without a log: first the central rows, d = delta - c, c = i 2^%d, for" % (
            CENTRAL_STEP_LOG2),
        "// kInvSeriesEnd < delta <= 1/4, i = %d .. %d (sampled error 2^%.1f relative, bound at most" % (
            c_first, c_last, float(mp.log(central_worst, 2))),
        "// 2^%.1f of t); then the binade rows, d = q - c for 2^-%d <= q < 2^-%d, %d rows per binade" % (
            float(mp.log(central_bound, 2)), BINADE_LAST, BINADE_FIRST - 1, 2 ** BINADE_PER_LOG2),
        "// picked by the exponent and top %d mantissa bits of q (sampled error 2^%.1f, bound at" % (
            BINADE_PER_LOG2, float(mp.log(binade_worst, 2))),
        "// most 2^%.1f of t). c is the last column." % float(mp.log(binade_bound, 2)),
        "constexpr int kInvCentralStepLog2 = %d, kInvCentralFirst = %d, kInvCentralLast = %d;" % (
            CENTRAL_STEP_LOG2, c_first, c_last),
        "constexpr int kInvBinadePerLog2 = %d;" % BINADE_PER_LOG2,
        "constexpr double kInvBinadeFrom = %s, kInvBinadeEnd = %s;" % (
            h(mp.mpf(2) ** -BINADE_LAST), h(mp.mpf(2) ** -(BINADE_FIRST - 1))),
        "constexpr int kInvNearDegree = %d, kInvNearWidth = %d, kInvNearRowCount = %d;" % (
            NEAR_DEG, c_width, len(central) + len(binade)),
        "constexpr int kInvNearColB0 = %d, kInvNearColCentre = %d;  // B0, B2, c" % (c_width - 3, c_width - 1),
        "alignas(64) constexpr double kInvNearRows[kInvNearRowCount][kInvNearWidth] = {",
    ]
    emit_rows(out, central, "delta in [%s, %s]")
    emit_rows(out, binade, "q in [%s, %s)")
    out += [
        "};",
        "// Log rows: d = Lh - c for L = -ln q = Lh + Ll (minus_log_dd), q < 1/4, %d rows per" % (
            2 ** LOG_PER_BINADE_LOG2),
        "// binade of L from kInvLogFrom, picked by the exponent and top %d mantissa bits of Lh;" % (
            LOG_PER_BINADE_LOG2),
        "// c is the last column. The bounds include Ll (through the derivative) and the error",
        "// of Lh + Ll, 2^%.2f; sampled error 2^%.1f relative, bound at most 2^%.1f of t." % (
            float(mp.log(elog, 2)), float(mp.log(log_worst, 2)), float(mp.log(log_bound_rel, 2))),
        "constexpr int kInvLogPerBinadeLog2 = %d;" % LOG_PER_BINADE_LOG2,
        "constexpr double kInvLogFrom = %s;" % h(log_rows[0][0]),
        "constexpr int kInvLogDegree = %d, kInvLogWidth = %d, kInvLogRowCount = %d;" % (
            LOG_DEG, l_width, len(log_rows)),
        "constexpr int kInvLogColB0 = %d, kInvLogColCentre = %d;  // B0, B2, c" % (l_width - 3, l_width - 1),
        "alignas(64) constexpr double kInvLogRows[kInvLogRowCount][kInvLogWidth] = {",
    ]
    emit_rows(out, log_rows, "L in [%s, %s)")
    out += [
        "};",
        "",
        "// -ln q = E ln2 + ln(inv_j) - log1p(m inv_j - 1) for q = 2^-E m, m in [1, 2), j the top %d" % (
            LN_TABLE_LOG2),
        "// bits of m's fraction: inv_j = 1/(1 + (j + 1/2)/%d) rounded, ln(inv_j) = nh + nl with nh on" % (
            2 ** LN_TABLE_LOG2),
        "// the 2^-42 grid of kInvLn2Hi (42 bits), so that E kInvLn2Hi + nh is exact for E < 2^11;",
        "// |m inv_j - 1| <= 2^%.3f. log1p(r) = r - r^2/2 + r^3 C(r), C = kInvLog1p (1/3 - r/4 ...)." % (
            float(mp.log(rmax, 2))),
        "constexpr int kInvLnLog2 = %d;" % LN_TABLE_LOG2,
        "constexpr double kInvLn2Hi = %s, kInvLn2Lo = %s;" % (h(LN2_HI), h(LN2_LO)),
        "constexpr int kInvLog1pTerms = %d;" % LOG1P_TERMS,
        "constexpr double kInvLog1p[kInvLog1pTerms] = {%s};" % ", ".join(h(x) for x in log1p_c),
        "alignas(64) constexpr double kInvLn[%d][4] = {  // inv_j, nh, nl, 0" % len(ln_rows),
    ]
    for inv, nh, nl in ln_rows:
        out.append("    {%s, %s, %s, 0x0p+0}," % (h(inv), h(nh), h(nl)))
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
    text = "\n".join(out)
    if args.prove != "none":
        import prove_fast_path
        if prove_fast_path.prove_inverse(text + "\n", args.prove, jobs):
            sys.exit("the quantile's bounds are not proven for every row (above)")
    print(text)
    print("series %d terms, accurate %d; bounds: central 2^%.1f, binade 2^%.1f, log 2^%.1f; pdf accurate 2^%.2f" % (
        K - 1, KA, float(mp.log(central_bound, 2)), float(mp.log(binade_bound, 2)), float(mp.log(log_bound_rel, 2)),
        float(mp.log(pdf_worst, 2))),
        file=sys.stderr)
    print("largest certificate / budget: " + ", ".join(
        "%s %.4f" % (t, share[t]) for t in ("series", "central", "binade", "log")), file=sys.stderr)


if __name__ == "__main__":
    main()
