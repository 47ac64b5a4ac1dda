#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Generate src/ugaussian_tables.hpp: the coefficient tables of the normal tails.

Run:  /usr/bin/python3 tools/gen_ugaussian_tables.py > src/ugaussian_tables.hpp
      /usr/bin/python3 tools/gen_ugaussian_tables.py --certify sample --prove sample
                        (what CI runs: Sollya and Gappa on a fixed sample of rows)
      /usr/bin/python3 tools/gen_ugaussian_tables.py --bounds   (the worst fast-path
      bound per region, relative to the result, as docs/accuracy.md quotes it)
Needs python3-mpmath, sollya for --certify and gappa for --prove. Deterministic: the same mpmath gives the same file, on
any number of processes (--jobs N, default: all cores).

The header describes itself: besides the tables it holds their layout
(degrees, row widths, the column of each field, the grid spacing, the
region edges and a code for the Estrin evaluation that the bounds follow),
and the kernel reads every field by those names. Changing DIRECT_DEG,
TAIL_DEG, DIRECT_N, DIRECT_STEP_LOG2 or TAIL_PER_BINADE_LOG2 here and
regenerating needs no other edit: the kernel either follows or stops the
build with a static_assert that names the assumption.

Three tables, all in terms of the upper tail Q(t) = erfc(t / sqrt 2) / 2:

* kDirect: Q(x) itself for |x| <= 4 + 1/64, on the 257 intervals
  [c - 1/64, c + 1/64] with c = i/32, i = -128..128 (so up to |x| = 4 + 1/64):
  x rounded to the nearest 1/32 picks the interval, and no sign handling is
  needed. Each is a polynomial of degree DIRECT_DEG in d = x - c; the
  interval about 0 has the exact constant term 1/2 and odd powers only, so
  Q(+-0) = 1/2 exactly.
* kTail: R(t) = Q(t) exp(t^2 / 2) on the 208 intervals [2^e (1 + k/64),
  2^e (1 + (k+1)/64)) for e = 2..5 that cover [4, 40), expanded about their
  midpoints, degree TAIL_DEG. Narrow intervals keep d^2 rest small against
  R, and with it the rounding error that dominates the fast path's bound
  (the term d^2 rest carries only double precision).
* kExp2: 2^(j/128) for j = 0..127, each as a double-double, and both words
  times -1/2.

