/* SPDX-License-Identifier: MIT */
/*
 * The four tails, the four log-tails, the quantiles and the densities as
 * NumPy ufuncs. Each inner loop hands its arrays and strides to the
 * library's strided form (vek_cdf_<name>_strided, vek_pdf_<name>_strided),
 * which gives every element the scalar function's bits; the blocks, the
 * region order and the kernel choice are the library's. NumPy releases the
 * GIL around these loops, since they touch no Python object.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
/* This has to stand before the NumPy headers, which read it to decide what to declare. It hides
   the API deprecated as of 1.7, so the code below reaches an array's dtype through PyArray_DESCR
   and not through the array struct's fields. */
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include "vek/cdf.h"

/* Each loop is one call of the library's strided form, which takes
 * NumPy's byte strides as they are (zero for a broadcast argument, negative
 * for a reversed view) and reads every input of a block before it writes any
 * output of it, so an output that is an input, or trails it with the same
 * stride, is safe; NumPy copies other overlapping operands itself. */
#define VEK_LOGNORMAL_LOOP(name, strided)                                                        \
  static void name(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) { \
    (void)data;                                                                                  \
    strided((size_t)dimensions[0], (const double*)args[0], steps[0], (const double*)args[1],     \
            steps[1], (const double*)args[2], steps[2], (double*)args[3], steps[3]);             \
  }
/* The one-input form: args[0] is the input and args[1] the output, with steps in the same order.
   Steps count bytes, not elements: for u[::2] over contiguous float64 and a fresh output, steps[0]
   is 16 and steps[1] is 8. Dividing them by sizeof(double) here would break the strided call. */
