#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Generate src/ugaussian_log_tables.hpp: the tables of the normal log-tails.

Run:  /usr/bin/python3 tools/gen_ugaussian_log_tables.py --certify sample > src/ugaussian_log_tables.hpp
Needs python3-mpmath, sollya for --certify, and reads src/ugaussian_tables.hpp (the direct region's
bounds). Deterministic: the same mpmath gives the same file.

Contents:

* kLog: the logarithm's reduction table. A double x > 0 is split as
  x = 2^k z with z in [kLogOffset, 2 kLogOffset) (kLogOffset = 0x1.69p-1,
  about 0.705) by integer arithmetic on its bits; the top LOG_BITS mantissa
  bits of bits(x) - bits(kLogOffset) pick the interval of z. Each row holds
  invc ~ 1/z (a double), and log(1/invc) as a double-double, so that
  log x = k ln2 + log(1/invc) + log1p(z invc - 1) with |z invc - 1| <= kLogMaxR.
  The interval that holds z = 1 (it is [1 - 2^-9, 1 + 2^-8)) has invc = 1 and
  log(1/invc) = 0 exactly: near x = 1 the result keeps its relative accuracy.
* kLogWide: log(1/invc) for the same rows in 128-bit binary floating point
  (Wide: value = (-1)^neg (hi 2^64 + lo) 2^(e - 127), 2^127 <= mantissa <
  2^128, rounded to nearest), for the accurate phase.
* kLn2Hi (42 bits, so that k kLn2Hi is exact for |k| < 2^11), kLn2Lo.
* kLogHalfLog2Pi: log(2 pi)/2 as a double-double and as a Wide.
* kLogInverse: 1/n as Wides for the accurate phase's series.
* kLogAsym, kLogAsymWide: for t >= 38.5, log R(t) = -log t - log(2 pi)/2 + g(z),
  z = 1/t^2, R(t) = Q(t) exp(t^2/2), with g(z) = z h(z); h is the polynomial
  interpolating g(z)/z at the Chebyshev nodes of [0, 1/38.5^2], of degree
  ASYM_DEG (doubles, fast path) and ASYM_WIDE_DEG (Wides, accurate phase).
  Their absolute error on g, sampled on 2001 points, is written beside them.
* kLogDirect: logQ(x) = log Q(x) itself for |x| <= 4 + 1/64, laid out as the
  tails' kDirect (tools/gen_ugaussian_tables.py): x rounded to the nearest
  c = i/32 picks one of 257 polynomials of degree 8 in d = x - c, a0 and a1
  as double-doubles, then B0, B2, Bmax from the tails' bracket_bound (the
  kernel's sum_dd and its rounding test on the unnormalised result), with the
  approximation error sampled on 1601 points per interval and doubled; that
  budget is certified row by row by Sollya's supnorm (--certify, the
  tails' check_certificates, certificates committed in
  tools/ugaussian_log_certificates.txt), and the certified value goes into
  each row's comment. For
  x < 0 the function is log(1 - Q(|x|)), down to -3e-5 at x = -4: the bound
  is absolute, and its worst relative value is printed beside the table.
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_ugaussian_tables as tails  # noqa: E402  (the tails' fitting and bound helpers)

mp.mp.prec = 320
JOBS = int(os.environ.get("VEK_GEN_JOBS", "8"))

LOG_BITS = 7
LOG_N = 1 << LOG_BITS
OFFSET_BITS = 0x3FE6900000000000
ASYM_DEG = 6
ASYM_WIDE_DEG = 14
ASYM_FROM = mp.mpf("38.5")
INVERSES = 48


def f64_of_bits(b):
    import struct
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def up(x):
    v = float(x)
    return v if mp.mpf(v) >= x else float(mp.mpf(v) * (1 + mp.mpf(2) ** -52))


def split(a):
    hi = float(a)
    lo = float(a - mp.mpf(hi))
    return hi, lo