The leading coefficients a0 and a1 are stored as double-doubles (hi, lo),
the others as doubles. Each polynomial interpolates the function at the Chebyshev nodes of
its interval (computed with 256-bit arithmetic), which is within a small
factor of the minimax polynomial; the script then measures the relative error
of the rounded coefficients against the function on 400 points per interval
and writes the worst as log2 into the table comment. Each bound takes twice
the sampled worst absolute error as the polynomial's approximation error;
Sollya's supnorm certifies that budget row by row (--certify; the
certificates are committed in tools/ugaussian_certificates.txt and every
run checks each row against its own), and the certified value goes into the
row's comment.
"""
import collections
import hashlib
import math
import os
import subprocess
import sys

import mpmath as mp

mp.mp.prec = 256

DIRECT_N = 128  # intervals on each side of 0
DIRECT_STEP_LOG2 = -5  # grid c = i 2^-5
DIRECT_W = mp.mpf(2) ** DIRECT_STEP_LOG2
DIRECT_DEG = 8
DIRECT_DD = 2  # leading coefficients stored as double-doubles (the kernel's sum_dd takes two)
TAIL_DD = 2
TAIL_DEG = 8
TAIL_FROM_LOG2 = 2  # the tail table starts at t = 2^2 = 4
TAIL_END = 40  # and covers [4, 40): past Q's underflow to zero at 38.5
TAIL_PER_BINADE_LOG2 = 6
TAIL_PER_BINADE = 2 ** TAIL_PER_BINADE_LOG2
EXP_N_LOG2 = 7
EXP_N = 2 ** EXP_N_LOG2
CHECK_POINTS = 400


def Q(t):
    return mp.erfc(t / mp.sqrt(2)) / 2


def R(t):
    return Q(t) * mp.exp(t * t / 2)


def cheb_nodes(lo, hi, n):
    return [(lo + hi) / 2 + (hi - lo) / 2 * mp.cos(mp.pi * (2 * j + 1) / (2 * n)) for j in range(n)]


def fit(f, c, lo, hi, deg):
    """Monomial coefficients in d = t - c of the interpolant at Chebyshev nodes."""
    nodes = cheb_nodes(lo, hi, deg + 1)
    A = mp.matrix(deg + 1, deg + 1)
    b = mp.matrix(deg + 1, 1)
    for i, t in enumerate(nodes):
        d = t - c
        for k in range(deg + 1):
            A[i, k] = d ** k
        b[i] = f(t)
    x = mp.lu_solve(A, b)
    return [x[k] for k in range(deg + 1)]


def fit_origin(deg, d_hi):
    """Q(d) = 1/2 + d g(d^2) on [0, d_hi], interpolating g at Chebyshev nodes of d^2."""
    m = (deg - 1) // 2  # g has degree m in s = d^2
    s_hi = d_hi ** 2

    def g(s):
        d = mp.sqrt(s)
        return (Q(d) - mp.mpf(1) / 2) / d

    nodes = cheb_nodes(mp.mpf(0), s_hi, m + 1)
    A = mp.matrix(m + 1, m + 1)
    b = mp.matrix(m + 1, 1)
    for i, s in enumerate(nodes):
        for k in range(m + 1):
            A[i, k] = s ** k
        b[i] = g(s)
    x = mp.lu_solve(A, b)
    coeffs = [mp.mpf(0)] * (deg + 1)
    coeffs[0] = mp.mpf(1) / 2
    for k in range(m + 1):
        coeffs[2 * k + 1] = x[k]
    return coeffs


def split(a):
    """Double-double (hi, lo) of an mpf, each part rounded to nearest."""
    hi = float(a)
    lo = float(a - mp.mpf(hi))
    return hi, lo


def rounded(coeffs, dd):
    """The coefficients as stored: the first dd as double-doubles, the rest double."""
    out = []
    for k, a in enumerate(coeffs):
        if k < dd:
            hi, lo = split(a)
            out.append((hi, lo))
        else:
            out.append((float(a), 0.0))
    return out


def stored_value(stored, d):
    """The stored polynomial at d, exactly (Horner in mpmath)."""
    p = mp.mpf(0)
    for (h, l) in reversed(stored):
        p = p * d + mp.mpf(h) + mp.mpf(l)
    return p


def worst_errors(f, c, lo, hi, stored):
    """(relative, absolute) worst error of the stored polynomial against f on
    [lo, hi]: relative on CHECK_POINTS + 1 evenly spaced points, absolute on
    4 CHECK_POINTS + 1 (the same points and three between each pair), each f
    and polynomial evaluated once."""
    rel = absolute = mp.mpf(0)
    n = 4 * CHECK_POINTS
    for j in range(n + 1):
        t = lo + (hi - lo) * j / n
        ft = f(t)
        e = stored_value(stored, t - c) - ft
        absolute = max(absolute, abs(e))
        if j % 4 == 0:
            rel = max(rel, abs(e / ft))
    return rel, absolute


U = mp.mpf(2) ** -53  # unit roundoff of double


def estrin_split(n):
    """Where the kernel's Estrin evaluation of n terms splits (estrin_split in
    src/ugaussian_kernel.hpp): the largest power of two below n, at most 8."""
    return 8 if n > 8 else 4 if n > 4 else 2


def estrin_shape(n):
    """A number naming the evaluation tree of n terms. The header carries it
    beside each table, and the kernel computes the same number for the tree it
    evaluates (estrin_shape in src/ugaussian_kernel.hpp) and stops the build if
    the two differ: the bounds below follow that tree."""
    if n <= 2:
        return n
    h = estrin_split(n)
    return (h * 4096 + estrin_shape(n - h) * 64 + estrin_shape(h)) % 2147483647


def estrin_bound(mags, x):
    """(magnitude, error) of the kernel's Estrin evaluation of sum a_k x^k, for
    |coefficients| mags (one per term) and |x|, following the same tree as
    estrin<A, N> (estrin_split, checked through estrin_shape). mul_add(a, b, c)
    rounds the product by U |a b| (the non-FMA kernel; the FMA kernel does not
    round it) and the sum by U |a b + c|, so the bound covers both kernels."""
    n = len(mags)
    if n == 1:
        return mags[0], mp.mpf(0)
    if n == 2:
        m = mags[1] * x + mags[0]
        return m, U * mags[1] * x + U * m
    h = estrin_split(n)
    xh, rel = x * x, U
    if h >= 4:
        xh, rel = xh * xh, 2 * rel + U
    if h >= 8:
        xh, rel = xh * xh, 2 * rel + U
    mh, eh = estrin_bound(mags[h:], x)
    ml, el = estrin_bound(mags[:h], x)
    m = mh * xh + ml
    return m, eh * xh + mh * xh * rel + el + U * mh * xh + U * m


SumTerms = collections.namedtuple("SumTerms", "rest_mag rest_err a0h a1h small")


def sum_dd_terms(stored, dmax):
    """The magnitudes the bounds of sum_dd are made of, for |d| <= dmax: rest
    (its magnitude and Estrin error), |a0h|, |a1h| and the small terms
    X + s1e, where X = p1e + (a0l + a1l d) and s1e is the two-sum's error."""
    mags = [abs(mp.mpf(h)) for (h, l) in stored[2:]]
    rest_mag, rest_err = estrin_bound(mags, dmax)
    a0h, a0l = (abs(mp.mpf(v)) for v in stored[0])
    a1h, a1l = (abs(mp.mpf(v)) for v in stored[1])
    X = U * a1h * dmax + a0l + a1l * dmax
    s1e = U * (a0h + a1h * dmax)
    return SumTerms(rest_mag, rest_err, a0h, a1h, X + s1e)


