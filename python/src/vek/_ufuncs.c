/* SPDX-License-Identifier: MIT */
/*
 * The four tails as NumPy ufuncs, and two array loops over the library's
 * scalar functions for comparison (used by the tests and the benchmark).
 *
 * The lognormal loops work one block of kBlock elements at a time, in two
 * passes: first u = (log(x) - mu) / sigma for the whole block, into a buffer
 * on the stack, then the normal tail for the whole block. The first pass is a
 * chain of independent logs and divisions that the processor overlaps
 * freely; the second pass's branch mispredictions in the normal kernel then
 * no longer stall the logs behind them. The arithmetic of u is exactly that of
 * vek_cdf_lognormal_P / _Q (one log, the subtraction, the true division, each
 * rounded once: this file is compiled with -ffp-contract=off), so the results
 * equal theirs bit for bit.
 *
 * Only the library's public functions are called. NumPy releases the GIL
 * around these loops, since they touch no Python object.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <math.h>
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include "vek/cdf.h"

/* Elements per block: large enough to hide the loop overhead, small enough
 * that the buffer stays in L1 (2 KiB). 64 to 4,096 measure within 2%. */
enum { kBlock = 256 };

#define VEK_LOAD(p) (*(const double*)(p))

/* The lognormal loops. Strides are in bytes and may be zero (a broadcast
 * argument) or negative. Pass one reads every input of the block before pass
 * two writes any output, so an output that is exactly one of the inputs
 * (out=x) is safe; NumPy copies partially overlapping operands itself. */
#define VEK_LOGNORMAL_LOOP(name, tail)                                                           \
  static void name(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) { \
    (void)data;                                                                                  \
    const char *x = args[0], *mu = args[1], *sigma = args[2];                                    \
    char* out = args[3];                                                                         \
    const npy_intp sx = steps[0], smu = steps[1], ssigma = steps[2], sout = steps[3];            \
    double u[kBlock];                                                                            \
    for (npy_intp left = dimensions[0]; left > 0; left -= kBlock) {                              \
      const npy_intp m = left < kBlock ? left : kBlock;                                          \
      for (npy_intp i = 0; i < m; ++i) {                                                         \
        u[i] = (log(VEK_LOAD(x)) - VEK_LOAD(mu)) / VEK_LOAD(sigma);                              \
        x += sx;                                                                                 \
        mu += smu;                                                                               \
        sigma += ssigma;                                                                         \
      }                                                                                          \
      for (npy_intp i = 0; i < m; ++i) {                                                         \
        *(double*)out = tail(u[i]);                                                              \
        out += sout;                                                                             \
      }                                                                                          \
    }                                                                                            \
  }

VEK_LOGNORMAL_LOOP(lognormal_P_loop, vek_cdf_ugaussian_P)
VEK_LOGNORMAL_LOOP(lognormal_Q_loop, vek_cdf_ugaussian_Q)

#define VEK_UGAUSSIAN_LOOP(name, tail)                                                           \
  static void name(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) { \
    (void)data;                                                                                  \
    const char* u = args[0];                                                                     \
    char* out = args[1];                                                                         \
    const npy_intp su = steps[0], sout = steps[1];                                               \
    for (npy_intp i = 0, n = dimensions[0]; i < n; ++i) {                                        \
      *(double*)out = tail(VEK_LOAD(u));                                                         \
      u += su;                                                                                   \
      out += sout;                                                                               \
    }                                                                                            \
  }

VEK_UGAUSSIAN_LOOP(ugaussian_P_loop, vek_cdf_ugaussian_P)
VEK_UGAUSSIAN_LOOP(ugaussian_Q_loop, vek_cdf_ugaussian_Q)