def wide(a):
    """(hi, lo, e, neg) with a = (-1)^neg (hi 2^64 + lo) 2^(e - 127), rounded to nearest."""
    a = mp.mpf(a)
    if a == 0:
        return (0, 0, 0, 0)
    neg = 1 if a < 0 else 0
    m, e = mp.frexp(abs(a))  # |a| = m 2^e, 1/2 <= m < 1
    mi = int(mp.nint(mp.ldexp(m, 128)))
    e -= 1  # mantissa in [2^127, 2^128): |a| = mi 2^(e - 127)
    if mi == 1 << 128:
        mi >>= 1
        e += 1
    return (mi >> 64, mi & ((1 << 64) - 1), e, neg)


def wide_str(w):
    return "{0x%016xu, 0x%016xu, %d, %d}" % w


def Q(t):
    return mp.erfc(t / mp.sqrt(2)) / 2


def g_of_z(z):
    t = 1 / mp.sqrt(z)
    return mp.log(mp.sqrt(2 * mp.pi) * t * Q(t)) + t * t / 2


def fit_h(deg, z0):
    n = deg + 1
    nodes = [z0 / 2 + z0 / 2 * mp.cos(mp.pi * (2 * j + 1) / (2 * n)) for j in range(n)]
    A = mp.matrix(n, n)
    b = mp.matrix(n, 1)
    for i, z in enumerate(nodes):
        for k in range(n):
            A[i, k] = z ** k
        b[i] = g_of_z(z) / z
    c = mp.lu_solve(A, b)
    return [c[k] for k in range(n)]


def asym_error(coeffs, z0):
    worst = mp.mpf(0)
    for j in range(1, 2002):
        z = z0 * j / 2001
        p = mp.mpf(0)
        for c in reversed(coeffs):
            p = p * z + c
        worst = max(worst, abs(p * z - g_of_z(z)))
    return worst


def logq(x):
    x = mp.mpf(x)
    if x < 0:
        return mp.log1p(-mp.erfc(-x / mp.sqrt(2)) / 2)
    return mp.log(mp.erfc(x / mp.sqrt(2)) / 2)


W = tails.DIRECT_W
# log Q(c + x) in Sollya's syntax: one expression on both sides of 0, where
# Sollya's interval evaluation keeps the relative accuracy of log(1 - tiny).
SOLLYA_LOGQ = "log(erfc((c + x) / sqrt(2)) / 2)"
CERTIFICATES = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "ugaussian_log_certificates.txt")
LOG_DIRECT_DEG = 8
LOG_DIRECT_DD = 2


def log_direct_row(i):
    """Row i + 128 of kLogDirect: values, comment, worst relative error and
    worst bound relative to the result."""
    mp.mp.prec = 256
    c = W * i
    lo, hi = c - W / 2, c + W / 2
    stored = tails.rounded(tails.fit(logq, c, lo, hi, LOG_DIRECT_DEG), LOG_DIRECT_DD)
    err, aerr = tails.worst_errors(logq, c, lo, hi, stored)
    B0, B2 = tails.bracket_bound(tails.sum_dd_terms(stored, W / 2), W / 2, 2 * aerr)
    Bmax = B0 + B2 * (W / 2) ** 2
    vals = tails.row_values(c, stored, LOG_DIRECT_DD)[1:] + [up(B0), up(B2), up(Bmax)]
    rel_bound = Bmax / min(abs(logq(lo)), abs(logq(hi)))
    print("log direct %4d 2^%.1f bound 2^%.1f" % (i, tails.log2(err), tails.log2(rel_bound)),
          file=sys.stderr)
    # The bound takes twice the sampled absolute error as the polynomial's;
    # Sollya's supnorm certifies that budget (check_certificates).
    claim = tails.Claim("logdirect", i, SOLLYA_LOGQ, float(c), float(W / 2), stored, 2 * aerr)
    return (vals, "[%s, %s]: rel. error 2^%.1f" % (float(lo), float(hi), tails.log2(err)), err,
            rel_bound, claim)