def sum_dd_bound(terms, dmax, approx_abs):
    """Bound (B0, B2) on |(hi + lo) - f(c + d)| <= B0 + B2 d^2 for |d| <= dmax,
    with hi + lo the exact sum of the two words sum_dd returns, f the function,
    terms from sum_dd_terms and approx_abs the polynomial's absolute error.
    Follows sum_dd step by step: p1 + p1e = a1h d and hi + s1e = a0h + p1 are
    exact; rest carries the Estrin error; d*d and the fma with rest round by U
    each (twice for the product of the non-FMA kernel); X rounds twice and
    X + s1e once, before the fma, so that d^2 rest meets one rounding of the
    sum rather than two."""
    B2 = terms.rest_err + 3 * U * terms.rest_mag  # d*d, the product (non-FMA), the fma's sum
    # X's own two roundings, X + s1e, the fma's sum on the X + s1e part, and the
    # test's rounding of l +- err (below 2^-104 of the result).
    B0 = approx_abs + 4 * U * terms.small + mp.mpf(2) ** -104 * (terms.a0h + terms.a1h * dmax)
    grow = 1 + mp.mpf(2) ** -40  # second-order terms and the rounding of the bound itself
    return B0 * grow, B2 * grow


def bracket_bound(terms, dmax, approx_abs):
    """sum_dd_bound widened for the direct region's rounding test, which adds
    +-err to the unnormalised lo before the sum with hi: that rounds by U of
    at most |lo| + err, |lo| <= X + s1e + d^2 rest, so U (X + s1e + err) joins
    B0 and U rest joins B2."""
    B0, B2 = sum_dd_bound(terms, dmax, approx_abs)
    err = 2 * (B0 + B2 * dmax ** 2)  # the widened bound, with room
    grow = 1 + mp.mpf(2) ** -40
    return (B0 + U * (terms.small + err)) * grow, (B2 + U * terms.rest_mag) * grow


def up(x):
    """A double at or above the positive mpf x."""
    v = float(x)
    return v if mp.mpf(v) >= x else float(mp.mpf(v) * (1 + mp.mpf(2) ** -52))


EXP_REL = mp.mpf(2) ** -67  # exp_neg_half_square, derived in src/ugaussian_kernel.hpp


def log2(x):
    return float(mp.log(x, 2)) if x > 0 else float("-inf")


def row_values(c, stored, dd):
    vals = [float(c)]
    for k, (h, l) in enumerate(stored):
        vals.append(h)
        if k < dd:
            vals.append(l)
    return vals


def emit_table(name, rows, width, comment):
    lines = [comment, "alignas(64) constexpr double %s[%d][%d] = {" % (name, len(rows), width)]
    for vals, note in rows:
        vals = vals + [0.0] * (width - len(vals))
        lines.append("    // %s" % note)
        body = ", ".join(v.hex() for v in vals)
        lines.append("    {%s}," % body)
    lines.append("};")
    return "\n".join(lines)


Row = collections.namedtuple("Row", "vals note err rel_bound claim")

# What a row's bound takes as the polynomial's approximation error (twice the
# sampled worst), to be certified: table, index, the function in Sollya's
# syntax (of x = t - c), c, the half width of the interval, the stored
# coefficients and the budget.
Claim = collections.namedtuple("Claim", "table index f c half stored budget")
SOLLYA_Q = "erfc((c + x) / sqrt(2)) / 2"
SOLLYA_R = "erfc((c + x) / sqrt(2)) / 2 * exp((c + x)^2 / 2)"
CERTIFICATES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ugaussian_certificates.txt")


def dyadic(v):
    """A double as Sollya reads it exactly: m b e = m 2^e."""
    m, e = math.frexp(v)
    return "%db%d" % (int(m * 2 ** 53), e - 53) if v else "0"


