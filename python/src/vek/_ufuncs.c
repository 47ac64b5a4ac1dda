/* SPDX-License-Identifier: MIT */
/*
 * The four tails as NumPy ufuncs. Each inner loop hands its arrays and
 * strides to the library's strided form (vek_cdf_<name>_strided), which
 * gives every element the scalar function's bits; the blocks, the region
 * order and the kernel choice are the library's. NumPy releases the GIL
 * around these loops, since they touch no Python object.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include "vek/cdf.h"

/* Each loop is one call of the library's strided form, which takes NumPy's
 * byte strides as they are (zero for a broadcast argument, negative for a
 * reversed view) and reads every input of a block before it writes any
 * output of it, so an output that is an input, or trails it with the same
 * stride, is safe; NumPy copies other overlapping operands itself. */
#define VEK_LOGNORMAL_LOOP(name, strided)                                                        \
  static void name(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) { \
    (void)data;                                                                                  \
    strided((size_t)dimensions[0], (const double*)args[0], steps[0], (const double*)args[1],     \
            steps[1], (const double*)args[2], steps[2], (double*)args[3], steps[3]);             \
  }
#define VEK_UGAUSSIAN_LOOP(name, strided)                                                         \
  static void name(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {  \
    (void)data;                                                                                   \
    strided((size_t)dimensions[0], (const double*)args[0], steps[0], (double*)args[1], steps[1]); \
  }

VEK_LOGNORMAL_LOOP(lognormal_P_loop, vek_cdf_lognormal_P_strided)
VEK_LOGNORMAL_LOOP(lognormal_Q_loop, vek_cdf_lognormal_Q_strided)
VEK_UGAUSSIAN_LOOP(ugaussian_P_loop, vek_cdf_ugaussian_P_strided)
VEK_UGAUSSIAN_LOOP(ugaussian_Q_loop, vek_cdf_ugaussian_Q_strided)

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

static PyMethodDef methods[] = {{NULL, NULL, 0, NULL}};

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