def reduction_rows():
    """The rows of kLog: (invc, log(1/invc) split, as a Wide, z interval), the largest
    |z invc - 1| and the row of z = 1."""
    rows = []
    max_r = mp.mpf(0)
    one_row = None
    for j in range(LOG_N):
        lo_bits = OFFSET_BITS + (j << (52 - LOG_BITS))
        hi_bits = OFFSET_BITS + ((j + 1) << (52 - LOG_BITS))
        zlo = mp.mpf(f64_of_bits(lo_bits))
        zhi = mp.mpf(f64_of_bits(hi_bits))  # exclusive
        if zlo <= 1 < zhi:
            invc = 1.0
            one_row = j
        else:
            invc = float(2 / (zlo + zhi))
        ic = mp.mpf(invc)
        r = max(abs(zlo * ic - 1), abs(zhi * ic - 1))
        max_r = max(max_r, r)
        lc = -mp.log(ic)
        rows.append((invc, split(lc), wide(lc), zlo, zhi))
    assert max_r <= mp.mpf(2) ** -8, max_r
    return rows, max_r, one_row


LAST_UNIT = 255  # the last phase's fixed point: units of 2^-255


def file_header(option, path):
    """The generated header's first lines, up to the tables."""
    return tails.generated_header("gen_ugaussian_log_tables.py", option, path)


def last_words(v):
    """round(v 2^255) for |v| < 1 as four 64-bit words of a 256-bit two's complement integer,
    most significant first."""
    n = int(mp.nint(v * mp.mpf(2) ** LAST_UNIT))
    assert abs(n) < 2 ** 255
    n %= 2 ** 256
    return [(n >> (64 * k)) & (2 ** 64 - 1) for k in (3, 2, 1, 0)], n


def certify_last(words_n, exact_iv):
    """Interval check (mpmath.iv, 400 bits): the stored integer lies within 1/2 + 2^-100 of
    the exact value times 2^255. Returns the enclosure of the stored error in units."""
    n = words_n if words_n < 2 ** 255 else words_n - 2 ** 256
    d = mp.iv.mpf(n) - exact_iv * mp.iv.mpf(2) ** LAST_UNIT
    bound = mp.mpf(0.5) + mp.mpf(2) ** -100
    assert -bound <= d.a and d.b <= bound, (n, d)
    return max(float(d.b.b), float(-d.a.a))


def check_last_facts(rows):
    """The facts the last phase's error derivation (src/ugaussian_log_last.cpp) rests on,
    in interval arithmetic; stops the generator if one fails, reports them on stderr."""
    iv = mp.iv
    two = iv.mpf(2)
    # |z invc - 1| <= 2^-8 over every row (the ends of each interval of z).
    r = max(max(abs(iv.mpf(z) * iv.mpf(invc) - 1).b for z in (zlo, zhi))
            for invc, _, _, zlo, zhi in rows)
    assert r <= two ** -8, r
    # log1p: after 33 terms (-r)^34 is below 2^-262.
    assert (two ** -8) ** 34 <= two ** -262
    # 0 <= x < 38.5: |log q| < 746, from the Mills bound Q(t) > phi(t) t/(t^2 + 1), which
    # fits 746 2^245 < 2^255; and |log q| >= ln 2.
    t = iv.mpf(38.5)
    logq = t * t / 2 + iv.log(2 * iv.pi) / 2 + iv.log((t * t + 1) / t)
    assert logq.b < 746 and (746 * two ** 245).b < two ** 255
    # x < 0, q >= 2^-4: |log v| >= |log(15/16)| >= 2^-3.96.
    assert (-iv.log(iv.mpf(15) / 16)).a >= two ** -3.96
    # x >= 38.5: (2n - 1) z < 0.07 for the at most 50 terms of R (z <= 1/38.5^2), the
    # terms fall below 2^-256 within 50, and s < 2^9 for t < 1.5 2^512 (so 2^255 > s 2^246).
    z = 1 / (t * t)
    assert (99 * z).b < 0.07
    term, n = iv.mpf(1), 0
    while term.b >= two ** -256:
        n += 1
        term = term * (2 * n - 1) * z
    assert n <= 50, n
    s_max = iv.log(iv.mpf(1.5) * two ** 512) + iv.log(2 * iv.pi) / 2 + 2 * z
    assert s_max.b < 512
    print("last phase facts: max |r| 2^%.3f, |log Q(38.5)| < %.2f, R terms %d, s < %.1f"
          % (float(mp.log(r, 2)), float(logq.b), n, float(s_max.b)), file=sys.stderr)