def claim_key(claim):
    """A digest of everything a certificate speaks of: the function, the
    interval and the stored coefficients."""
    text = "%s %s %s %s %s" % (claim.table, claim.f, claim.c.hex(), claim.half.hex(),
                               " ".join(h.hex() + l.hex() for h, l in claim.stored))
    return hashlib.sha256(text.encode()).hexdigest()[:24]


def sollya_sup(lines):
    """Run a Sollya script (lines, without quit) that writes a dyadic number
    last: that number, as an mpf."""
    out = subprocess.run(["sollya", "--warnonstderr"], input="\n".join(lines + ["quit;", ""]),
                         capture_output=True, text=True, check=True).stdout.split()
    if not out or out[-1] == "error":
        raise RuntimeError("Sollya found no certified bound for:\n" + "\n".join(lines))
    m, e = out[-1].split("b") if "b" in out[-1] else (out[-1], "0")
    return mp.mpf(int(m)) * mp.mpf(2) ** int(e)


def sollya_poly(stored):
    """The stored polynomial in x in Sollya's syntax, each double-double
    coefficient summed exactly."""
    return " + ".join("(%s + %s) * x^%d" % (dyadic(h), dyadic(l), k) for k, (h, l) in enumerate(stored))


def certify(claim):
    """Sollya's certified enclosure of sup |p - f| over the row's interval, for
    the stored polynomial p (its double-double words summed exactly): the
    upper end, as an mpf."""
    return sollya_sup([
        "prec = 160;", "display = dyadic;", "c = %s;" % dyadic(claim.c),
        "f = %s;" % claim.f, "p = %s;" % sollya_poly(claim.stored),
        "s = supnorm(p, f, [-%s; %s], absolute, 2^-6);" % (dyadic(claim.half), dyadic(claim.half)),
        'write(sup(s), "\\n");'])


def load_certificates(path=CERTIFICATES, budgets=None):
    """The committed certificates: key -> certified sup as an mpf (and into
    budgets, key -> the budget a line states, where it states one)."""
    certs = {}
    if os.path.exists(path):
        for line in open(path):
            if line.strip() and not line.startswith("#"):
                key, sup, *budget = line.split()[2:]
                certs[key] = mp.mpf(float.fromhex(sup))
                if budget and budgets is not None:
                    budgets[key] = float.fromhex(budget[0])
    return certs


def write_certificates(claims, sups, path=CERTIFICATES, source="src/ugaussian_tables.hpp",
                       command="tools/gen_ugaussian_tables.py --certify all", title=None):
    """The certificate file; with a title (its first lines), each line also
    carries the row's budget."""
    with open(path, "w") as f:
        f.write(title or "# Sollya-certified sup-norms |p - f| of the polynomials of %s,\n"
                "# one per row: table, row, digest of function + interval + coefficients, upper end\n"
                "# of the certified enclosure (hex, rounded up). Made by\n" % source)
        f.write("#   /usr/bin/python3 %s\n" % command)
        for claim, sup in zip(claims, sups):
            budget = " " + up(claim.budget).hex() if title else ""
            f.write("%s %d %s %s%s\n" % (claim.table, claim.index, claim_key(claim), up(sup).hex(), budget))


def direct_row(i):
    """Row i + DIRECT_N of kDirect: its values, comment, worst relative error,
    worst bound relative to the result on the interval, and the claim on its
    approximation error."""
    c = DIRECT_W * i
    lo = c - DIRECT_W / 2  # the end rows reach past the last c: the range check is on i
    hi = c + DIRECT_W / 2
    if i == 0:
        coeffs = fit_origin(DIRECT_DEG, hi)
    else:
        coeffs = fit(Q, c, lo, hi, DIRECT_DEG)
    stored = rounded(coeffs, DIRECT_DD)
    err, aerr = worst_errors(Q, c, lo, hi, stored)
    if i == 0:  # symmetric: check the negative half too
        err_n, aerr_n = worst_errors(Q, c, -hi, lo, stored)
        err, aerr = max(err, err_n), max(aerr, aerr_n)
    # Sampled on 1601 points, doubled for the margin between them; the
    # budget is certified by Sollya (check_certificates).
    B0, B2 = bracket_bound(sum_dd_terms(stored, DIRECT_W / 2), DIRECT_W / 2, 2 * aerr)
    # B0 + B2 d^2 at |d| = 1/2 step, the bound of the kernel's first test.
    Bmax = B0 + B2 * (DIRECT_W / 2) ** 2
    vals = row_values(c, stored, DIRECT_DD)[1:] + [up(B0), up(B2), up(Bmax)]  # c is not stored
    print("direct %4d [%g, %g] 2^%.1f" % (i, lo, hi, log2(err)), file=sys.stderr)
    claim = Claim("direct", i, SOLLYA_Q, float(c), float(DIRECT_W / 2), stored, 2 * aerr)
    return Row(vals, "[%s, %s]: rel. error 2^%.1f" % (float(lo), float(hi), log2(err)), err,
               Bmax / min(Q(lo), Q(hi)), claim)