#define VEK_UGAUSSIAN_LOOP(name, strided)                                                         \
  static void name(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {  \
    (void)data;                                                                                   \
    strided((size_t)dimensions[0], (const double*)args[0], steps[0], (double*)args[1], steps[1]); \
  }

/* The macro chosen fixes how many operands a loop reads. A VEK_LOGNORMAL_LOOP function touches
   args[0] to args[3], so it must be registered with nin = 3 and lognormal_types; a
   VEK_UGAUSSIAN_LOOP function touches args[0] and args[1] and goes with nin = 1 and
   ugaussian_types. The compiler can't check this pairing, since both kinds have the same C
   signature. */
VEK_LOGNORMAL_LOOP(lognormal_P_loop, vek_cdf_lognormal_P_strided)
VEK_LOGNORMAL_LOOP(lognormal_Q_loop, vek_cdf_lognormal_Q_strided)
VEK_UGAUSSIAN_LOOP(ugaussian_P_loop, vek_cdf_ugaussian_P_strided)
VEK_UGAUSSIAN_LOOP(ugaussian_Q_loop, vek_cdf_ugaussian_Q_strided)
VEK_LOGNORMAL_LOOP(lognormal_logP_loop, vek_cdf_lognormal_logP_strided)
VEK_LOGNORMAL_LOOP(lognormal_logQ_loop, vek_cdf_lognormal_logQ_strided)
VEK_UGAUSSIAN_LOOP(ugaussian_logP_loop, vek_cdf_ugaussian_logP_strided)
VEK_UGAUSSIAN_LOOP(ugaussian_logQ_loop, vek_cdf_ugaussian_logQ_strided)
VEK_UGAUSSIAN_LOOP(ugaussian_Pinv_loop, vek_cdf_ugaussian_Pinv_strided)
VEK_UGAUSSIAN_LOOP(ugaussian_Qinv_loop, vek_cdf_ugaussian_Qinv_strided)
VEK_UGAUSSIAN_LOOP(ugaussian_pdf_loop, vek_pdf_ugaussian_strided)
VEK_LOGNORMAL_LOOP(lognormal_Pinv_loop, vek_cdf_lognormal_Pinv_strided)
VEK_LOGNORMAL_LOOP(lognormal_Qinv_loop, vek_cdf_lognormal_Qinv_strided)
VEK_LOGNORMAL_LOOP(lognormal_pdf_loop, vek_pdf_lognormal_strided)

static const char lognormal_logP_doc[] =
    "cdf_lognormal_logP(x, mu, sigma): x1, x2, x3 above, positional.\n\n"
    "Logarithm of the lower tail of the lognormal distribution, log Pr(X <= x),\n"
    "where ln X is normal with mean mu and standard deviation sigma.\n\n"
    "Wraps the C function vek_cdf_lognormal_logP(x, mu, sigma), element by\n"
    "element, bit for bit: u = (log(x) - mu) / sigma as cdf_lognormal_P forms it,\n"
    "then the normal log-tail of u, correctly rounded and finite far beyond the\n"
    "point where the tail itself underflows. Inputs are cast to float64.\n\n"
    "SciPy equivalent: scipy.stats.lognorm(s=sigma, scale=exp(mu)).logcdf(x).\n"
    "Difference by design: nothing is tested, so a negative x gives NaN here;\n"
    "x = 0 gives -inf, x = inf gives 0, and NaN gives NaN.";

/* NumPy puts its own signature line, with the inputs named x1, x2, x3, ahead of a ufunc's
   docstring; the first line here maps those names to x, mu and sigma. The edge values follow from
   u for sigma > 0: x = 0 gives log(x) = -inf, so u = -inf, Q = 1 and its logarithm 0. */
static const char lognormal_logQ_doc[] =
    "cdf_lognormal_logQ(x, mu, sigma): x1, x2, x3 above, positional.\n\n"
    "Logarithm of the upper tail of the lognormal distribution, log Pr(X > x),\n"
    "where ln X is normal with mean mu and standard deviation sigma: the\n"
    "log-likelihood term of a right-censored observation.\n\n"
    "Wraps the C function vek_cdf_lognormal_logQ(x, mu, sigma), element by\n"
    "element, bit for bit: the normal upper log-tail of the same u as\n"
    "cdf_lognormal_Q, correctly rounded, finite (about -u^2/2) where Q underflows.\n"
    "Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.lognorm(s=sigma, scale=exp(mu)).logsf(x).\n"
    "Difference by design: nothing is tested, so a negative x gives NaN here;\n"
    "x = 0 gives 0, x = inf gives -inf, and NaN gives NaN.";

/* The bound 1.9e154 is where u^2/2 passes the largest double: sqrt(2 * 1.8e308) is about 1.9e154.
   Below minus that, the result itself is out of range, hence -inf with overflow. */
static const char ugaussian_logP_doc[] =
    "Logarithm of the lower tail of the standard normal distribution,\n"
    "log Phi(u) = log Pr(Z <= u).\n\n"
    "Wraps the C function vek_cdf_ugaussian_logP(u), element by element, bit for\n"
    "bit: correctly rounded (to nearest) for every double, finite down to u of\n"
    "about -1.9e154 (-inf below, with overflow), -log 2 at u = +-0, 0 at +inf,\n"
    "NaN for NaN; equal to cdf_ugaussian_logQ(-u).\n\n"
    "SciPy equivalent: scipy.special.log_ndtr(u) (or scipy.stats.norm.logcdf(u)).\n"
    "Difference: none by design; the two may differ in the last bits.";

/* The expansion at u = 10 gives -50 - 2.303 - 0.919 = -53.22, against a true value near -53.23;
   the gap is roughly 1/u^2 and shrinks as u grows. The formula describes the size of the result,
   while the result itself is correctly rounded. */
static const char ugaussian_logQ_doc[] =
    "Logarithm of the upper tail of the standard normal distribution,\n"
    "log Q(u) = log Pr(Z > u).\n\n"
    "Wraps the C function vek_cdf_ugaussian_logQ(u), element by element, bit for\n"
    "bit: correctly rounded for every double, about -u^2/2 - log u - log(2 pi)/2\n"
    "for large u and finite up to u of about 1.9e154; 0 at -inf, -inf at +inf.\n\n"
    "SciPy equivalent: scipy.special.log_ndtr(-u) (or scipy.stats.norm.logsf(u)).\n"
    "Difference: none by design; the two may differ in the last bits.";

/* PyUFunc_FromFuncAndData takes an array of loops, one per type combination, and keeps the pointer
   without copying the array. These one-element arrays therefore have static storage and must
   outlive the ufunc built on them. */
static PyUFuncGenericFunction lognormal_logP_loops[] = {lognormal_logP_loop};
static PyUFuncGenericFunction lognormal_logQ_loops[] = {lognormal_logQ_loop};
static PyUFuncGenericFunction ugaussian_logP_loops[] = {ugaussian_logP_loop};
static PyUFuncGenericFunction ugaussian_logQ_loops[] = {ugaussian_logQ_loop};

/* The quantiles take a probability as first operand where the tails and densities take a point,
   but the operand layout is the same, so they share the type tables of the tails. */
static PyUFuncGenericFunction ugaussian_Pinv_loops[] = {ugaussian_Pinv_loop};
static PyUFuncGenericFunction ugaussian_Qinv_loops[] = {ugaussian_Qinv_loop};
static PyUFuncGenericFunction ugaussian_pdf_loops[] = {ugaussian_pdf_loop};
static PyUFuncGenericFunction lognormal_Pinv_loops[] = {lognormal_Pinv_loop};
static PyUFuncGenericFunction lognormal_Qinv_loops[] = {lognormal_Qinv_loop};
static PyUFuncGenericFunction lognormal_pdf_loops[] = {lognormal_pdf_loop};

/* Entry i of a loop array belongs with entry i of no_data and with row i of the type table. A
   second loop, say for float32, would need a new entry in all three, a larger type count in
   add_ufunc, and a change in resolve_float64_types, which assumes float64 is the one choice. */
static PyUFuncGenericFunction lognormal_P_loops[] = {lognormal_P_loop};
static PyUFuncGenericFunction lognormal_Q_loops[] = {lognormal_Q_loop};
static PyUFuncGenericFunction ugaussian_P_loops[] = {ugaussian_P_loop};
static PyUFuncGenericFunction ugaussian_Q_loops[] = {ugaussian_Q_loop};
/* The entry reaches the loop as its data argument, which the loops discard. One array can serve
   all the ufuncs because it holds nothing specific to one of them. */
static void* no_data[] = {NULL};
/* One row of nin + nout type codes per loop, inputs first: 3 + 1 = 4 here. NumPy keeps this
   pointer too. */
static char lognormal_types[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
/* One input and one output, so a row of 1 + 1 = 2 codes. */
static char ugaussian_types[] = {NPY_DOUBLE, NPY_DOUBLE};

/* The conventions that differ from SciPy's, shared by both lognormal tails'
 * docstrings. */
#define VEK_LOGNORMAL_CONVENTIONS                                                         \
  "Conventions, beside SciPy's:\n"                                                        \
  "\n"                                                                                    \
  "  input          vek                                  SciPy\n"                         \
  "  sigma < 0      the tail flips:                      NaN (R's plnorm: NaN)\n"         \
  "                 P(x; mu, -s) = Q(x; mu, s)\n"                                         \
  "  sigma = 0      a step at exp(mu): P is 0 below,     NaN\n"                           \
  "                 1 above (NaN at exp(mu) itself;\n"                                    \
  "                 sigma = -0 reverses the step)\n"                                      \
  "  mu = -inf      P = 1, Q = 0 for x > 0, sigma > 0    NaN (scale = 0)\n"               \
  "  x < 0          NaN                                  cdf 0, sf 1\n"                   \
  "  arguments      positional only: (x, mu, sigma);     keywords s=, scale=\n"           \
  "                 mu= and sigma= are not keywords\n"                                    \
  "  float32 input  computed in double, float64 result   the same (scipy.special.ndtr:\n" \
  "                                                       float32 result)\n"              \
  "\n"                                                                                    \
  "A NaN argument gives NaN (the same NaN, no warning), as in SciPy."

/* The sigma = 0 row of the table follows from the division in u: for x above exp(mu) a positive
   number over +0 is +inf and P is 1, below it u is -inf and P is 0, and at exp(mu) itself 0/0 is
   NaN. A negative sigma only changes the sign of u, and P(-u) = Q(u), which is the flip. The macro
   is joined to the text as adjacent string literals, so the whole docstring is still one static
   array. */
static const char lognormal_P_doc[] =
    "cdf_lognormal_P(x, mu, sigma): x1, x2, x3 above, positional.\n\n"
    "Lower tail of the lognormal distribution, Pr(X <= x), where ln X is normal\n"
    "with mean mu and standard deviation sigma.\n\n"
    "Wraps the C function vek_cdf_lognormal_P(x, mu, sigma), element by element,\n"
    "bit for bit: u = (log(x) - mu) / sigma, then the lower normal tail of u.\n"
    "Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.lognorm(s=sigma, "
    "scale=exp(mu)).cdf(x).\n\n" VEK_LOGNORMAL_CONVENTIONS;

/* Computing Q directly matters as soon as P rounds to 1: at u = 10, 1 - P in double would be 0,
   while Q is about 7.6e-24. */
static const char lognormal_Q_doc[] =
    "cdf_lognormal_Q(x, mu, sigma): x1, x2, x3 above, positional.\n\n"
    "Upper tail of the lognormal distribution, Pr(X > x), where ln X is normal\n"
    "with mean mu and standard deviation sigma.\n\n"
    "Wraps the C function vek_cdf_lognormal_Q(x, mu, sigma), element by element,\n"
    "bit for bit: the upper normal tail of u = (log(x) - mu) / sigma, computed\n"
    "directly (never as 1 - P), so it keeps full relative accuracy far into the\n"
    "upper tail. Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.lognorm(s=sigma, "
    "scale=exp(mu)).sf(x).\n\n" VEK_LOGNORMAL_CONVENTIONS;

/* The promise of no warning for NaN depends on the floating-point flags, which NumPy inspects
   after a loop has run: a quiet NaN must pass through the library without setting invalid. */
static const char ugaussian_P_doc[] =
    "Lower tail of the standard normal distribution, Phi(u) = Pr(Z <= u).\n\n"
    "Wraps the C function vek_cdf_ugaussian_P(u), element by element, bit for\n"
    "bit: the exact value correctly rounded (to nearest) for every double,\n"
    "subnormal results included; 0.5 at u = +-0, 0 at -inf, 1 at +inf, NaN for NaN.\n"
    "Inputs are cast to float64 (float32 too, where scipy.special.ndtr keeps\n"
    "float32); the result is float64. Positional only. A NaN gives the same NaN,\n"
    "with no warning.\n\n"
    "SciPy equivalent: scipy.special.ndtr(u) (or scipy.stats.norm.cdf(u)).\n"
    "Difference: none by design; the two may differ in the last bits, and in\n"
    "the far lower tail where SciPy is less accurate.";

/* The identity with cdf_ugaussian_P(-u) costs no accuracy, as negating a double is exact. It also
   gives the edges: u = -inf becomes P(+inf) = 1. */
static const char ugaussian_Q_doc[] =
    "Upper tail of the standard normal distribution, Q(u) = Pr(Z > u).\n\n"
    "Wraps the C function vek_cdf_ugaussian_Q(u), element by element, bit for\n"
    "bit: computed directly (never as 1 - P), equal to cdf_ugaussian_P(-u),\n"
    "correctly rounded everywhere; 1 at -inf, 0 at +inf, NaN for NaN.\n"
    "Inputs are cast to float64 (float32 too, where scipy.special.ndtr keeps\n"
    "float32); the result is float64. Positional only. A NaN gives the same NaN,\n"
    "with no warning.\n\n"
    "SciPy equivalent: scipy.special.ndtr(-u) (or scipy.stats.norm.sf(u)).\n"
    "Difference: none by design; the two may differ in the last bits, and in\n"
    "the far upper tail where SciPy is less accurate.";

/* Here invalid is raised on purpose for p outside [0, 1]: NumPy finds the flag after the loop and,
   under its default error state, issues a RuntimeWarning. A NaN input gives NaN without that being
   an invalid operation. */
static const char ugaussian_Pinv_doc[] =
    "Quantile of the standard normal distribution, the z with Phi(z) = p.\n\n"
    "Wraps the C function vek_cdf_ugaussian_Pinv(p), element by element, bit for\n"
    "bit: correctly rounded (to nearest) for every double p in (0, 1), subnormal p\n"
    "included (Pinv(2^-1074) = -38.47); -inf at 0, +inf at 1, +0 at 1/2; NaN\n"
    "for p outside [0, 1] (raising invalid) and for NaN.\n"
    "Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.special.ndtri(p) (or scipy.stats.norm.ppf(p)).\n"
    "Difference: none by design; the two may differ in the last bits.";

/* Negating Pinv(p) keeps small p usable, where Pinv(1 - p) would not: for p = 1e-20, 1 - p rounds
   to 1 and its quantile is +inf, while the negation gives about 9.26. The sign of zero at p = 1/2
   is the visible price. */
static const char ugaussian_Qinv_doc[] =
    "Quantile of the standard normal upper tail, the z with Q(z) = 1 - Phi(z) = p.\n\n"
    "Wraps the C function vek_cdf_ugaussian_Qinv(p), element by element, bit for\n"
    "bit: -cdf_ugaussian_Pinv(p) exactly (so -0 at p = 1/2), correctly rounded;\n"
    "+inf at 0, -inf at 1, NaN outside [0, 1] and for NaN.\n"
    "Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.norm.isf(p) (-scipy.special.ndtri(p)).\n"
    "Difference: none by design; SciPy's norm.isf(0.5) is +0 where this is -0.";

/* The limit 38.58 is where the density falls to half the smallest subnormal: 38.58^2/2 + log(2
   pi)/2 is about 745.13, and 2^-1075 is exp(-745.13). Past it, rounding to nearest gives 0. */
static const char ugaussian_pdf_doc[] =
    "Density of the standard normal distribution, phi(u) = exp(-u^2/2) / sqrt(2 pi).\n\n"
    "Wraps the C function vek_pdf_ugaussian(u), element by element, bit for bit:\n"
    "correctly rounded (to nearest) for every double u, subnormal results included\n"
    "(|u| up to 38.58), 0 beyond; phi(-u) == phi(u); NaN for NaN.\n"
    "Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.norm.pdf(u).\n"
    "Difference: none by design; the two may differ in the last bits, and SciPy\n"
    "loses accuracy for large |u|, where the rounding of u*u reaches its result.";

/* An absolute error in the exponent becomes a relative error of the same size in exp, which is
   where |ln x| 2^-53 comes from: at ln x = 100 it is about 1.1e-14. The fused multiply-add keeps
   this to one rounding of mu + sigma z; a separate product would add another. */
static const char lognormal_Pinv_doc[] =
    "cdf_lognormal_Pinv(p, mu, sigma): x1, x2, x3 above, positional.\n\n"
    "Quantile of the lognormal distribution, the x with Pr(X <= x) = p, where ln X\n"
    "is normal with mean mu and standard deviation sigma.\n\n"
    "Wraps the C function vek_cdf_lognormal_Pinv(p, mu, sigma), element by element,\n"
    "bit for bit: exp(mu + sigma z) with z = cdf_ugaussian_Pinv(p) and mu + sigma z\n"
    "rounded once (fused multiply-add), whose rounding costs up to |ln x| 2^-53\n"
    "relative. Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.lognorm(s=sigma, scale=exp(mu)).ppf(p).\n"
    "Difference by design: nothing is tested, so sigma = 0 gives exp(mu) and a\n"
    "negative sigma flips the tail (SciPy gives NaN for both); p = 0 gives 0 and\n"
    "p = 1 gives inf for sigma > 0; p outside [0, 1] or NaN gives NaN.";

/* The mirrored edges come from z: p = 0 gives z = +inf, so mu + sigma z is +inf and x is inf for
   sigma > 0, while p = 1 gives z = -inf and x = 0. */
static const char lognormal_Qinv_doc[] =
    "cdf_lognormal_Qinv(p, mu, sigma): x1, x2, x3 above, positional.\n\n"
    "Quantile of the lognormal upper tail, the x with Pr(X > x) = p, where ln X is\n"
    "normal with mean mu and standard deviation sigma.\n\n"
    "Wraps the C function vek_cdf_lognormal_Qinv(p, mu, sigma), element by element,\n"
    "bit for bit: exp(mu + sigma z) with z = cdf_ugaussian_Qinv(p), mu + sigma z\n"
    "rounded once. Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.lognorm(s=sigma, scale=exp(mu)).isf(p).\n"
    "Difference by design: as for cdf_lognormal_Pinv, mirrored (p = 0 gives inf,\n"
    "p = 1 gives 0 for sigma > 0).";

/* The edges differ from those of the lognormal tails and must not be copied from them: x < 0 gives
   0 here but NaN there, and a negative sigma gives NaN here but flips the tail there. A plain
   case: x = 1, mu = 0, sigma = 1 gives u = 0 and phi(0) / (1 * 1), about 0.3989. */
static const char lognormal_pdf_doc[] =
    "pdf_lognormal(x, mu, sigma): x1, x2, x3 above, positional.\n\n"
    "Density of the lognormal distribution at x, where ln X is normal with mean mu\n"
    "and standard deviation sigma.\n\n"
    "Wraps the C function vek_pdf_lognormal(x, mu, sigma), element by element, bit\n"
    "for bit: phi(u) / (x sigma) with u = (log(x) - mu) / sigma, the u the tails\n"
    "form; phi is correctly rounded at that u, and the product and division add one\n"
    "rounding each. Edges: 0 for x <= 0; NaN for sigma <= 0, sigma = +-inf and any\n"
    "NaN. Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.lognorm(s=sigma, scale=exp(mu)).pdf(x).\n"
    "Difference: none by design at the edges (SciPy also gives 0 for x <= 0 and\n"
    "NaN for sigma <= 0); the values may differ in the last bits.";

/* The type resolution NumPy runs on every call where a 0-d operand (a
 * Python float among them, which NumPy converts to one) meets an array:
 * NumPy's own resolver searches the loops with value-based casting of each
 * 0-d operand, a fixed cost per call that short calls feel. Every ufunc here
 * has the one loop on float64, so operands that are all native float64 (and
 * outputs that are float64 or not given) resolve to it directly, as the
 * search would resolve them; any other operand, and a requested signature,
 * goes to NumPy's resolver. */
static int resolve_float64_types(PyUFuncObject* ufunc, NPY_CASTING casting,
                                 PyArrayObject** operands, PyObject* type_tup,
                                 PyArray_Descr** out_dtypes) {
  /* type_tup is non-NULL when the caller passed signature= or dtype=. Such a request may name
     types with no loop here, and NumPy's resolver has to judge it and raise the error. */
  int plain = type_tup == NULL;
  /* nargs is nin + nout, inputs first. The loop ends at the first operand that rules the short
     path out, so plain keeps that verdict. */
  for (int i = 0; plain && i < ufunc->nargs; ++i) {
    if (operands[i] == NULL) {
      /* A missing operand is acceptable just in an output position: for a lognormal ufunc nin is
         3, so NULL at index 3 means that NumPy allocates the result. */
      plain = i >= ufunc->nin;
    } else {
      /* The type number alone isn't enough, since a byte-swapped float64 array also has
         NPY_DOUBLE. It must go through NumPy's resolver, whose answer leads to a cast into native
         order before the loop reads the data. */
      const PyArray_Descr* d = PyArray_DESCR(operands[i]);
      plain = d->type_num == NPY_DOUBLE && PyArray_ISNBO(d->byteorder);
    }
  }
  /* The arguments are handed on unchanged, and the return value, with the Python exception behind
     a failure, is passed straight back. */
  if (!plain) return PyUFunc_DefaultTypeResolver(ufunc, casting, operands, type_tup, out_dtypes);
  /* PyArray_DescrFromType returns a new reference, and the caller takes over one per operand, so
     each slot needs its own call. Outputs that were not given get a dtype as well, from which
     NumPy allocates them. The casting rule needs no test here: float64 to the same native float64
     is allowed under all of them. */
  for (int i = 0; i < ufunc->nargs; ++i) out_dtypes[i] = PyArray_DescrFromType(NPY_DOUBLE);
  /* Zero reports success; a negative value would require a Python exception to be set. */
  return 0;
}

/* Just the terminating entry: the ufuncs are objects added as module attributes during
   initialisation, not C methods. */
static PyMethodDef methods[] = {{NULL, NULL, 0, NULL}};

/* The size -1 declares that the module keeps its state in C globals, here the static tables and
   the API pointers filled in by the imports, and so has no per-module state to create again for
   another interpreter. */
static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "_ufuncs", NULL, -1, methods};

/* Builds one ufunc with a single loop, replaces its type resolver and only then publishes it in
   the module, so Python code never sees it with the default resolver. The loops, types, name and
   doc pointers are borrowed by the ufunc for its lifetime, so callers must pass static data.
   Returns 0, or -1 with a Python exception set. */
static int add_ufunc(PyObject* m, const char* name, PyUFuncGenericFunction* loops, char* types,
                     int nin, const char* doc) {
  /* The counts are one type combination, nin inputs and one output; nin + 1 must equal the length
     of types. PyUFunc_None says there is no identity element, which fits functions of one or three
     arguments, as reductions need two. */
  PyObject* f =
      PyUFunc_FromFuncAndData(loops, no_data, types, 1, nin, 1, PyUFunc_None, name, doc, 0);
  if (f == NULL) return -1;
  ((PyUFuncObject*)f)->type_resolver = resolve_float64_types;
  /* PyModule_AddObject takes over the reference only when it succeeds. On failure f still belongs
     to this function and must be released; after success a Py_DECREF would leave the module with a
     dangling entry. */
  if (PyModule_AddObject(m, name, f) < 0) {
    Py_DECREF(f);
    return -1;
  }
  return 0;
}

/* Runs once on import and returns the filled module, or NULL with an exception set. Until the last
   ufunc is in, an error drops the half-built module. */
PyMODINIT_FUNC PyInit__ufuncs(void) {
  /* Both macros fill tables of function pointers through which the PyArray_ and PyUFunc_ calls go,
     and both return NULL from this function if the import fails. They come first because
     add_ufunc, and later the resolver, would otherwise call through unset pointers; nothing has
     been allocated yet that an early return could leak. */
  import_array();
  import_umath();
  PyObject* m = PyModule_Create(&module);
  if (m == NULL) return NULL;
  /* The numbers are macros from the library's header, so __version__ tells which header this
     extension was compiled against. */
  PyObject* version =
      PyUnicode_FromFormat("%d.%d.%d", VEK_VERSION_MAJOR, VEK_VERSION_MINOR, VEK_VERSION_PATCH);
  /* Two failures share this branch: version may be NULL, or it may be valid but still owned here
     because adding it failed. Py_XDECREF covers both. */
  if (version == NULL || PyModule_AddObject(m, "__version__", version) < 0) {
    Py_XDECREF(version);
    Py_DECREF(m);
    return NULL;
  }
  /* add_ufunc returns 0 on success, so the || chain stops at the first failure and leaves its
     exception in place. In each call the loop array, the type table and nin must agree: 3 with
     lognormal_types, 1 with ugaussian_types. */
  if (add_ufunc(m, "cdf_lognormal_P", lognormal_P_loops, lognormal_types, 3, lognormal_P_doc) ||
      add_ufunc(m, "cdf_lognormal_Q", lognormal_Q_loops, lognormal_types, 3, lognormal_Q_doc) ||
      add_ufunc(m, "cdf_ugaussian_P", ugaussian_P_loops, ugaussian_types, 1, ugaussian_P_doc) ||
      add_ufunc(m, "cdf_ugaussian_Q", ugaussian_Q_loops, ugaussian_types, 1, ugaussian_Q_doc) ||
      add_ufunc(m, "cdf_lognormal_logP", lognormal_logP_loops, lognormal_types, 3,
                lognormal_logP_doc) ||
      add_ufunc(m, "cdf_lognormal_logQ", lognormal_logQ_loops, lognormal_types, 3,
                lognormal_logQ_doc) ||
      add_ufunc(m, "cdf_ugaussian_logP", ugaussian_logP_loops, ugaussian_types, 1,
                ugaussian_logP_doc) ||
      add_ufunc(m, "cdf_ugaussian_logQ", ugaussian_logQ_loops, ugaussian_types, 1,
                ugaussian_logQ_doc) ||
      add_ufunc(m, "cdf_ugaussian_Pinv", ugaussian_Pinv_loops, ugaussian_types, 1,
                ugaussian_Pinv_doc) ||
      add_ufunc(m, "cdf_ugaussian_Qinv", ugaussian_Qinv_loops, ugaussian_types, 1,
                ugaussian_Qinv_doc) ||
      add_ufunc(m, "pdf_ugaussian", ugaussian_pdf_loops, ugaussian_types, 1, ugaussian_pdf_doc) ||
      add_ufunc(m, "cdf_lognormal_Pinv", lognormal_Pinv_loops, lognormal_types, 3,
                lognormal_Pinv_doc) ||
      add_ufunc(m, "cdf_lognormal_Qinv", lognormal_Qinv_loops, lognormal_types, 3,
                lognormal_Qinv_doc) ||
      add_ufunc(m, "pdf_lognormal", lognormal_pdf_loops, lognormal_types, 3, lognormal_pdf_doc)) {
    /* The module owns the version string and the ufuncs added so far, so releasing it releases
       them too. */
    Py_DECREF(m);
    return NULL;
  }
  return m;
}
