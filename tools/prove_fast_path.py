#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prove the rounding errors of the normal tails' and quantile's fast paths
with Gappa, row by row, against the bounds that src/ugaussian_tables.hpp and
src/ugaussian_inv_tables.hpp store.

Run:  /usr/bin/python3 tools/prove_fast_path.py [--rows sample|all] [--modes nearest|all]
                                                 [--jobs N] [--keep DIR]
      /usr/bin/python3 tools/prove_fast_path.py --quantile [--rows sample|all] [--jobs N]
      (tools/gen_ugaussian_tables.py --prove sample|all and
      tools/gen_ugaussian_inv_tables.py --prove sample|all run it on the
      tables they have just made). Needs gappa (Debian's package).

For each row the script writes a Gappa script that follows the kernel's
operations (src/ugaussian_kernel.hpp) one rounding at a time, with the row's
stored coefficients and bounds as exact constants, and has Gappa prove, for
every double d in the row's interval, the bracket that the rounding test
rests on,

    hi + rnd(lo - err) <= f <= hi + rnd(lo + err),

for both of the kernel's tests: err the row's largest bound as stored, and
err computed from the two bound columns at this d (itself rounded). f is
the exact function value, written as the stored polynomial plus an
approximation error within the row's Sollya certificate
(tools/ugaussian_certificates.txt). Where both ends round to one double, that
double is the rounded f. A failed (or timed out) proof fails the run.

Direct rows: f = Q(c + d); sum_dd, Estrin's rest, the bound's multiply-add
and the test's roundings of lo +- err.

Tail rows (the common case, x > 0 with a normal result): f = Q(t) 2^-m =
(eh + el)(1 + de) R(t), d = t - c: R's sum_dd and Estrin, the product
(eh + el)(rh + rl) as the kernel forms it, err = eps hi rounded, and the
test. The exponential enters as hypotheses, not proven here: eh and el are
doubles with 0x1.fe8p-1 <= eh <= 0x1.ffp+0 and |el| <= 2^-17, and
|de| <= 2^-67 (derived in the header of src/ugaussian_kernel.hpp:
|r| <= 2^-8.53, eh = T0 (1 + r) rounded, |el| <= T0 r^2 / 2 + |T1| + its
roundings). The branches for x < 0 (1 - Q) and for subnormal results add
their own small sums, which are not in these scripts.

Kernels: the FMA kernel (mul_add rounds once, mul_error is fma(a, b, -p),
itself rounded) and the portable one (mul_add rounds the product and the
sum; mul_error is Dekker's product, taken as the exact error within
2^-1069, which it is under rounding to nearest wherever its partial
products do not underflow: an assumption of the model). The two-sum
a0h + p1 -> hi + s1e is modelled as the code computes it: a0h - hi is exact
by Sterbenz's lemma, whose premise (a0h/2 <= hi <= 2 a0h) is a goal, and
the sum with p1 is rounded (exact under rounding to nearest).

Rounding modes: to nearest always; with --modes all the direct rows also
upward, downward and toward zero (Gappa's up, dn, zr) for the FMA kernel,
against twice the stored bounds: the stored ones are derived for rounding
to nearest, and under a directed rounding (each rounding up to one ulp)
Gappa finds no proof of them (on c = 2.25 the bracket's proven end misses
by up to 9e-21; twice the bounds is proven on every row). Twice the bounds
is what the kernel's directed path (upper_directed) tests with, with the
FMA kernel's operations in every kernel (the portable kernel's directed path
takes the C library's fma), and with |d| <= 1/64 by its exact choice of the
grid point. The tail rows likewise, against twice the stored eps and with
the exponential of the directed path (exp_neg_half_square<A, true>: k by a
truncating conversion, an integer within KD_SLACK of v = rnd(h K2), since
the shift would give a neighbouring k and |r| up to ln2/128), whose own
scripts prove its ranges and twice the rounding bound (EXP_REL_DIRECTED
with the interval remainder). Dekker's product is not exact under directed
rounding, so the portable kernel's own operations are proven for rounding
to nearest only; the directed path does not use them.
gen_ugaussian_tables.py --prove sample runs the sample in every mode.

The quantile (--quantile; src/ugaussian_inv_kernel.hpp, upper_inverse), to
nearest, for both kernels, with the same bracket on the rounding test
rounds_alike(hi, lo, err) and the row's one bound err = B0 + B2 dd rounded:

  central and binade rows: poly_dd without a low word, t = P(d) + eps for
  every double d of the row's interval, P the stored polynomial, |eps|
  within the row's Sollya certificate (tools/ugaussian_inv_certificates.txt).

  log rows: poly_dd with Ll through the truncated derivative g = a1h +
  d (2 a2h + 3 a3 d) (3 a3 rounded, as the code forms it); t = P(L - c) +
  eps with L = -ln q = Lh + Ll + eL and d = Lh - c. The -ln q of
  minus_log_dd enters as hypotheses, not proven here: Ll a double with
  |Ll| <= dl_factor (L + 2) and |eL| <= elog, both as the generator derives
  them (log_bound: 2^-69.97 absolute). The certificate covers L in the
  row's interval; where Lh lies at its end, L may leave it by |Ll| + elog
  (below 2^-51.3 of L), and the certificate is taken to hold there too (a
  hypothesis). Gappa checks P(d + e) - P(d) = e P'(d) + e^2 R2(d, e) (a hint
  whose sides must be equal) and bounds the rest in interval arithmetic.

  series: one script per binade of delta (from 2^-7 down to 2^-54, the
  smallest delta > 0), split in four by Gappa: w = delta^2 rounded, A(w) by
  Estrin, hi + lo = delta (a0h + a0l + w A(w)) as the kernel forms it, err =
  kInvSeriesEps hi rounded; t = P(delta) (1 + eps), |eps| within the
  series' certificate (relative). Within a binade no rounding underflows
  and Gappa's absolute bounds suffice.

Dekker's product of the portable kernel is taken as exact, as above; its
partial products here lie far above the underflow threshold.
"""
import argparse
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TABLES = os.path.join(ROOT, "src", "ugaussian_tables.hpp")
CERTIFICATES = os.path.join(HERE, "ugaussian_certificates.txt")
DIRECTED_FACTOR = 2  # the directed modes' bound, as a multiple of the stored one
GAPPA_TIMEOUT = 300
# Gappa's warnings that say nothing about the proof.
HARMLESS_WARNINGS = ("maximum number of iterations", "renaming identifier",
                     "no need for the rewriting")  # a proof that takes longer counts as failed
MODES = {"nearest": "ne", "upward": "up", "downward": "dn", "toward zero": "zr"}


def parse_tables(text):
    """The constants and tables of src/ugaussian_tables.hpp: {name: value}
    for the scalar constants, {name: [rows of floats]} for the tables."""
    consts, tables = {}, {}
    for m in re.finditer(r"constexpr (?:int|long|double) (k\w+ = [^;]+);", text):
        for decl in m.group(1).split(","):  # one or more declarations
            name, v = (x.strip() for x in decl.split("="))
            consts[name] = float.fromhex(v) if "0x" in v else int(v)
    for m in re.finditer(r"constexpr double (k\w+)\[\w+\] = \{([^}]*)\};", text):
        consts[m.group(1)] = [float.fromhex(v) for v in m.group(2).split(",")]
    for m in re.finditer(r"constexpr double (k\w+)\[\w+\]\[\w+\] = \{(.*?)\n\};", text, re.S):
        rows = []
        for line in m.group(2).splitlines():
            line = line.strip()
            if line.startswith("{"):
                rows.append([float.fromhex(v) for v in line.strip("{},").split(",")])
        tables[m.group(1)] = rows
    return consts, tables


def load_certificates(path=CERTIFICATES):
    """{(table, row): certified sup |p - f|} from a committed file (table,
    row, digest, certificate, then the budget where the file states one)."""
    out = {}
    for line in open(path):
        if line.strip() and not line.startswith("#"):
            table, index, _key, sup = line.split()[:4]
            out[(table, int(index))] = float.fromhex(sup)
    return out


def g(v):
    """A double as a Gappa constant, exactly."""
    return "0" if v == 0 else float(v).hex()


class Script:
    """A Gappa script under construction: definitions, hypotheses, goals and
    hints, for one kernel ("fma" or "portable") and one rounding mode."""

    def __init__(self, kernel, mode):
        self.kernel, self.mode = kernel, mode
        self.lines = ["@rnd = float<ieee_64, %s>;" % mode]
        self.hyps, self.goals, self.hints = [], [], []
        self.n = 0

    def fresh(self, stem):
        self.n += 1
        return "%s%d" % (stem, self.n)

    def let(self, name, expr):
        self.lines.append("%s = %s;" % (name, expr))
        return name

    def const(self, name, v):
        return self.let(name, g(v))

    def mul_add(self, a, b, c, stem="m"):
        if self.kernel == "fma":
            return self.let(self.fresh(stem), "rnd(%s * %s + %s)" % (a, b, c))
        return self.let(self.fresh(stem), "rnd(rnd(%s * %s) + %s)" % (a, b, c))

    def mul_error(self, a, b, p, stem="pe"):
        if self.kernel == "fma":
            return self.let(self.fresh(stem), "rnd(%s * %s - %s)" % (a, b, p))
        slack = self.fresh("dk")
        self.hyps.append("%s in [-0x1p-1069, 0x1p-1069]" % slack)
        exact = self.let(self.fresh("M" + stem), "%s * %s - %s" % (a, b, p))
        name = self.let(self.fresh(stem), "%s + %s" % (exact, slack))
        self.hints.append("%s - %s -> %s;" % (name, exact, slack))
        return name

    def estrin(self, coeffs, x, xx_exact, x_exact=None):
        """(computed, exact) names of sum coeffs[k] x^k by the kernel's
        Estrin tree (estrin<A, N>: split at the largest power of two below
        N, at most 8); the exact sum is in x_exact where x is rounded."""
        n = len(coeffs)
        x_exact = x_exact or x
        if n == 1:
            return coeffs[0], coeffs[0]
        if n == 2:
            c = self.mul_add(coeffs[1], x, coeffs[0], "e")
            return c, self.let(self.fresh("Me"), "%s * %s + %s" % (coeffs[1], x_exact, coeffs[0]))
        h = 8 if n > 8 else 4 if n > 4 else 2
        xh = self.let(self.fresh("xp"), "rnd(%s * %s)" % (x, x))
        mxh = "(%s)" % xx_exact
        if h >= 4:
            xh = self.let(self.fresh("xp"), "rnd(%s * %s)" % (xh, xh))
            mxh = "(%s * %s)" % (mxh, mxh)
        if h >= 8:
            xh = self.let(self.fresh("xp"), "rnd(%s * %s)" % (xh, xh))
            mxh = "(%s * %s)" % (mxh, mxh)
        hc, hm = self.estrin(coeffs[h:], x, xx_exact, x_exact)
        lc, lm = self.estrin(coeffs[:h], x, xx_exact, x_exact)
        c = self.mul_add(hc, xh, lc, "e")
        return c, self.let(self.fresh("Me"), "%s * %s + %s" % (hm, mxh, lm))

    def sum_dd(self, lead, rest_coeffs, d, low=None):
        """sum_dd of the kernel on the stored a0 (hi, lo), a1 (hi, lo) and the
        Estrin rest: (hi, lo, Mlo, dd) with hi + Mlo the stored polynomial,
        exactly. low(dd), if given, makes the quantile's poly_dd: the
        (computed, exact) term it returns joins the small terms last."""
        a0h, a0l, a1h, a1l = (self.const(n, v) for n, v in zip(("A0H", "A0L", "A1H", "A1L"), lead))
        coeffs = [self.const("C%d" % k, v) for k, v in enumerate(rest_coeffs)]
        rest, mrest = self.estrin(coeffs, d, "%s * %s" % (d, d))
        p1 = self.let("p1", "rnd(%s * %s)" % (a1h, d))
        p1e = self.mul_error(a1h, d, p1, "p1e")
        hi = self.let("hi", "rnd(%s + %s)" % (a0h, p1))
        # s1e = (a0h - hi) + p1: a0h - hi is exact (Sterbenz: hi lies within
        # [a0h/2, 2 a0h], a goal below), so s1e is the two-sum's exact error
        # a0h + p1 - hi rounded once (exact under rounding to nearest).
        s1e = self.let("s1e", "rnd(%s + p1 - hi)" % a0h)
        lead_hi = lead[0]
        self.goals.append("hi in [%s, %s]" % (g(lead_hi / 2), g(lead_hi * 2)))
        small = self.let("small", "rnd(%s + %s)" % (
            self.let("sx", "rnd(%s + %s)" % (p1e, self.mul_add(a1l, d, a0l, "ml"))), s1e))
        dd = self.let("dd", "rnd(%s * %s)" % (d, d))
        mlow = ""
        if low:
            lw, mlw = low(dd)
            small = self.let("small2", "rnd(small + %s)" % lw)
            mlow = " + (%s)" % mlw
        lo = self.mul_add(dd, rest, small, "lo")
        mlo = self.let("Mlo", "(%s * %s) * %s + ((%s * %s - p1) + (%s * %s + %s) + (%s + p1 - hi)%s)"
                       % (d, d, mrest, a1h, d, a1l, d, a0l, a0h, mlow))
        return hi, lo, mlo, dd

    def text(self):
        goal = "{ %s -> %s }" % (" /\\ ".join(self.hyps), " /\\ ".join(self.goals))
        return "\n".join(self.lines + [goal] + self.hints) + "\n"


def bracket_goals(s, hi, lo, mlo, exact, err, approx, tag):
    """Goals: hi + rnd(lo - err) <= f <= hi + rnd(lo + err) for every f within
    approx of the exact polynomial value hi + Mlo (which is `exact`)."""
    up = s.let("up" + tag, "rnd(%s + %s)" % (lo, err))
    dn = s.let("dn" + tag, "rnd(%s - %s)" % (lo, err))
    s.goals.append("%s + %s - %s >= %s" % (hi, up, exact, g(approx)))
    s.goals.append("%s - (%s + %s) >= %s" % (exact, hi, dn, g(approx)))
    s.hints.append("%s + %s - %s -> (%s - %s) + %s + (%s - (%s + %s));"
                   % (hi, up, exact, lo, mlo, err, up, lo, err))
    s.hints.append("%s - (%s + %s) -> (%s - %s) + %s - (%s - (%s - %s));"
                   % (exact, hi, dn, mlo, lo, err, dn, lo, err))


def direct_script(consts, row, index, approx, kernel, mode):
    """The Gappa script of kDirect's row `index` (c = index kDirectStep)."""
    s = Script(kernel, mode)
    lead = consts["kDirectColLead"]
    rest = consts["kDirectColRest"]
    deg = consts["kDirectDegree"]
    h = consts["kDirectStep"] / 2
    s.let("d", "rnd(dx)")
    s.hyps.append("d in [%s, %s]" % (g(-h), g(h)))
    hi, lo, mlo, dd = s.sum_dd(row[lead:lead + 4], row[rest:rest + deg - 1], "d")
    s.let("P", "hi + Mlo")
    b0 = s.const("B0", row[consts["kDirectColB0"]])
    b2 = s.const("B2", row[consts["kDirectColB2"]])
    bm = s.const("BM", row[consts["kDirectColBmax"]])
    err = s.mul_add(b2, dd, b0, "err")
    bracket_goals(s, hi, lo, mlo, "P", bm, approx, "1")
    bracket_goals(s, hi, lo, mlo, "P", err, approx, "2")
    return s.text()


EXP_REL = 2.0 ** -67
# Ranges of exp_neg_half_square's eh and el, proven by exp_script.
EH_RANGE = (float.fromhex("0x1.fe8p-1"), float.fromhex("0x1.ffp+0"))
EL_MAX = 2.0 ** -17  # the exponential's relative error that the tail's eps0 takes


def tail_script(consts, row, index, approx, kernel, mode, exp_rel=None):
    """The Gappa script of kTail's row `index`: R's polynomial, the product
    (eh + el)(rh + rl) and the rounding test of the common case (x > 0,
    normal result), with the exponential as a hypothesis: exp(-t^2/2) 2^-m
    = (eh + el)(1 + de), |de| <= 2^-67 (proven by exp_script), eh and el
    doubles within the ranges that exp_script proves."""
    s = Script(kernel, mode)
    lead, rest = consts["kTailColLead"], consts["kTailColRest"]
    deg = consts["kTailDegree"]
    dmax = tail_half_width(consts, row[consts["kTailColCentre"]])
    s.let("d", "rnd(dx)")
    s.hyps.append("d in [%s, %s]" % (g(-dmax), g(dmax)))
    rh, rl, mrl, dd = s.sum_dd(row[lead:lead + 4], row[rest:rest + deg - 1], "d")
    s.let("eh", "rnd(ehx)")
    s.let("el", "rnd(elx)")
    s.hyps.append("eh in [%s, %s]" % (g(EH_RANGE[0]), g(EH_RANGE[1])))
    s.hyps.append("el in [%s, %s]" % (g(-EL_MAX), g(EL_MAX)))
    exp_rel = EXP_REL if exp_rel is None else exp_rel
    s.hyps.append("de in [%s, %s]" % (g(-exp_rel), g(exp_rel)))
    s.hyps.append("ar in [%s, %s]" % (g(-approx), g(approx)))
    s.let("H", "rnd(eh * %s)" % rh)
    pe = s.mul_error("eh", rh, "H", "pe")
    q = s.let("q", "rnd(el * rnd(%s + %s))" % (rh, rl))
    m = s.mul_add("eh", rl, q, "m")
    s.let("L", "rnd(%s + %s)" % (pe, m))
    s.let("ML", "(eh * %s - H) + (eh * %s + el * (%s + %s))" % (rh, mrl, rh, mrl))
    s.let("Qs", "(eh + el) * (1 + de) * (%s + %s + ar)" % (rh, mrl))
    e0 = s.const("EPS0", row[consts["kTailColEps0"]])
    e2 = s.const("EPS2", row[consts["kTailColEps2"]])
    em = s.const("EPSM", row[consts["kTailColEpsMax"]])
    for tag, eps in (("1", em), ("2", s.mul_add(e2, dd, e0, "eps"))):
        err = s.let("err" + tag, "rnd(%s * H)" % eps)
        up = s.let("up" + tag, "rnd(L + %s)" % err)
        dn = s.let("dn" + tag, "rnd(L - %s)" % err)
        s.goals.append("H + %s - Qs >= 0" % up)
        s.goals.append("Qs - (H + %s) >= 0" % dn)
        s.hints.append("H + %s - Qs -> (L - ML) + %s + (%s - (L + %s)) - (H + ML) * de"
                       " - (eh + el) * (1 + de) * ar;" % (up, err, up, err))
        s.hints.append("Qs - (H + %s) -> (ML - L) + %s - (%s - (L - %s)) + (H + ML) * de"
                       " + (eh + el) * (1 + de) * ar;" % (dn, err, dn, err))
    return s.text()



# The reduced argument's bound that exp_script proves, |r| <= R_MAX (ln 2/256 is
# 0x1.62e42fefa39efp-9), and the bound it proves on the rounding errors of
# exp_neg_half_square, |eh + el - E| <= EXP_ROUNDING with E the code's
# formula in exact arithmetic.
R_MAX = float.fromhex("0x1.63p-9")
EXP_ROUNDING = float.fromhex("0x1.cp-68")
# Under a directed rounding (exp_neg_half_square<A, true>: k = trunc(y),
# y = v - 1/2 rounded, v = h K2 rounded; y is exact unless it leaves v's
# binade, and then within ulp(y) <= 2^-35, since |v| < 2^17.1: so
# |v - k| <= 1/2 + 2^-35, taken as KD_SLACK), each rounding up to one ulp:
# the rounding bound and the whole relative bound that the tail rows'
# directed proofs take, against DIRECTED_FACTOR times the stored eps.
EXP_ROUNDING_DIRECTED = 2 * EXP_ROUNDING
EXP_REL_DIRECTED = 2.0 ** -66
KD_SLACK = 0.5 + 2.0 ** -34


def exp_script(consts, tables, t_lo, t_hi, kernel, mode="ne"):
    """The Gappa script of exp_neg_half_square for t in [t_lo, t_hi]: with T0,
    T1 any double-double of kExp2 (T0 in [1, 2), |T1| <= 2^-53; T2 and T3 are
    -T0/2 and -T1/2, as the table holds them), it proves the ranges of eh, el
    and r = -(t^2 + 2 k (kLn2NHi + kLn2NLo)) / 2 that tail_script and
    exp_remainder take, and |eh + el - E| <= EXP_ROUNDING, where
    E = (T0 + T1) (1 + r) + T0 r^2 P(r) is the code's formula in exact
    arithmetic (P with the stored Taylor coefficients, T1 r^2 P dropped)."""
    s = Script(kernel, mode)
    fma = kernel == "fma"
    directed = mode != "ne"
    rounding = EXP_ROUNDING_DIRECTED if directed else EXP_ROUNDING

    def ma(a, b, c):  # the text of mul_add(a, b, c)
        return "rnd(%s * %s + %s)" % (a, b, c) if fma else "rnd(rnd(%s * %s) + %s)" % (a, b, c)

    taylor = [-0.25, float.fromhex("0x1.5555555555555p-5"), -float.fromhex("0x1.5555555555555p-8"),
              float.fromhex("0x1.1111111111111p-11"), -float.fromhex("0x1.6c16c16c16c17p-15")]
    s.const("K2", -0.5 * consts["kInvLn2N"])
    s.const("S", float.fromhex("0x1.8p52"))
    s.const("TL1", 2 * consts["kLn2NHi"])
    s.const("TL2", 2 * consts["kLn2NLo"])
    for n, v in enumerate(taylor):
        s.const("c%d" % n, v)
    t0_max = max(r[0] for r in tables["kExp2"])
    s.let("t", "rnd(tx)")
    s.hyps.append("t in [%s, %s]" % (g(t_lo), g(t_hi)))
    s.let("h", "rnd(t * t)")
    hl = s.mul_error("t", "t", "h", "hl")
    if directed:
        # k = trunc(v - 1/2): an integer (int<ne> of anything) within
        # KD_SLACK of v = rnd(h K2).
        s.let("v", "rnd(h * K2)")
        s.let("kd", "int<ne>(kdx)")
        s.hyps.append("kd - v in [%s, %s]" % (g(-KD_SLACK), g(KD_SLACK)))
    else:
        s.let("shifted", ma("h", "K2", "S"))
        s.let("kd", "rnd(shifted - S)")
    s.let("w0", ma("kd", "TL1", "h"))
    s.let("w1", ma("kd", "TL2", hl))
    s.let("w", "rnd(w0 + w1)")
    s.let("dw", "rnd(w - w0)")
    s.let("wl", "rnd(w1 - dw)")
    s.let("ww", "rnd(w * w)")
    s.let("e01", ma("c1", "w", "c0"))
    s.let("e23", ma("c3", "w", "c2"))
    s.let("e03", ma("e23", "ww", "e01"))
    s.let("pz", ma("c4", "rnd(ww * ww)", "e03"))
    s.let("z", ma("ww", "pz", "wl"))
    s.let("T0", "rnd(T0x)")
    s.let("T1", "rnd(T1x)")
    s.hyps.append("T0 in [1, %s]" % g(t0_max))
    s.hyps.append("T1 in [-0x1p-53, 0x1p-53]")
    s.let("T2", "-T0 / 2")
    s.let("T3", "-T1 / 2")
    s.let("p", "rnd(T2 * w)")
    pe = s.mul_error("T2", "w", "p", "pe")
    s.let("eh", "rnd(T0 + p)")
    # e1 = (T0 - eh) + p: T0 - eh is exact (Sterbenz; its premise is a goal).
    s.let("e1", "rnd(T0 + p - eh)")
    s.let("ea", ma("T3", "w", "T1"))
    s.let("eb", "rnd(e1 + %s)" % pe)
    s.let("ein", "rnd(ea + eb)")
    s.let("el", ma("T2", "z", "ein"))
    s.let("Mw", "t * t + kd * TL1 + kd * TL2")
    s.let("rx", "-Mw / 2")
    s.let("Mpz", "c4 * ((w * w) * (w * w)) + ((c3 * w + c2) * (w * w) + (c1 * w + c0))")
    s.let("Mz", "(w * w) * Mpz + wl")
    s.let("Min", "(T3 * w + T1) + ((T0 + p - eh) + (T2 * w - p))")
    s.let("Mel", "T2 * Mz + Min")
    s.let("MwP", "c4 * ((Mw * Mw) * (Mw * Mw)) + ((c3 * Mw + c2) * (Mw * Mw) + (c1 * Mw + c0))")
    s.let("E", "(T0 + T1) + T2 * Mw + T3 * Mw + T2 * ((Mw * Mw) * MwP)")
    s.goals += ["eh in [%s, %s]" % (g(EH_RANGE[0]), g(EH_RANGE[1])),
                "el in [%s, %s]" % (g(-EL_MAX), g(EL_MAX)),
                "rx in [%s, %s]" % (g(-R_MAX), g(R_MAX)),
                "eh + el - E in [%s, %s]" % (g(-rounding), g(rounding)),
                "eh - T0 * 0.5 >= 0", "2 * T0 - eh >= 0"]
    s.hints += [
        "kd * TL1 + h -> (kd - h * K2) * TL1 + h * (1 + K2 * TL1);",
        "kd - h * K2 -> (kd - v) + (v - h * K2);" if directed else
        "kd - h * K2 -> (kd - (shifted - S)) + (shifted - (h * K2 + S));",
        "Mw -> w0 + (kd * TL2 + (t * t - h)) + ((kd * TL1 + h) - w0);",
        "w + wl - Mw -> ((wl - (w1 - dw)) + ((w - w0) - dw)) + (w1 - (kd * TL2 + %s))"
        " + (%s - (t * t - h)) - ((kd * TL1 + h) - w0);" % (hl, hl),
        "eh + el - E -> (el - Mel) + T2 * (w + wl - Mw) + T3 * (w - Mw)"
        " + T2 * ((w * w) * Mpz - (Mw * Mw) * MwP);",
        "(w * w) * Mpz - (Mw * Mw) * MwP -> (w * w - Mw * Mw) * Mpz + (Mw * Mw) * (Mpz - MwP);",
        "w * w - Mw * Mw -> (w - Mw) * (w + Mw);",
        "T0 + p - eh -> -(eh - (T0 + p));",
        "T2 * w - p -> -(p - T2 * w);",
        "w - w0 -> (w - (w0 + w1)) + w1;",
        "w1 - dw -> -(w - (w0 + w1)) + ((w - w0) - dw);",
        "el - Mel -> (el - (T2 * z + ein)) + T2 * (z - Mz) + (ein - Min);",
        "ein - Min -> (ein - (ea + eb)) + (ea - (T3 * w + T1)) + (eb - ((T0 + p - eh) + (T2 * w - p)));",
        "eb - ((T0 + p - eh) + (T2 * w - p)) -> (eb - (e1 + %s)) + (e1 - (T0 + p - eh))"
        " + (%s - (T2 * w - p));" % (pe, pe),
        "z - Mz -> (z - (ww * pz + wl)) + (ww * pz - (w * w) * Mpz);",
        "ww * pz - (w * w) * Mpz -> (ww - w * w) * pz + (w * w) * (pz - Mpz);",
        "w - Mw -> (w + wl - Mw) - wl;",
        "Mpz - MwP -> c4 * (((w - Mw) * (w + Mw)) * (w * w + Mw * Mw)) + (c3 * (w - Mw) * (w * w)"
        " + (c3 * Mw + c2) * ((w - Mw) * (w + Mw))) + c1 * (w - Mw);",
    ]
    return s.text()


def exp_remainder(consts, tables, t_max, rounding_bound=EXP_ROUNDING):
    """What exp_script leaves out, bounded in interval arithmetic (mpmath's
    iv): the relative distance from its E to the exact 2^(j/128) e^r' for
    every row j of kExp2, |r| <= R_MAX and t <= t_max, where
    r' = -t^2/2 - k ln2/128 is the exact reduced argument: the Taylor
    remainder, the rounding of the stored Taylor coefficients, the dropped
    T1 (e^r - 1 - r), the table's error and k (ln2/128 - kLn2NHi - kLn2NLo).
    Returns the bound on the exponential's whole relative error, with the
    proven EXP_ROUNDING divided by the smallest 2^(j/128) e^r'."""
    from fractions import Fraction
    import mpmath
    iv = mpmath.iv
    iv.prec = 200
    R = iv.mpf(R_MAX)
    # Taylor coefficients as stored: z/(-2) = r^2 sum d_n r^n with d_n = -2 c_n (-2)^n.
    taylor = [Fraction(-1, 4), Fraction(float.fromhex("0x1.5555555555555p-5")),
              Fraction(-float.fromhex("0x1.5555555555555p-8")),
              Fraction(float.fromhex("0x1.1111111111111p-11")),
              Fraction(-float.fromhex("0x1.6c16c16c16c17p-15"))]
    coeff_err = Fraction(0)
    for n, cn in enumerate(taylor):
        stored = -2 * cn * (-2) ** n
        exact = Fraction(1, math.factorial(n + 2))
        coeff_err += abs(stored - exact) * Fraction(R_MAX) ** (n + 2)
    remainder = R ** 7 / 5040 * iv.exp(R)
    tay = R ** 2 / 2 * iv.exp(R)  # |e^r - 1 - r| <= r^2/2 e^|r|
    lam = iv.log(2) / 128 - iv.mpf(consts["kLn2NHi"]) - iv.mpf(consts["kLn2NLo"])
    kmax = int(t_max * t_max / 2 / 0.0054) + 2  # |k| <= t^2/2 / (ln2/128) + 1
    shift = kmax * abs(lam)
    table = iv.mpf(0)
    for j, row in enumerate(tables["kExp2"]):
        if row[2] != -row[0] / 2 or row[3] != -row[1] / 2:
            sys.exit("kExp2 row %d: the last two columns are not -1/2 of the first two" % j)
        exact = iv.mpf(2) ** (iv.mpf(j) / 128)
        table = max(table, abs((iv.mpf(row[0]) + iv.mpf(row[1])) / exact - 1).b)
    # Relative to Tx e^rx: the Taylor parts; then from Tx e^rx to 2^(j/128) e^r'.
    rel = (remainder + iv.mpf(coeff_err.numerator) / coeff_err.denominator) / iv.exp(-R) \
        + iv.mpf(2) ** -53 * tay / iv.exp(-R)
    rel = (1 + rel) * (1 + table) * iv.exp(shift) - 1
    rounding = iv.mpf(rounding_bound) / (iv.exp(-R - shift))
    total = (rel + rounding).b
    return float(total)


INV_TABLES = os.path.join(ROOT, "src", "ugaussian_inv_tables.hpp")
INV_CERTIFICATES = os.path.join(HERE, "ugaussian_inv_certificates.txt")
INV_KERNEL = os.path.join(ROOT, "src", "ugaussian_inv_kernel.hpp")
INV_SAMPLE_STEP = 64  # the quantile's sample: every 64th row of each table and the last


def inverse_row_script(consts, row, half, approx, kernel, log=None):
    """The Gappa script of one quantile row (poly_dd of
    src/ugaussian_inv_kernel.hpp and the rounding test on err = B0 + B2 dd):
    a near row (central or binade: t = P(d) + eps, d exact) or, with
    log = (dl_max, elog), a log row, where t = P(L - c) + eps for
    L = -ln q = Lh + Ll + eL, d = Lh - c, with the hypotheses |Ll| <= dl_max
    and |eL| <= elog (minus_log_dd's derivation). |eps| <= approx, the row's
    Sollya certificate."""
    s = Script(kernel, "ne")
    deg = consts["kInvNearDegree" if log is None else "kInvLogDegree"]
    lead, rest = consts["kInvColLead"], consts["kInvColRest"]
    s.let("d", "rnd(dx)")
    s.hyps.append("d in [%s, %s]" % (g(-half), g(half)))
    s.hyps.append("eps in [%s, %s]" % (g(-approx), g(approx)))
    s.const("A2L", row[consts["kInvColA2Lo"]])

    def low(dd):
        a2 = s.let("a2d", "rnd(A2L * %s)" % dd)
        if log is None:
            return a2, "A2L * (d * d)"
        # g = a1h + d (2 a2h + 3 a3 d), the derivative truncated, times Ll.
        s.let("Ll", "rnd(Llx)")
        s.hyps.append("Ll in [%s, %s]" % (g(-log[0]), g(log[0])))
        inner = s.mul_add("rnd(3 * C1)", "d", "rnd(2 * C0)", "g")
        deriv = s.mul_add("d", inner, "A1H", "g")
        return s.mul_add(deriv, "Ll", a2, "low"), "(d * (3 * C1 * d + 2 * C0) + A1H) * Ll + A2L * (d * d)"

    hi, lo, mlo, dd = s.sum_dd(row[lead:lead + 4], row[rest:rest + deg - 1], "d", low)
    b0, b2 = (s.const(n, row[rest + deg - 1 + k]) for k, n in enumerate(("B0", "B2")))
    err = s.mul_add(b2, dd, b0, "err")
    if log is None:
        residual = "eps"
    else:
        # t = P(d + e) + eps, e = Ll + eL; P(d + e) - P(d) = e P'(d) + e^2 R2(d, e)
        # (R2 the rest of Taylor's expansion, a polynomial), and the kernel's
        # derivative g drops A1L, 2 A2L d and the terms k a_k d^(k-1), k >= 4.
        a = ["(A0H + A0L)", "(A1H + A1L)", "(C0 + A2L)"] + ["C%d" % k for k in range(1, deg - 1)]
        s.hyps.append("eL in [%s, %s]" % (g(-log[1]), g(log[1])))
        s.let("e", "Ll + eL")
        s.let("F", horner(a, "(d + e)") + " + eps")
        s.let("P1", horner(["%d * %s" % (k, a[k]) for k in range(1, deg + 1)], "d"))
        s.let("DM", "A1L + 2 * A2L * d + d * d * d * (%s)"
              % horner(["%d * %s" % (k, a[k]) for k in range(4, deg + 1)], "d"))
        s.let("R2", " + ".join("%s * (%s)" % (a[k], horner(
            ["%d%s" % (math.comb(k, j), " * d" * (k - j)) for j in range(2, k + 1)], "e"))
            for k in range(2, deg + 1)))
        residual = "Ll * DM + eL * P1 + e * e * R2 + eps"
    if log is None:
        s.let("F", "hi + %s + eps" % mlo)
    bracket(s, lo, mlo, err, residual)
    return s.text()


def series_script(consts, lo_delta, hi_delta, approx, kernel, pieces=4):
    """The Gappa script of the quantile's series for lo_delta <= delta <=
    hi_delta (one binade of delta, split into `pieces` by Gappa): w = delta^2
    rounded, A(w) by Estrin, hi = delta a0h rounded, lo = its product's error
    + delta (w A(w) + a0l), the test on err = 2^-63 hi rounded; t = P(delta)
    (1 + eps), |eps| <= approx relative (the series' certificate), P the
    series as stored."""
    s = Script(kernel, "ne")
    s.let("delta", "rnd(deltax)")
    s.hyps.append("delta in [%s, %s]" % (g(lo_delta), g(hi_delta)))
    s.hyps.append("eps in [%s, %s]" % (g(-approx), g(approx)))
    a0h, a0l = s.const("A0H", consts["kInvSqrt2PiHi"]), s.const("A0L", consts["kInvSqrt2PiLo"])
    coeffs = [s.const("C%d" % k, v) for k, v in enumerate(consts["kInvSeries"])]
    s.let("w", "rnd(delta * delta)")
    rest, mrest = s.estrin(coeffs, "w", "(delta * delta) * (delta * delta)", "(delta * delta)")
    s.let("hi", "rnd(delta * %s)" % a0h)
    pe = s.mul_error("delta", a0h, "hi", "pe")
    ds = s.let("ds", "rnd(delta * %s)" % s.mul_add("w", rest, a0l, "s"))
    lo = s.let("lo", "rnd(%s + %s)" % (pe, ds))
    s.let("Mlo", "(delta * %s - hi) + delta * ((delta * delta) * %s + %s)" % (a0h, mrest, a0l))
    s.let("F", "(hi + Mlo) * (1 + eps)")
    err = s.let("err", "rnd(%s * hi)" % g(series_eps()))
    bracket(s, lo, "Mlo", err, "(hi + Mlo) * eps")
    s.hints.append("$ delta in %d;" % pieces)
    return s.text()


def series_eps():
    """kInvSeriesEps, the series' bound relative to hi, from the kernel."""
    m = re.search(r"constexpr double kInvSeriesEps = (0x[0-9a-fp.+-]+);", open(INV_KERNEL).read())
    return float.fromhex(m.group(1))


def bracket(s, lo, mlo, err, residual):
    """Goals: hi + rnd(lo - err) <= F <= hi + rnd(lo + err), with the hints
    that split each side into lo's error against the exact Mlo, err, the
    rounding of lo +- err and the residual F - (hi + Mlo)."""
    s.let("up", "rnd(%s + %s)" % (lo, err))
    s.let("dn", "rnd(%s - %s)" % (lo, err))
    s.goals += ["hi + up - F >= 0", "F - (hi + dn) >= 0"]
    s.hints += ["F - (hi + %s) -> %s;" % (mlo, residual),
                "hi + up - F -> (%s - %s) + %s + (up - (%s + %s)) - (F - (hi + %s));"
                % (lo, mlo, err, lo, err, mlo),
                "F - (hi + dn) -> (F - (hi + %s)) + (%s - %s) + %s - (dn - (%s - %s));"
                % (mlo, mlo, lo, err, lo, err)]


def horner(coeffs, x):
    """The text of sum coeffs[k] x^k, exact, by Horner's scheme."""
    out = coeffs[-1]
    for c in reversed(coeffs[:-1]):
        out = "%s + %s * (%s)" % (c, x, out)
    return out


def load_inverse_log_bounds():
    """(elog, dl_factor) of the quantile's -ln q, as the generator derives
    them (log_bound): |Lh + Ll + ln q| <= elog, |Ll| <= dl_factor (L + 2)."""
    import gen_ugaussian_inv_tables as gi
    import gen_ugaussian_tables as gt
    elog, dl = gi.log_bound(gi.ln_table()[1])
    return gt.up(elog), dl, gt.up


def inverse_jobs(consts, tables, certs, rows):
    """(name, script) of every proof of the quantile: the series' binades,
    the central and binade rows (kInvNearRows) and the log rows
    (kInvLogRows), both kernels; `rows` "sample" takes the series' first and
    last binade and every INV_SAMPLE_STEP-th row of each table and the last."""
    out = []
    near, logs = tables["kInvNearRows"], tables["kInvLogRows"]
    n_central = consts["kInvCentralLast"] - consts["kInvCentralFirst"] + 1
    cc, lc = consts["kInvNearColCentre"], consts["kInvLogColCentre"]
    elog, dl, up = load_inverse_log_bounds()
    # The series, one binade of delta per script, from kInvSeriesEnd down to
    # the smallest delta = 1/2 - q > 0, 2^-54 (the doubles' spacing below
    # 1/2; delta = 0 gives hi = lo = err = 0 = t exactly).
    top = round(math.log2(consts["kInvSeriesEnd"]))
    binades = list(range(top, -54, -1))
    for e in binades if rows == "all" else (binades[0], binades[-1]):
        for kernel in ("fma", "portable"):
            out.append(("inv_series_%d_%s_ne" % (-e, kernel),
                        series_script(consts, 2.0 ** (e - 1), 2.0 ** e, certs[("series", 0)], kernel)))
    pick = range(len(near)) if rows == "all" else sample_rows(len(near), INV_SAMPLE_STEP)
    for k in pick:
        if k < n_central:
            table, index = "central", k + consts["kInvCentralFirst"]
            half = 2.0 ** consts["kInvCentralStepLog2"] / 2
        else:
            table, index = "binade", k - n_central
            half = 2.0 ** (math.floor(math.log2(near[k][cc])) - consts["kInvBinadePerLog2"]) / 2
        for kernel in ("fma", "portable"):
            out.append(("inv_%s_%d_%s_ne" % (table, index, kernel),
                        inverse_row_script(consts, near[k], half, certs[(table, index)], kernel)))
    pick = range(len(logs)) if rows == "all" else sample_rows(len(logs), INV_SAMPLE_STEP)
    for j in pick:
        c = logs[j][lc]
        half = 2.0 ** (math.floor(math.log2(c)) - consts["kInvLogPerBinadeLog2"]) / 2
        dl_max = up(dl[0] * (c + half + 2) + dl[1])
        for kernel in ("fma", "portable"):
            out.append(("inv_log_%d_%s_ne" % (j, kernel),
                        inverse_row_script(consts, logs[j], half, certs[("log", j)], kernel,
                                           (dl_max, elog))))
    return out


def run_gappa(job):
    """(name, ok, message) of one Gappa run."""
    name, text, keep = job
    if keep:
        with open(os.path.join(keep, name + ".g"), "w") as f:
            f.write(text)
    try:
        p = subprocess.run(["gappa"], input=text, capture_output=True, text=True,
                           timeout=GAPPA_TIMEOUT)
    except subprocess.TimeoutExpired:
        return name, False, "no proof within %d s" % GAPPA_TIMEOUT
    msg = "\n".join(l for l in (p.stdout + p.stderr).splitlines()
                    if not any(w in l for w in HARMLESS_WARNINGS))
    # Any other warning fails the proof: a hint whose two sides Gappa cannot
    # show equal ("not trivially equal") must not stand behind a result.
    ok = p.returncode == 0 and "Error" not in msg and "Warning" not in msg
    return name, ok, msg


def gappa_version():
    p = subprocess.run(["gappa", "--version"], capture_output=True, text=True)
    return (p.stdout + p.stderr).strip().splitlines()[0]


def sample_rows(n, step=16):
    """A fixed sample: every step-th row and the last."""
    return sorted(set(list(range(0, n, step)) + [n - 1]))


def jobs_for(consts, tables, certs, rows, modes):
    out = []
    direct = tables["kDirect"]
    half = consts["kDirectHalf"]
    pick = range(len(direct)) if rows == "all" else sample_rows(len(direct))
    for k in pick:
        i = k - half
        approx = certs[("direct", i)]
        for mode in modes:
            row = direct[k]
            if mode != "ne":
                # Directed rounding: each rounding may cost a whole ulp, and the
                # stored bounds (derived for rounding to nearest) do not hold;
                # the proof is of twice the stored bounds, exactly scaled.
                row = list(row)
                for col in ("kDirectColB0", "kDirectColB2", "kDirectColBmax"):
                    row[consts[col]] *= DIRECTED_FACTOR
            for kernel in (("fma", "portable") if mode == "ne" else ("fma",)):
                name = "direct_%d_%s_%s" % (i, kernel, mode)
                out.append((name, direct_script(consts, row, i, approx, kernel, mode)))
    tail = tables["kTail"]
    pick = range(len(tail)) if rows == "all" else sample_rows(len(tail))
    for j in pick:
        approx = certs[("tail", j)]
        # The tail's hypotheses on eh and el are derived for rounding to
        # nearest (k = nearest integer): round-to-nearest only.
        c = tail[j][consts["kTailColCentre"]]
        dmax = tail_half_width(consts, c)
        for kernel in ("fma", "portable"):
            name = "tail_%d_%s_ne" % (j, kernel)
            out.append((name, tail_script(consts, tail[j], j, approx, kernel, "ne")))
            name = "exp_%d_%s_ne" % (j, kernel)
            out.append((name, exp_script(consts, tables, c - dmax, c + dmax, kernel)))
        # Directed rounding: the kernel's directed path (upper_directed), the
        # FMA kernel's operations with k chosen in any mode, against
        # DIRECTED_FACTOR times the stored eps (exactly scaled).
        row = list(tail[j])
        for col in ("kTailColEps0", "kTailColEps2", "kTailColEpsMax"):
            row[consts[col]] *= DIRECTED_FACTOR
        for mode in modes:
            if mode == "ne":
                continue
            name = "tail_%d_fma_%s" % (j, mode)
            out.append((name, tail_script(consts, row, j, approx, "fma", mode, EXP_REL_DIRECTED)))
            name = "exp_%d_fma_%s" % (j, mode)
            out.append((name, exp_script(consts, tables, c - dmax, c + dmax, "fma", mode)))
    return out


def tail_half_width(consts, c):
    """Half the width of the tail interval centred on c."""
    lo_t = consts["kTailFrom"] * 2 ** math.floor(math.log2(c / consts["kTailFrom"]))
    return lo_t / consts["kTailPerBinade"] / 2


def prove(text, rows="sample", modes=("ne",), jobs=0, keep=None, only=None):
    """Run every proof for the tables in `text` (those whose names start with
    one of `only`, if given); returns the failures."""
    consts, tables = parse_tables(text)
    results = run_all(jobs_for(consts, tables, load_certificates(), rows, modes), jobs, keep, only)
    failed = [(n, m) for n, ok, m in results if not ok]
    exp_rel = exp_remainder(consts, tables, consts["kTailEnd"])
    if exp_rel > EXP_REL:
        failed.append(("exponential", "its relative error bound 2^%.3f exceeds 2^-67" % math.log2(exp_rel)))
    print("exponential: relative error below 2^%.3f (Gappa's roundings and the interval "
          "remainder)" % math.log2(exp_rel), file=sys.stderr)
    if any(m != "ne" for m in modes):
        exp_dir = exp_remainder(consts, tables, consts["kTailEnd"], EXP_ROUNDING_DIRECTED)
        if exp_dir > EXP_REL_DIRECTED:
            failed.append(("exponential, directed", "its relative error bound 2^%.3f exceeds 2^-66"
                           % math.log2(exp_dir)))
        print("exponential, directed modes: relative error below 2^%.3f" % math.log2(exp_dir),
              file=sys.stderr)
    return report(results, failed)


def run_all(named, jobs, keep, only):
    """Gappa's (name, ok, message) for each (name, script) whose name contains
    one of `only` (all if none), on `jobs` processes."""
    work = [(n, t, keep) for n, t in named if not only or any(o in n for o in only)]
    jobs = jobs or os.cpu_count() or 1
    if jobs == 1:
        return [run_gappa(w) for w in work]
    import multiprocessing
    with multiprocessing.get_context("fork").Pool(jobs) as pool:
        return pool.map(run_gappa, work, chunksize=1)


def report(results, failed):
    """Print the count and the first failures; returns the failures."""
    print("%s: %d proofs, %d failed" % (gappa_version(), len(results), len(failed)), file=sys.stderr)
    for n, m in failed[:10]:
        print("FAILED %s:\n%s" % (n, m), file=sys.stderr)
    return failed


def prove_inverse(text, rows="sample", jobs=0, keep=None, only=None):
    """Run every proof of the quantile's rows for the tables in `text`
    (src/ugaussian_inv_tables.hpp), round-to-nearest; returns the failures."""
    consts, tables = parse_tables(text)
    results = run_all(inverse_jobs(consts, tables, load_certificates(INV_CERTIFICATES), rows),
                      jobs, keep, only)
    return report(results, [(n, m) for n, ok, m in results if not ok])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--rows", choices=["sample", "all"], default="sample")
    ap.add_argument("--modes", choices=["nearest", "all"], default="nearest")
    ap.add_argument("--jobs", type=int, default=0)
    ap.add_argument("--keep", help="write the Gappa scripts into this directory")
    ap.add_argument("--only", nargs="+", metavar="PART",
                    help="only the proofs whose names contain one of these, e.g. "
                         "direct, tail, exp, _up (default: all)")
    ap.add_argument("--quantile", action="store_true",
                    help="the normal quantile's rows (src/ugaussian_inv_tables.hpp) instead "
                         "of the tails', round-to-nearest")
    args = ap.parse_args()
    modes = ("ne",) if args.modes == "nearest" else tuple(MODES.values())
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    if args.quantile:
        if args.modes != "nearest":
            ap.error("the quantile is proven for rounding to nearest only")
        failed = prove_inverse(open(INV_TABLES).read(), args.rows, args.jobs, args.keep, args.only)
    else:
        failed = prove(open(TABLES).read(), args.rows, modes, args.jobs, args.keep, args.only)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