def tail_intervals():
    """(lo, hi) of every tail interval: TAIL_PER_BINADE per binade from
    2^TAIL_FROM_LOG2 up to TAIL_END."""
    out = []
    e = TAIL_FROM_LOG2
    while mp.mpf(2) ** e < TAIL_END:
        for k in range(TAIL_PER_BINADE):
            lo = mp.mpf(2) ** e * (1 + mp.mpf(k) / TAIL_PER_BINADE)
            hi = mp.mpf(2) ** e * (1 + mp.mpf(k + 1) / TAIL_PER_BINADE)
            if lo >= TAIL_END:
                break
            out.append((lo, hi))
        e += 1
    return out


def tail_row(arg):
    """Row j of kTail, for arg = (j, (lo, hi)), the interval [lo, hi)."""
    j, (lo, hi) = arg
    c = (lo + hi) / 2
    coeffs = fit(R, c, lo, hi, TAIL_DEG)
    stored = rounded(coeffs, TAIL_DD)
    err, aerr = worst_errors(R, c, lo, hi, stored)
    dmax = (hi - lo) / 2
    terms = sum_dd_terms(stored, dmax)
    B0, B2 = sum_dd_bound(terms, dmax, 2 * aerr)
    rmin = min(R(lo), R(hi))  # R decreases
    # Q(t) = 2^m (hi + lo) (1 + e), |e| <= eps0 + eps2 d^2: the R part
    # (B0 + B2 d^2) / R, the exponential, and the product: with
    # |rl| <= rho rh, rho = (rest d^2 + 2U R) / R, and |el| <= 2^-17 eh,
    # the product rounds el (rh + rl), the fma and the sum by U each.
    rest_mag = terms.rest_mag
    grow = 1 + mp.mpf(2) ** -30
    eps0 = (EXP_REL + B0 / rmin + U * (4 * U + 3 * mp.mpf(2) ** -17 + 2 * U)) * grow \
        + mp.mpf(2) ** -104
    eps2 = (B2 + 2 * U * rest_mag) / rmin * grow
    # The common case (x > 0, normal result) tests the unnormalised
    # hi + lo: err = eps hi rounds by U, lo +- err by U (|lo| + err),
    # and the bound is relative to hi + lo, |lo| <= rho hi with
    # rho = |el|/eh + |rl|/rh + 2U. So eps (1 + rho + 2^-51) + U rho
    # covers that test, and the others, which normalise first.
    rho = mp.mpf(2) ** -17 + (rest_mag * dmax ** 2 + 2 * U * rmin) / rmin + 2 * U
    widen = 1 + rho + mp.mpf(2) ** -51
    eps0 = eps0 * widen + U * rho
    eps2 = eps2 * widen
    eps_max = eps0 + eps2 * dmax ** 2  # the bound of the kernel's first test
    vals = row_values(c, stored, TAIL_DD) + [up(eps0), up(eps2), up(eps_max)]
    print("tail [%g, %g) 2^%.1f" % (lo, hi, log2(err)), file=sys.stderr)
    claim = Claim("tail", j, SOLLYA_R, float(c),
                  float(dmax), stored, 2 * aerr)
    return Row(vals, "[%s, %s): rel. error 2^%.1f" % (float(lo), float(hi), log2(err)), err,
               eps_max, claim)


def row_width(used):
    """Row width: the columns used, padded to a power of two so that a row is
    found by one shift."""
    w = 1
    while w < used:
        w *= 2
    return w


def layout_lines(table, degree, columns, used, width):
    """The layout constants of one table: its degree, the column of each field
    (columns: (field, column) pairs), the row width and the Estrin tree of
    a2 .. a_deg that its bounds follow."""
    lines = ["constexpr int k%sDegree = %d;" % (table, degree)]
    lines += ["constexpr int k%sCol%s = %d;" % (table, field, col) for field, col in columns]
    lines.append("constexpr int k%sRowWidth = %d;  // %d used, padded to a power of two"
                 % (table, width, used))
    lines.append("constexpr long k%sEstrinShape = %d;  // the evaluation the bounds follow"
                 % (table, estrin_shape(degree - 1)))
    return lines