def last_table():
    """src/ugaussian_log_last_table.hpp: the log-tails' last phase constants at 256 bits."""
    rows, _, one_row = reduction_rows()
    mp.iv.prec = 400
    check_last_facts(rows)
    out = file_header("--last", "src/ugaussian_log_last_table.hpp") + [
           "// Signed fixed point in units of 2^-%d: 256-bit two's complement, most significant word" % LAST_UNIT,
           "// first, each rounded to nearest. Every entry is checked in interval arithmetic",
           "// (mpmath.iv, 400 bits) to lie within 1/2 + 2^-100 units of its exact value.",
           "constexpr int kLogLastUnit = %d;" % LAST_UNIT]
    worst = mp.mpf(0)
    consts = []
    for name, ex, ex_iv in (("kLn2Last", mp.log(2), mp.iv.log(mp.iv.mpf(2))),
                            ("kHalfLog2PiLast", mp.log(2 * mp.pi) / 2,
                             mp.iv.log(2 * mp.iv.pi) / 2)):
        w, n = last_words(ex)
        worst = max(worst, certify_last(n, ex_iv))
        consts.append("constexpr uint64_t %s[4] = {%s};" % (name, ", ".join("0x%016xu" % x for x in w)))
    body = []
    for j, (invc, _, _, zlo, zhi) in enumerate(rows):
        lc = -mp.log(mp.mpf(invc))
        w, n = last_words(lc)
        worst = max(worst, certify_last(n, -mp.iv.log(mp.iv.mpf(invc))))
        body.append("    {%s},  // invc %s" % (", ".join("0x%016xu" % x for x in w), invc.hex()))
    out += consts
    out.append("// log(1/invc) of the rows of kLog (ugaussian_log_tables.hpp), the same order; row %d is 0." % one_row)
    out.append("constexpr uint64_t kLogLast[%d][4] = {" % LOG_N)
    out += body
    out.append("};")
    out.append("// Largest certified rounding error of the entries, in units: %.6f." % worst)
    out.append("// clang-format on")
    out.append("")
    out.append("}  // namespace vek_detail")
    return "\n".join(out)


