/* SPDX-License-Identifier: MIT */
/*
 * The C library's own loops over float64 buffers, for the tests (the scalar
 * calls are the reference the ufuncs must reproduce) and the benchmark (the
 * C calls that the ufuncs' overhead is measured against). Private: not part
 * of the package's interface.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <string.h>

#include "vek/cdf.h"

enum Kind {
  kScalarP,
  kScalarQ,
  kArrayP,
  kArrayQ,
  kNormalScalarP,
  kNormalScalarQ,
  kNormalArrayP,
  kNormalArrayQ,
  kKinds
};
static const char* const kinds[kKinds] = {"scalar_P",       "scalar_Q",        "array_P",
                                          "array_Q",        "normal_scalar_P", "normal_scalar_Q",
                                          "normal_array_P", "normal_array_Q"};

/* c_loop(kind, x, mu, sigma, out): out[i] from x[i] by the C library.
 * "scalar_P" / "scalar_Q": one vek_cdf_lognormal_P / _Q call per element;
 * "array_P" / "array_Q": one vek_cdf_lognormal_P_array / _Q_array call;
 * "normal_scalar_P" ... "normal_array_Q": the same for the normal tails of
 * x (mu and sigma unused). x and out may be the same buffer. */
static PyObject* c_loop(PyObject* self, PyObject* args) {
  (void)self;
  const char* kind;
  Py_buffer x, out;
  double mu, sigma;
  if (!PyArg_ParseTuple(args, "sy*ddw*", &kind, &x, &mu, &sigma, &out)) return NULL;
  int k = 0;
  while (k < kKinds && strcmp(kind, kinds[k]) != 0) ++k;
  const int sizes_ok = x.len % (Py_ssize_t)sizeof(double) == 0 && out.len == x.len;
  if (k == kKinds || !sizes_ok) {
    PyBuffer_Release(&x);
    PyBuffer_Release(&out);
    PyErr_SetString(PyExc_ValueError, k == kKinds
                                          ? "unknown kind"
                                          : "x and out must be float64 buffers of the same length");
    return NULL;
  }
  const size_t n = (size_t)(x.len / (Py_ssize_t)sizeof(double));
  const double* xs = x.buf;
  double* os = out.buf;
  PyThreadState* saved = PyEval_SaveThread();
  switch (k) {
    case kScalarP:
      for (size_t i = 0; i < n; ++i) os[i] = vek_cdf_lognormal_P(xs[i], mu, sigma);
      break;
    case kScalarQ:
      for (size_t i = 0; i < n; ++i) os[i] = vek_cdf_lognormal_Q(xs[i], mu, sigma);
      break;
    case kArrayP:
      vek_cdf_lognormal_P_array(n, xs, mu, sigma, os);
      break;
    case kArrayQ:
      vek_cdf_lognormal_Q_array(n, xs, mu, sigma, os);
      break;
    case kNormalScalarP:
      for (size_t i = 0; i < n; ++i) os[i] = vek_cdf_ugaussian_P(xs[i]);
      break;
    case kNormalScalarQ:
      for (size_t i = 0; i < n; ++i) os[i] = vek_cdf_ugaussian_Q(xs[i]);
      break;
    case kNormalArrayP:
      vek_cdf_ugaussian_P_array(n, xs, os);
      break;
    default:
      vek_cdf_ugaussian_Q_array(n, xs, os);
      break;
  }
  PyEval_RestoreThread(saved);
  PyBuffer_Release(&x);
  PyBuffer_Release(&out);
  Py_RETURN_NONE;
}

static PyMethodDef methods[] = {
    {"c_loop", c_loop, METH_VARARGS,
     "c_loop(kind, x, mu, sigma, out): fill out from x with the C library;\n"
     "kind is 'scalar_P', 'scalar_Q' (one vek_cdf_lognormal_P/_Q call per element),\n"
     "'array_P', 'array_Q' (one vek_cdf_lognormal_P/_Q_array call), or the same\n"
     "with the prefix 'normal_' for the normal tails of x. For tests and benchmarks."},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "_clib", NULL, -1, methods};

PyMODINIT_FUNC PyInit__clib(void) { return PyModule_Create(&module); }