def parallel_map(fn, args, jobs):
    """[fn(a) for a in args] on jobs processes (the order of the results is
    that of args, whatever the number of processes)."""
    if jobs == 1:
        return [fn(a) for a in args]
    import multiprocessing
    with multiprocessing.get_context("fork").Pool(jobs) as pool:
        return pool.map(fn, args, chunksize=2)


def compute_rows(jobs):
    """The direct and the tail rows, in table order."""
    direct = parallel_map(direct_row, list(range(-DIRECT_N, DIRECT_N + 1)), jobs)
    tail = parallel_map(tail_row, list(enumerate(tail_intervals())), jobs)
    return direct, tail


def add_certify_option(ap, what, path=CERTIFICATES):
    """The generators' --certify option, for what (the polynomials it certifies)."""
    ap.add_argument("--certify", choices=["none", "sample", "all"], default="none",
                    help="certify %s with Sollya: none (check the committed certificates), a "
                         "fixed sample, or all rows (rewrites %s)" % (what, os.path.basename(path)))


def tails_sample(claims):
    """The rows check_certificates certifies anew by default: every 16th row
    of each table and the last rows of the tail, whose far-tail functions
    Sollya evaluates slowest and least often."""
    return [c for c in claims if c.index % 16 == 0] + [c for c in claims if c.table == "tail"][-4:]


def check_certificates(claims, mode, jobs, path=CERTIFICATES, certifier=certify, sample=tails_sample,
                       **written):
    """Each row's approximation budget against its Sollya certificate: all
    certified anew (mode "all", which rewrites the certificate file), a fixed
    sample of rows certified anew and compared with the committed
    certificates ("sample"), or the committed ones alone ("none"). Fails on
    a missing certificate, a budget below its certificate, or a committed
    certificate that Sollya no longer reproduces. Returns the certified sups.
    (path, certifier, sample and written: another generator's certificate
    file, how it certifies a claim and which claims it samples, and what the
    file's header says.)"""
    if mode == "all":
        write_certificates(claims, parallel_map(certifier, claims, jobs), path, **written)
    budgets = {}
    certs = load_certificates(path, budgets)
    missing = [c for c in claims if claim_key(c) not in certs]
    if missing:
        sys.exit("no certificate for %d rows (first: %s %d): run --certify all (needs sollya)"
                 % (len(missing), missing[0].table, missing[0].index))
    stale = [c for c in claims if budgets.get(claim_key(c), up(c.budget)) != up(c.budget)]
    if stale:
        sys.exit("%s row %d: the certificate file states another budget: run --certify all"
                 % (stale[0].table, stale[0].index))
    if mode == "sample":
        picked = sample(claims)
        for claim, sup in zip(picked, parallel_map(certifier, picked, jobs)):
            if up(sup) != float(certs[claim_key(claim)]):
                sys.exit("%s row %d: Sollya gives 2^%.3f, the certificate says 2^%.3f"
                         % (claim.table, claim.index, log2(sup), log2(certs[claim_key(claim)])))
        print("certificates reproduced on %d rows" % len(picked), file=sys.stderr)
    sups = []
    for c in claims:
        sup = certs[claim_key(c)]
        if sup > c.budget:
            sys.exit("%s row %d: certified approximation error 2^%.2f exceeds its budget 2^%.2f"
                     % (c.table, c.index, log2(sup), log2(c.budget)))
        sups.append(sup)
    return sups


def print_bounds(direct, tail):
    """The worst fast-path bound relative to the result, per region."""
    regions = [(-4, -2), (-2, 0), (0, 2), (2, 4)]
    print("| region | fast-path bound |")
    print("|---|---|")
    for a, b in regions:
        worst = max(r.rel_bound for i, r in zip(range(-DIRECT_N, DIRECT_N + 1), direct)
                    if a <= float(DIRECT_W * i) <= b)
        print("| %g <= c <= %g | 2^%.1f |" % (a, b, log2(worst)))
    worst = max(r.rel_bound for r in tail)
    print("| %g <= t < %g | 2^%.1f |" % (2 ** TAIL_FROM_LOG2, TAIL_END, log2(worst)))