static PyUFuncGenericFunction lognormal_P_loops[] = {lognormal_P_loop};
static PyUFuncGenericFunction lognormal_Q_loops[] = {lognormal_Q_loop};
static PyUFuncGenericFunction ugaussian_P_loops[] = {ugaussian_P_loop};
static PyUFuncGenericFunction ugaussian_Q_loops[] = {ugaussian_Q_loop};
static void* no_data[] = {NULL};
static char lognormal_types[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
static char ugaussian_types[] = {NPY_DOUBLE, NPY_DOUBLE};

static const char lognormal_P_doc[] =
    "cdf_lognormal_P(x, mu, sigma): x1, x2, x3 above, positional.\n\n"
    "Lower tail of the lognormal distribution, Pr(X <= x), where ln X is normal\n"
    "with mean mu and standard deviation sigma.\n\n"
    "Wraps the C function vek_cdf_lognormal_P(x, mu, sigma), element by element,\n"
    "bit for bit: u = (log(x) - mu) / sigma, then the lower normal tail of u.\n"
    "Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.lognorm(s=sigma, scale=exp(mu)).cdf(x).\n"
    "Difference by design: nothing is tested, so a negative x gives NaN here,\n"
    "where SciPy gives 0; x = 0 gives 0, x = inf gives 1, sigma = 0 gives a step\n"
    "at exp(mu) and a negative sigma flips the sign of u (SciPy gives NaN for\n"
    "both), and NaN gives NaN.";

static const char lognormal_Q_doc[] =
    "cdf_lognormal_Q(x, mu, sigma): x1, x2, x3 above, positional.\n\n"
    "Upper tail of the lognormal distribution, Pr(X > x), where ln X is normal\n"
    "with mean mu and standard deviation sigma.\n\n"
    "Wraps the C function vek_cdf_lognormal_Q(x, mu, sigma), element by element,\n"
    "bit for bit: the upper normal tail of u = (log(x) - mu) / sigma, computed\n"
    "directly (never as 1 - P), so it keeps full relative accuracy far into the\n"
    "upper tail. Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.lognorm(s=sigma, scale=exp(mu)).sf(x).\n"
    "Difference by design: nothing is tested, so a negative x gives NaN here,\n"
    "where SciPy gives 1; x = 0 gives 1, x = inf gives 0, sigma = 0 gives a step\n"
    "at exp(mu) and a negative sigma flips the sign of u (SciPy gives NaN for\n"
    "both), and NaN gives NaN.";

static const char ugaussian_P_doc[] =
    "Lower tail of the standard normal distribution, Phi(u) = Pr(Z <= u).\n\n"
    "Wraps the C function vek_cdf_ugaussian_P(u), element by element, bit for\n"
    "bit: the exact value correctly rounded (to nearest) for every double,\n"
    "subnormal results included; 0.5 at u = +-0, 0 at -inf, 1 at +inf, NaN for NaN.\n"
    "Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.special.ndtr(u) (or scipy.stats.norm.cdf(u)).\n"
    "Difference: none by design; the two may differ in the last bits, and in\n"
    "the far lower tail where SciPy is less accurate.";

static const char ugaussian_Q_doc[] =
    "Upper tail of the standard normal distribution, Q(u) = Pr(Z > u).\n\n"
    "Wraps the C function vek_cdf_ugaussian_Q(u), element by element, bit for\n"
    "bit: computed directly (never as 1 - P), equal to cdf_ugaussian_P(-u),\n"
    "correctly rounded everywhere; 1 at -inf, 0 at +inf, NaN for NaN.\n"
    "Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.special.ndtr(-u) (or scipy.stats.norm.sf(u)).\n"
    "Difference: none by design; the two may differ in the last bits, and in\n"
    "the far upper tail where SciPy is less accurate.";

/* Array loops over the C library for comparison: c_loop(kind, x, mu, sigma,
 * out) fills the float64 buffer out from the float64 buffer x, with kind
 * "scalar_P" / "scalar_Q" (one vek_cdf_lognormal_P / _Q call per element) or
 * "two_pass_P" / "two_pass_Q" (the ufuncs' two-pass block loop, called directly). */
static PyObject* c_loop(PyObject* self, PyObject* args) {
  (void)self;
  static const char* const kinds[] = {"scalar_P", "scalar_Q", "two_pass_P", "two_pass_Q"};
  const char* kind;
  Py_buffer x, out;
  double mu, sigma;
  if (!PyArg_ParseTuple(args, "sy*ddw*", &kind, &x, &mu, &sigma, &out)) return NULL;
  int k = 0;
  while (k < 4 && strcmp(kind, kinds[k]) != 0) ++k;
  const int sizes_ok = x.len % (Py_ssize_t)sizeof(double) == 0 && out.len == x.len;
  if (k == 4 || !sizes_ok) {
    PyBuffer_Release(&x);
    PyBuffer_Release(&out);
    PyErr_SetString(PyExc_ValueError,
                    k == 4 ? "kind must be scalar_P, scalar_Q, two_pass_P or two_pass_Q"
                           : "x and out must be float64 buffers of the same length");
    return NULL;
  }
  const npy_intp n = x.len / (Py_ssize_t)sizeof(double);
  const double* xs = x.buf;
  double* os = out.buf;
  char* loop_args[4] = {(char*)xs, (char*)&mu, (char*)&sigma, (char*)os};
  const npy_intp dims[1] = {n};
  const npy_intp steps[4] = {sizeof(double), 0, 0, sizeof(double)};
  PyThreadState* saved = PyEval_SaveThread();
  switch (k) {
    case 0:
      for (npy_intp i = 0; i < n; ++i) os[i] = vek_cdf_lognormal_P(xs[i], mu, sigma);
      break;
    case 1:
      for (npy_intp i = 0; i < n; ++i) os[i] = vek_cdf_lognormal_Q(xs[i], mu, sigma);
      break;
    case 2:
      lognormal_P_loop(loop_args, dims, steps, NULL);
      break;
    default:
      lognormal_Q_loop(loop_args, dims, steps, NULL);
      break;
  }
  PyEval_RestoreThread(saved);
  PyBuffer_Release(&x);
  PyBuffer_Release(&out);
  Py_RETURN_NONE;
}

static PyMethodDef methods[] = {
    {"c_loop", c_loop, METH_VARARGS,
     "c_loop(kind, x, mu, sigma, out): fill out from x with the C library's own loop;\n"
     "kind is 'scalar_P', 'scalar_Q' (one vek_cdf_lognormal_P/_Q call per element),\n"
     "'two_pass_P' or 'two_pass_Q' (the ufuncs' two-pass block loop). For tests and benchmarks."},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "_ufuncs", NULL, -1, methods};

static int add_ufunc(PyObject* m, const char* name, PyUFuncGenericFunction* loops, char* types,
                     int nin, const char* doc) {
  PyObject* f =
      PyUFunc_FromFuncAndData(loops, no_data, types, 1, nin, 1, PyUFunc_None, name, doc, 0);
  if (f == NULL) return -1;
  if (PyModule_AddObject(m, name, f) < 0) {
    Py_DECREF(f);
    return -1;
  }
  return 0;
}

PyMODINIT_FUNC PyInit__ufuncs(void) {
  import_array();
  import_umath();
  PyObject* m = PyModule_Create(&module);
  if (m == NULL) return NULL;
  PyObject* version =
      PyUnicode_FromFormat("%d.%d.%d", VEK_VERSION_MAJOR, VEK_VERSION_MINOR, VEK_VERSION_PATCH);
  if (version == NULL || PyModule_AddObject(m, "__version__", version) < 0) {
    Py_XDECREF(version);
    Py_DECREF(m);
    return NULL;
  }
  if (add_ufunc(m, "cdf_lognormal_P", lognormal_P_loops, lognormal_types, 3, lognormal_P_doc) ||
      add_ufunc(m, "cdf_lognormal_Q", lognormal_Q_loops, lognormal_types, 3, lognormal_Q_doc) ||
      add_ufunc(m, "cdf_ugaussian_P", ugaussian_P_loops, ugaussian_types, 1, ugaussian_P_doc) ||
      add_ufunc(m, "cdf_ugaussian_Q", ugaussian_Q_loops, ugaussian_types, 1, ugaussian_Q_doc)) {
    Py_DECREF(m);
    return NULL;
  }
  return m;
}