def main():
    import argparse
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--jobs", type=int, default=JOBS, help="processes (default: $VEK_GEN_JOBS or 8)")
    tails.add_certify_option(ap, "kLogDirect's polynomials", CERTIFICATES)
    ap.add_argument("--last", action="store_true",
                    help="write the last phase's 256-bit table (src/ugaussian_log_last_table.hpp)")
    args = ap.parse_args()
    if args.last:
        print(last_table())
        return
    out = file_header("", "src/ugaussian_log_tables.hpp") + [
           "// A 128-bit binary floating-point constant: (-1)^neg (hi 2^64 + lo) 2^(e - 127),",
           "// 2^127 <= hi 2^64 + lo < 2^128 (or all zero), rounded to nearest.",
           "struct Wide {",
           "  uint64_t hi, lo;",
           "  int32_t e, neg;",
           "};",
           ""]
    # --- logarithm reduction table
    rows, max_r, one_row = reduction_rows()
    out.append("constexpr int kLogBits = %d;  // table index: top mantissa bits of bits(x) - bits(kLogOffset)" % LOG_BITS)
    out.append("constexpr uint64_t kLogOffsetBits = 0x%016xu;  // kLogOffset = %s" % (OFFSET_BITS, f64_of_bits(OFFSET_BITS).hex()))
    out.append("constexpr int kLogOneRow = %d;  // the row of z = 1: invc = 1, log(1/invc) = 0" % one_row)
    out.append("constexpr double kLogMaxR = %s;  // |z invc - 1| <= this over every row (2^%.3f)" % (up(max_r).hex(), float(mp.log(max_r, 2))))
    out.append("")
    out.append("// Row j: invc, log(1/invc) (hi, lo), 0; z in [kLogOffset, 2 kLogOffset) by 2^-%d steps of the bits." % LOG_BITS)
    out.append("alignas(32) constexpr double kLog[%d][4] = {" % LOG_N)
    for j, (invc, (h, l), w, zlo, zhi) in enumerate(rows):
        out.append("    {%s, %s, %s, 0x0.0p+0},  // z in [%s, %s)" % (invc.hex(), h.hex(), l.hex(), mp.nstr(zlo, 8), mp.nstr(zhi, 8)))
    out.append("};")
    out.append("")
    out.append("// log(1/invc) of the rows of kLog, for the accurate phase.")
    out.append("constexpr Wide kLogWide[%d] = {" % LOG_N)
    for (invc, _, w, _, _) in rows:
        out.append("    %s," % wide_str(w))
    out.append("};")
    out.append("")
    ln2 = mp.log(2)
    m, ex = mp.frexp(ln2)
    l1 = mp.ldexp(mp.floor(mp.ldexp(m, 42) + mp.mpf(1) / 2), ex - 42)
    out.append("constexpr double kLn2Hi = %s;  // ln 2, 42 bits: k kLn2Hi is exact for |k| < 2^11" % float(l1).hex())
    out.append("constexpr double kLn2Lo = %s;  // ln 2 - kLn2Hi, rounded" % float(ln2 - l1).hex())
    out.append("constexpr Wide kLn2Wide = %s;" % wide_str(wide(ln2)))
    hl = mp.log(2 * mp.pi) / 2
    h, l = split(hl)
    out.append("constexpr double kHalfLog2PiHi = %s;  // log(2 pi)/2 as a double-double" % h.hex())
    out.append("constexpr double kHalfLog2PiLo = %s;" % l.hex())
    out.append("constexpr Wide kHalfLog2PiWide = %s;" % wide_str(wide(hl)))
    out.append("")
    out.append("constexpr int kLogInverses = %d;" % INVERSES)
    out.append("// 1/n for n = 0 .. kLogInverses - 1 (entry 0 unused).")
    out.append("constexpr Wide kLogInverse[%d] = {" % INVERSES)
    out.append("    {0, 0, 0, 0},")
    for n in range(1, INVERSES):
        out.append("    %s,  // 1/%d" % (wide_str(wide(mp.mpf(1) / n)), n))
    out.append("};")
    out.append("")
    # --- asymptotic region
    z0 = 1 / ASYM_FROM ** 2
    fast = fit_h(ASYM_DEG, z0)
    fast_d = [float(c) for c in fast]
    err_fast = asym_error([mp.mpf(c) for c in fast_d], z0)
    wide_c = fit_h(ASYM_WIDE_DEG, z0)
    wide_w = [wide(c) for c in wide_c]

    def wide_val(w):
        v = mp.mpf(w[0] * 2 ** 64 + w[1]) * mp.mpf(2) ** (w[2] - 127)
        return -v if w[3] else v
    err_wide = asym_error([wide_val(w) for w in wide_w], z0)
    print("asym fast 2^%.1f wide 2^%.1f" % (float(mp.log(err_fast, 2)), float(mp.log(err_wide, 2))), file=sys.stderr)
    out.append("constexpr double kLogAsymFrom = %s;  // t from which g(z) = z h(z) holds (z <= 1/38.5^2)" % float(ASYM_FROM).hex())
    out.append("constexpr double kLogAsymZMax = %s;  // 1/38.5^2, rounded up" % up(z0).hex())
    out.append("constexpr int kLogAsymDegree = %d;" % ASYM_DEG)
    out.append("constexpr int kLogAsymWideDegree = %d;" % ASYM_WIDE_DEG)
    out.append("// g(z) = log(sqrt(2 pi) t R(t)), z = 1/t^2, as z h(z): h's coefficients, lowest first.")
    out.append("// Sampled absolute error of z h(z) on [0, 1/38.5^2] (coefficients as stored): 2^%.1f." % float(mp.log(err_fast, 2)))
    out.append("constexpr double kLogAsymErr = %s;  // that error, doubled and rounded up" % up(2 * err_fast).hex())
    out.append("constexpr double kLogAsym[%d] = {%s};" % (ASYM_DEG + 1, ", ".join(c.hex() for c in fast_d)))
    out.append("// The same for the accurate phase; sampled absolute error 2^%.1f." % float(mp.log(err_wide, 2)))
    out.append("constexpr Wide kLogAsymWide[%d] = {" % (ASYM_WIDE_DEG + 1))
    for w in wide_w:
        out.append("    %s," % wide_str(w))
    out.append("};")
    out.append("")
    # --- the direct region of the log-tails
    rows = tails.parallel_map(log_direct_row, list(range(-tails.DIRECT_N, tails.DIRECT_N + 1)),
                              args.jobs)
    sups = tails.check_certificates(
        [r[4] for r in rows], args.certify, args.jobs, CERTIFICATES,
        source="src/ugaussian_log_tables.hpp",
        command="tools/gen_ugaussian_log_tables.py --certify all")
    rows = [(r[0], r[1] + ", certified |p - f| <= 2^%.2f" % tails.log2(sup)) + r[2:]
            for r, sup in zip(rows, sups)]
    width = 16
    used = LOG_DIRECT_DEG + 1 + LOG_DIRECT_DD + 3
    worst_err = max(r[2] for r in rows)
    worst_neg = max(r[3] for i, r in enumerate(rows) if i < tails.DIRECT_N)
    worst_pos = max(r[3] for i, r in enumerate(rows) if i >= tails.DIRECT_N)
    out.append("// Layout of kLogDirect: row i + kLogDirectHalf holds logQ(c + d), c = i kDirectStep,")
    out.append("// |d| <= kDirectStep / 2, as a polynomial of degree kLogDirectDegree in d; columns from")
    out.append("// kLogDirectColLead: a0 (hi, lo), a1 (hi, lo); from kLogDirectColRest: a2 .. a_deg; then")
    out.append("// B0, B2, Bmax: |hi + lo - logQ| <= B0 + B2 d^2 <= Bmax (tails' bracket_bound).")
    out.append("constexpr int kLogDirectHalf = %d;" % tails.DIRECT_N)
    out.append("constexpr int kLogDirectStepLog2 = %d;" % tails.DIRECT_STEP_LOG2)
    out.append("constexpr int kLogDirectDegree = %d;" % LOG_DIRECT_DEG)
    out.append("constexpr int kLogDirectColLead = 0;")
    out.append("constexpr int kLogDirectColRest = 4;")
    out.append("constexpr int kLogDirectColB0 = %d;" % (used - 3))
    out.append("constexpr int kLogDirectColB2 = %d;" % (used - 2))
    out.append("constexpr int kLogDirectColBmax = %d;" % (used - 1))
    out.append("constexpr int kLogDirectRowWidth = %d;  // %d used, padded to a power of two" % (width, used))
    out.append("constexpr long kLogDirectEstrinShape = %d;  // the evaluation the bounds follow"
               % tails.estrin_shape(LOG_DIRECT_DEG - 1))
    out.append("// Worst relative error of the polynomials (sampled): 2^%.1f; worst bound relative to" % tails.log2(worst_err))
    out.append("// the result: 2^%.1f for x < 0, 2^%.1f for x >= 0." % (tails.log2(worst_neg), tails.log2(worst_pos)))
    out.append(tails.emit_table("kLogDirect", [(r[0], r[1]) for r in rows], width, "").lstrip("\n"))
    out.append("// clang-format on")
    out.append("")
    out.append("}  // namespace vek_detail")
    print("\n".join(out))


if __name__ == "__main__":
    main()