def main():
    import argparse
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--jobs", type=int, default=0, help="processes (default: all cores)")
    ap.add_argument("--bounds", action="store_true",
                    help="print the worst fast-path bound per region instead of the header")
    ap.add_argument("--prove", choices=["none", "sample", "all"], default="none",
                    help="prove the fast path's rounding errors against the new tables' "
                         "bounds with Gappa (tools/prove_fast_path.py): a fixed sample of "
                         "rows or all, round-to-nearest")
    add_certify_option(ap, "the polynomials")
    args = ap.parse_args()
    jobs = args.jobs or os.cpu_count() or 1
    direct, tail = compute_rows(jobs)
    if args.bounds:
        print_bounds(direct, tail)
        return
    sups = check_certificates([r.claim for r in direct + tail], args.certify, jobs)
    direct = [r._replace(note=r.note + ", certified |p - f| <= 2^%.2f" % log2(sup))
              for r, sup in zip(direct, sups[:len(direct)])]
    tail = [r._replace(note=r.note + ", certified |p - f| <= 2^%.2f" % log2(sup))
            for r, sup in zip(tail, sups[len(direct):])]
    worst_direct = max(r.err for r in direct)
    worst_tail = max(r.err for r in tail)
    direct_used = DIRECT_DEG + 1 + DIRECT_DD + 3  # a0 .. a_deg, the lo words, B0 B2 Bmax
    tail_used = 1 + TAIL_DEG + 1 + TAIL_DD + 3  # c, a0 .. a_deg, the lo words, eps0 eps2 eps_max
    direct_width, tail_width = row_width(direct_used), row_width(tail_used)
    assert all(len(r.vals) == direct_used for r in direct)
    assert all(len(r.vals) == tail_used for r in tail)
    d_rest = 2 * DIRECT_DD  # a0 (hi, lo), a1 (hi, lo), then a2 ..
    d_bound = d_rest + DIRECT_DEG - 1
    t_rest = 1 + 2 * TAIL_DD
    t_bound = t_rest + TAIL_DEG - 1
    intervals = tail_intervals()
    tail_end = float(intervals[-1][1])
    last_binade = int(mp.floor(mp.log(intervals[-1][0], 2)))

    out = []
    out.append("// SPDX-License-Identifier: MIT")
    out.append("// Generated by tools/gen_ugaussian_tables.py; do not edit by hand.")
    out.append("// Regenerate: /usr/bin/python3 tools/gen_ugaussian_tables.py > src/ugaussian_tables.hpp")
    out.append("#pragma once")
    out.append("")
    out.append("namespace vek_detail {")
    out.append("")
    out.append("// clang-format off")
    out.append("// Layout of kDirect: row i + kDirectHalf holds Q(c + d), c = i kDirectStep, |d| <= kDirectStep / 2,")
    out.append("// as a polynomial of degree kDirectDegree in d; columns from kDirectColLead: a0 (hi, lo), a1 (hi, lo);")
    out.append("// from kDirectColRest: a2 .. a_deg; then B0, B2, Bmax (the bound |hi + lo - Q| <= B0 + B2 d^2 <= Bmax).")
    out.append("constexpr int kDirectHalf = %d;  // intervals each side of 0" % DIRECT_N)
    out.append("constexpr int kDirectStepLog2 = %d;" % DIRECT_STEP_LOG2)
    out.append("constexpr double kDirectStep = %s;  // 2^kDirectStepLog2" % float(DIRECT_W).hex())
    out += layout_lines("Direct", DIRECT_DEG, [("Lead", 0), ("Rest", d_rest), ("B0", d_bound),
                                               ("B2", d_bound + 1), ("Bmax", d_bound + 2)],
                        direct_used, direct_width)
    out.append("")
    out.append("// Layout of kTail: R(t) = Q(t) exp(t^2/2) on kTailPerBinade intervals per binade from kTailFrom")
    out.append("// to kTailEnd, row j for t in [2^e (1 + k/n), 2^e (1 + (k+1)/n)), j = n (e - kTailFromLog2) + k;")
    out.append("// columns: kTailColCentre c; from kTailColLead a0 (hi, lo), a1 (hi, lo) in d = t - c; from")
    out.append("// kTailColRest a2 .. a_deg; then eps0, eps2, eps_max (relative bound eps0 + eps2 d^2 <= eps_max).")
    out.append("constexpr int kTailFromLog2 = %d;" % TAIL_FROM_LOG2)
    out.append("constexpr double kTailFrom = %s;  // 2^kTailFromLog2" % float(2 ** TAIL_FROM_LOG2).hex())
    out.append("constexpr double kTailEnd = %s;  // %g: the last interval ends here" % (tail_end.hex(), tail_end))
    out.append("constexpr int kTailPerBinadeLog2 = %d;" % TAIL_PER_BINADE_LOG2)
    out.append("constexpr int kTailPerBinade = %d;" % TAIL_PER_BINADE)
    out.append("constexpr int kTailIntervals = %d;" % len(tail))
    out += layout_lines("Tail", TAIL_DEG, [("Centre", 0), ("Lead", 1), ("Rest", t_rest),
                                           ("Eps0", t_bound), ("Eps2", t_bound + 1),
                                           ("EpsMax", t_bound + 2)],
                        tail_used, tail_width)
    out.append("")
    out.append("// Layout of kExp2: 2^kExp2Log2 rows j, 2^(j / 2^kExp2Log2) as (hi, lo, -hi/2, -lo/2).")
    out.append("constexpr int kExp2Log2 = %d;" % EXP_N_LOG2)
    out.append("")
    out.append(emit_table(
        "kDirect", [(r.vals, r.note) for r in direct], direct_width,
        "// Q(x) = sum a_k (x - c)^k for |x - c| <= 2^%d, c = i 2^%d, row i + %d.\n"
        "// Row: a0 (hi, lo), a1 (hi, lo), a2 .. a%d, B0, B2, Bmax: |hi + lo - Q(x)| <= B0 + B2 d^2\n"
        "// <= Bmax for the kernel's hi + lo (tools/gen_ugaussian_tables.py, bracket_bound).\n"
        "// Worst relative error of the polynomials: 2^%.1f." %
        (DIRECT_STEP_LOG2 - 1, DIRECT_STEP_LOG2, DIRECT_N, DIRECT_DEG, log2(worst_direct))))
    out.append("")
    out.append(emit_table(
        "kTail", [(r.vals, r.note) for r in tail], tail_width,
        "// R(t) = Q(t) exp(t^2/2) = sum a_k (t - c)^k on 2^e [1 + k/%d, 1 + (k+1)/%d), e = %d..%d.\n"
        "// Row: c, a0 (hi, lo), a1 (hi, lo), a2 .. a%d, eps0, eps2, eps_max: the kernel's\n"
        "// Q(t) = 2^m (hi + lo) is within (eps0 + eps2 d^2) (hi + lo) <= eps_max (hi + lo),\n"
        "// d = t - c (exponential and product included).\n"
        "// Worst relative error of the polynomials: 2^%.1f." %
        (TAIL_PER_BINADE, TAIL_PER_BINADE, TAIL_FROM_LOG2, last_binade, TAIL_DEG, log2(worst_tail))))
    out.append("")
    exp_rows = []
    for j in range(EXP_N):
        v = mp.mpf(2) ** (mp.mpf(j) / EXP_N)
        h, l = split(v)
        exp_rows.append(("{%s, %s, %s, %s}," % (h.hex(), l.hex(), (-h / 2).hex(), (-l / 2).hex())))
    out.append("// 2^(j/%d) as double-doubles (hi, lo), hi and lo rounded to nearest, then -hi/2 and" % EXP_N)
    out.append("// -lo/2 (exact): the kernel's exponential reduces t^2 rather than -t^2/2.")
    out.append("alignas(64) constexpr double kExp2[%d][4] = {" % EXP_N)
    for r in exp_rows:
        out.append("    " + r)
    out.append("};")
    out.append("")
    ln2_n = mp.log(2) / EXP_N
    l1 = mp.mpf(float(ln2_n))
    # Keep 32 significant bits in the high part so that k * hi is exact for |k| < 2^21.
    m, ex = mp.frexp(ln2_n)
    l1 = mp.ldexp(mp.floor(mp.ldexp(m, 32) + mp.mpf(1) / 2), ex - 32)
    l2 = ln2_n - l1
    out.append("constexpr double kInvLn2N = %s;  // %d / ln 2" % (float(EXP_N / mp.log(2)).hex(), EXP_N))
    out.append("constexpr double kLn2NHi = %s;  // ln 2 / %d, high 32 bits" % (float(l1).hex(), EXP_N))
    out.append("constexpr double kLn2NLo = %s;  // ln 2 / %d - kLn2NHi" % (float(l2).hex(), EXP_N))
    out.append("// clang-format on")
    out.append("")
    out.append("}  // namespace vek_detail")
    text = "\n".join(out)
    if args.prove != "none":
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import prove_fast_path
        # Every mode: round-to-nearest for every row and kernel, the directed
        # modes for the direct and tail rows (and the exponential) of the FMA
        # kernel's operations, whose directed path (upper_directed) tests
        # against twice the stored bounds.
        modes = tuple(prove_fast_path.MODES.values())
        if prove_fast_path.prove(text + "\n", args.prove, modes, jobs):
            sys.exit("the fast path's bounds are not proven for every row (above)")
    print(text)
    print("worst direct 2^%.1f, tail 2^%.1f" % (log2(worst_direct), log2(worst_tail)), file=sys.stderr)


if __name__ == "__main__":
    main()
