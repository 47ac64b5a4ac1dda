/* SPDX-License-Identifier: MIT */
/*
 * The four tails, the four log-tails, the quantiles and the densities as
 * NumPy ufuncs, and array loops over the library's scalar functions for
 * comparison (used by the tests and the benchmark).
 *
 * Every loop works one block of kBlock elements at a time. The lognormal
 * loops take two passes: first u = (log(x) - mu) / sigma for the whole
 * block, into a buffer on the stack, then the normal tail for the whole
 * block. The first pass is a chain of independent logs and divisions that
 * the processor overlaps freely; the second pass's branch mispredictions in
 * the normal kernel then no longer stall the logs behind them. The arithmetic
 * of u is exactly that of vek_cdf_lognormal_P / _Q (one log, the subtraction,
 * the true division, each rounded once: this file is compiled with
 * -ffp-contract=off), so the results equal theirs bit for bit. The normal
 * loops take the second pass only.
 *
 * The second pass calls the tail in one of two orders: in order, or region
 * by region (tails_by_region) where the block mixes the kernel's regions.
 * Either way each element gets the same call, so the order changes the time
 * and never the result.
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
#include <stdint.h>
#include <string.h>

#include "vek/cdf.h"

/* Elements per block: large enough to hide the loop overhead, small enough
 * that the buffer stays in L1 (2 KiB), and at most 256, so that an index
 * within the block fits in a byte. 128 and 256 measure within 1%; 64 is 4%
 * slower on the tail-heavy mix (twice the blocks to sort). */
enum { kBlock = 256 };

#define VEK_LOAD(p) (*(const double*)(p))

typedef double (*Tail)(double);

/* tails_by_region is inlined into each loop, where its tail is a direct call. */
#if defined(__GNUC__)
#define VEK_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VEK_ALWAYS_INLINE inline
#endif

/* Where the normal kernel takes u, by the sign and binary exponent of u (the
 * top 12 bits of the double), for the upper tail Q(u): 0 for |u| < 4, one
 * polynomial per 1/32; 1 for the upper far tail, u >= 4 (and +NaN); 2 for
 * 4 <= -u < 8, the lower far tail, 1 - Q(-u) in double-double; 3 for
 * -u >= 8 (and -NaN), where Q is 1 from -u = 8.3 on. The kernel's own edges
 * are 4 + 1/64 and 8.3, not binade edges: the inputs in between are sorted
 * with a neighbouring region, which costs a mispredicted branch now and
 * then, never a wrong result. P(u) = Q(-u) takes the mirror image: the same
 * table with the sign bit of the index flipped. */
enum { kRegions = 4 };
#define VEK_FAR(top) (((top)&0x7ff) >= 0x401) /* |u| >= 4 */
#define VEK_NEG(top) (((top) >> 11) & 1)
#define VEK_ONE(top) (VEK_NEG(top) && ((top)&0x7ff) >= 0x402) /* u <= -8 */
#define VEK_REGION(top) (VEK_FAR(top) + (VEK_FAR(top) && VEK_NEG(top)) + VEK_ONE(top))
#define VEK_R4(t) VEK_REGION(t), VEK_REGION(t + 1), VEK_REGION(t + 2), VEK_REGION(t + 3)
#define VEK_R16(t) VEK_R4(t), VEK_R4(t + 4), VEK_R4(t + 8), VEK_R4(t + 12)
#define VEK_R64(t) VEK_R16(t), VEK_R16(t + 16), VEK_R16(t + 32), VEK_R16(t + 48)
#define VEK_R256(t) VEK_R64(t), VEK_R64(t + 64), VEK_R64(t + 128), VEK_R64(t + 192)
#define VEK_R1024(t) VEK_R256(t), VEK_R256(t + 256), VEK_R256(t + 512), VEK_R256(t + 768)
static const unsigned char regions_Q[4096] = {VEK_R1024(0), VEK_R1024(1024), VEK_R1024(2048),
                                              VEK_R1024(3072)};
static const unsigned char regions_P[4096] = {VEK_R1024(2048), VEK_R1024(3072), VEK_R1024(0),
                                              VEK_R1024(1024)};

static unsigned region_of(const unsigned char* regions, double u) {
  uint64_t bits;
  memcpy(&bits, &u, sizeof bits);
  return regions[bits >> 52];
}

/* Whether the block mixes regions enough to be taken region by region: no
 * region holds three quarters of a sample of every 16th element. Taking
 * a block by region costs about 2.5 ns per element (sorting its indices);
 * inputs that switch regions at random cost about one mispredicted branch
 * for every other element, some 6 ns per element. Measured on mixes of
 * normal and far-tail inputs, the break-even lies between a tenth and a
 * fifth of the inputs in the far tails; this test groups from about a
 * quarter. The typical mix (1 in 16,000 there) is taken in order, the
 * tail-heavy one (90%) by region. */
static int block_is_mixed(const unsigned char* regions, const double* u, npy_intp m) {
  uint32_t counts = 0; /* four 8-bit counts, at most 16 each */
  npy_intp samples = 0;
  for (npy_intp i = 0; i < m; i += 16, ++samples) counts += 1u << (8 * region_of(regions, u[i]));
  uint32_t most = 0;
  for (int r = 0; r < kRegions; ++r) {
    const uint32_t c = (counts >> (8 * r)) & 0xff;
    most = c > most ? c : most;
  }
  return 4 * (npy_intp)most < 3 * samples;
}

/* Sorts the indices 0 to m - 1 of the block by region of u, without a
 * branch: four 16-bit counts in one word give each index its slot. The
 * indices of region r are order[r][0 ... count_r - 1], in increasing order,
 * and the result holds count_r in bits 16 r to 16 r + 15. Kept out of line,
 * where the counts stay in a register. */
#if defined(__GNUC__)
__attribute__((noinline))
#endif
static uint64_t
sort_by_region(const unsigned char* regions, const double* u, npy_intp m,
               unsigned char order[kRegions][kBlock]) {
  uint64_t counts = 0;
  for (npy_intp i = 0; i < m; ++i) {
    const unsigned r = region_of(regions, u[i]), shift = 16 * r;
    order[r][(counts >> shift) & 0xffff] = (unsigned char)i;
    counts += (uint64_t)1 << shift;
  }
  return counts;
}

/* out[i * sout] = tail(u[i]) for i < m, region by region, so that the
 * kernel's branches see one region at a time. An output may be written
 * before an input further on is read, so u must not share memory with the
 * output: the callers pass a buffer of their own. */
static VEK_ALWAYS_INLINE void tails_by_region(Tail tail, const unsigned char* regions,
                                              const double* u, npy_intp m, char* out,
                                              npy_intp sout) {
  unsigned char order[kRegions][kBlock];
  const uint64_t counts = sort_by_region(regions, u, m, order);
  for (int r = 0; r < kRegions; ++r) {
    const unsigned char* next = order[r];
    for (npy_intp k = 0, n = (npy_intp)((counts >> (16 * r)) & 0xffff); k < n; ++k) {
      const unsigned i = next[k];
      *(double*)(out + (npy_intp)i * sout) = tail(u[i]);
    }
  }
}

/* The lognormal loops. Strides are in bytes and may be zero (a broadcast
 * argument) or negative. Pass one reads every input of the block before pass
 * two writes any output, so an output that is exactly one of the inputs
 * (out=x) is safe; NumPy copies partially overlapping operands itself. The
 * block's own u decides its order in pass two. */
#define VEK_LOGNORMAL_LOOP(name, tail, regions)                                                  \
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
      if (block_is_mixed(regions, u, m)) {                                                       \
        tails_by_region(tail, regions, u, m, out, sout);                                         \
      } else {                                                                                   \
        for (npy_intp i = 0; i < m; ++i) *(double*)(out + i * sout) = tail(u[i]);                \
      }                                                                                          \
      out += m * sout;                                                                           \
    }                                                                                            \
  }

VEK_LOGNORMAL_LOOP(lognormal_P_loop, vek_cdf_ugaussian_P, regions_P)
VEK_LOGNORMAL_LOOP(lognormal_Q_loop, vek_cdf_ugaussian_Q, regions_Q)

/* The normal loops: pass two only, straight from the input. Each block
 * takes its order from the sample of the block before it, which is in the
 * cache by then (the first block is sampled ahead). Sampling a block before
 * its calls, while its input still streams in from memory, measured 5-13%
 * slower than the plain loop on the typical mix (the sample's loads probably
 * wait for memory with no calls to overlap); the sample of the block before
 * costs 2-5% (7-10% in one run of five). In order, each input is read
 * before its output is written, which is all that NumPy asks of a loop whose
 * output trails its input in the same buffer (it passes such overlaps without
 * a copy); the inputs are kept in `seen` as they are read, for the next
 * sample. Region by region, the block is copied into `seen` first and the
 * calls read the copy. */
#define VEK_UGAUSSIAN_LOOP(name, tail, regions)                                                  \
  static void name(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) { \
    (void)data;                                                                                  \
    const char* in = args[0];                                                                    \
    char* out = args[1];                                                                         \
    const npy_intp n = dimensions[0], su = steps[0], sout = steps[1];                            \
    double seen[kBlock];                                                                         \
    int mixed = 0;                                                                               \
    if (n > 0) {                                                                                 \
      const npy_intp m = n < kBlock ? n : kBlock;                                                \
      for (npy_intp i = 0; i < m; ++i) seen[i] = VEK_LOAD(in + i * su);                          \
      mixed = block_is_mixed(regions, seen, m);                                                  \
    }                                                                                            \
    for (npy_intp left = n; left > 0; left -= kBlock) {                                          \
      const npy_intp m = left < kBlock ? left : kBlock;                                          \
      if (mixed) {                                                                               \
        for (npy_intp i = 0; i < m; ++i) seen[i] = VEK_LOAD(in + i * su);                        \
        tails_by_region(tail, regions, seen, m, out, sout);                                      \
      } else {                                                                                   \
        for (npy_intp i = 0; i < m; ++i) {                                                       \
          const double v = VEK_LOAD(in + i * su);                                                \
          seen[i] = v;                                                                           \
          *(double*)(out + i * sout) = tail(v);                                                  \
        }                                                                                        \
      }                                                                                          \
      mixed = block_is_mixed(regions, seen, m);                                                  \
      in += m * su;                                                                              \
      out += m * sout;                                                                           \
    }                                                                                            \
  }

VEK_UGAUSSIAN_LOOP(ugaussian_P_loop, vek_cdf_ugaussian_P, regions_P)
VEK_UGAUSSIAN_LOOP(ugaussian_Q_loop, vek_cdf_ugaussian_Q, regions_Q)

/* Where the log-tail kernel takes u, for logQ(u), by the top 12 bits as
 * above: 0 for |u| < 4 (one polynomial per 1/32, as for the tails); 1 for
 * 4 <= u < 32 (-u^2/2 + log R(u)); 2 for u >= 32 (and +NaN), where the
 * asymptotic form takes over from 40 on; 3 for u <= -4 (and -NaN), where the
 * result is -Q(-u) (1 + Q(-u)/2 + ...). logP(u) = logQ(-u) takes the mirror
 * image. The log-tail loops are the tails' loops over these tables. */
#define VEK_LOG_REGION(top) (VEK_FAR(top) ? (VEK_NEG(top) ? 3 : ((top)&0x7ff) >= 0x404 ? 2 : 1) : 0)
#define VEK_L4(t) \
  VEK_LOG_REGION(t), VEK_LOG_REGION(t + 1), VEK_LOG_REGION(t + 2), VEK_LOG_REGION(t + 3)
#define VEK_L16(t) VEK_L4(t), VEK_L4(t + 4), VEK_L4(t + 8), VEK_L4(t + 12)
#define VEK_L64(t) VEK_L16(t), VEK_L16(t + 16), VEK_L16(t + 32), VEK_L16(t + 48)
#define VEK_L256(t) VEK_L64(t), VEK_L64(t + 64), VEK_L64(t + 128), VEK_L64(t + 192)
#define VEK_L1024(t) VEK_L256(t), VEK_L256(t + 256), VEK_L256(t + 512), VEK_L256(t + 768)
static const unsigned char regions_logQ[4096] = {VEK_L1024(0), VEK_L1024(1024), VEK_L1024(2048),
                                                 VEK_L1024(3072)};
static const unsigned char regions_logP[4096] = {VEK_L1024(2048), VEK_L1024(3072), VEK_L1024(0),
                                                 VEK_L1024(1024)};

VEK_LOGNORMAL_LOOP(lognormal_logP_loop, vek_cdf_ugaussian_logP, regions_logP)
VEK_LOGNORMAL_LOOP(lognormal_logQ_loop, vek_cdf_ugaussian_logQ, regions_logQ)
VEK_UGAUSSIAN_LOOP(ugaussian_logP_loop, vek_cdf_ugaussian_logP, regions_logP)
VEK_UGAUSSIAN_LOOP(ugaussian_logQ_loop, vek_cdf_ugaussian_logQ, regions_logQ)

static PyUFuncGenericFunction lognormal_logP_loops[] = {lognormal_logP_loop};
static PyUFuncGenericFunction lognormal_logQ_loops[] = {lognormal_logQ_loop};
static PyUFuncGenericFunction ugaussian_logP_loops[] = {ugaussian_logP_loop};
static PyUFuncGenericFunction ugaussian_logQ_loops[] = {ugaussian_logQ_loop};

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

static const char ugaussian_logP_doc[] =
    "Logarithm of the lower tail of the standard normal distribution,\n"
    "log Phi(u) = log Pr(Z <= u).\n\n"
    "Wraps the C function vek_cdf_ugaussian_logP(u), element by element, bit for\n"
    "bit: correctly rounded (to nearest) for every double, finite down to u of\n"
    "about -1.9e154 (-inf below, with overflow), -log 2 at u = +-0, 0 at +inf,\n"
    "NaN for NaN; equal to cdf_ugaussian_logQ(-u).\n\n"
    "SciPy equivalent: scipy.special.log_ndtr(u) (or scipy.stats.norm.logcdf(u)).\n"
    "Difference: none by design; the two may differ in the last bits.";

static const char ugaussian_logQ_doc[] =
    "Logarithm of the upper tail of the standard normal distribution,\n"
    "log Q(u) = log Pr(Z > u).\n\n"
    "Wraps the C function vek_cdf_ugaussian_logQ(u), element by element, bit for\n"
    "bit: correctly rounded for every double, about -u^2/2 - log u - log(2 pi)/2\n"
    "for large u and finite up to u of about 1.9e154; 0 at -inf, -inf at +inf.\n\n"
    "SciPy equivalent: scipy.special.log_ndtr(-u) (or scipy.stats.norm.logsf(u)).\n"
    "Difference: none by design; the two may differ in the last bits.";

/* The quantiles and densities: one call of the C function per element, in
 * order, so each result is that function's, bit for bit. */
#define VEK_UNARY_LOOP(name, f)                                                                  \
  static void name(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) { \
    (void)data;                                                                                  \
    const char* in = args[0];                                                                    \
    char* out = args[1];                                                                         \
    for (npy_intp i = 0; i < dimensions[0]; ++i, in += steps[0], out += steps[1])                \
      *(double*)out = f(VEK_LOAD(in));                                                           \
  }
#define VEK_TERNARY_LOOP(name, f)                                                                \
  static void name(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) { \
    (void)data;                                                                                  \
    const char *a = args[0], *b = args[1], *c = args[2];                                         \
    char* out = args[3];                                                                         \
    for (npy_intp i = 0; i < dimensions[0]; ++i) {                                               \
      *(double*)out = f(VEK_LOAD(a), VEK_LOAD(b), VEK_LOAD(c));                                  \
      a += steps[0];                                                                             \
      b += steps[1];                                                                             \
      c += steps[2];                                                                             \
      out += steps[3];                                                                           \
    }                                                                                            \
  }

VEK_UNARY_LOOP(ugaussian_Pinv_loop, vek_cdf_ugaussian_Pinv)
VEK_UNARY_LOOP(ugaussian_Qinv_loop, vek_cdf_ugaussian_Qinv)
VEK_UNARY_LOOP(ugaussian_pdf_loop, vek_pdf_ugaussian)
VEK_TERNARY_LOOP(lognormal_Pinv_loop, vek_cdf_lognormal_Pinv)
VEK_TERNARY_LOOP(lognormal_Qinv_loop, vek_cdf_lognormal_Qinv)
VEK_TERNARY_LOOP(lognormal_pdf_loop, vek_pdf_lognormal)

static PyUFuncGenericFunction ugaussian_Pinv_loops[] = {ugaussian_Pinv_loop};
static PyUFuncGenericFunction ugaussian_Qinv_loops[] = {ugaussian_Qinv_loop};
static PyUFuncGenericFunction ugaussian_pdf_loops[] = {ugaussian_pdf_loop};
static PyUFuncGenericFunction lognormal_Pinv_loops[] = {lognormal_Pinv_loop};
static PyUFuncGenericFunction lognormal_Qinv_loops[] = {lognormal_Qinv_loop};
static PyUFuncGenericFunction lognormal_pdf_loops[] = {lognormal_pdf_loop};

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

static const char ugaussian_Pinv_doc[] =
    "Quantile of the standard normal distribution, the z with Phi(z) = p.\n\n"
    "Wraps the C function vek_cdf_ugaussian_Pinv(p), element by element, bit for\n"
    "bit: correctly rounded (to nearest) for every double p in (0, 1), subnormal p\n"
    "included (Pinv(2^-1074) = -38.47); -inf at 0, +inf at 1, +0 at 1/2; NaN\n"
    "for p outside [0, 1] (raising invalid) and for NaN.\n"
    "Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.special.ndtri(p) (or scipy.stats.norm.ppf(p)).\n"
    "Difference: none by design; the two may differ in the last bits.";

static const char ugaussian_Qinv_doc[] =
    "Quantile of the standard normal upper tail, the z with Q(z) = 1 - Phi(z) = p.\n\n"
    "Wraps the C function vek_cdf_ugaussian_Qinv(p), element by element, bit for\n"
    "bit: -cdf_ugaussian_Pinv(p) exactly (so -0 at p = 1/2), correctly rounded;\n"
    "+inf at 0, -inf at 1, NaN outside [0, 1] and for NaN.\n"
    "Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.norm.isf(p) (-scipy.special.ndtri(p)).\n"
    "Difference: none by design; SciPy's norm.isf(0.5) is +0 where this is -0.";

static const char ugaussian_pdf_doc[] =
    "Density of the standard normal distribution, phi(u) = exp(-u^2/2) / sqrt(2 pi).\n\n"
    "Wraps the C function vek_pdf_ugaussian(u), element by element, bit for bit:\n"
    "correctly rounded (to nearest) for every double u, subnormal results included\n"
    "(|u| up to 38.58), 0 beyond; phi(-u) == phi(u); NaN for NaN.\n"
    "Inputs are cast to float64; the result is float64.\n\n"
    "SciPy equivalent: scipy.stats.norm.pdf(u).\n"
    "Difference: none by design; the two may differ in the last bits, and SciPy\n"
    "loses accuracy for large |u|, where the rounding of u*u reaches its result.";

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

/* The two-pass block loop with pass two always in order, for the benchmark
 * to weigh the region-by-region order against. */
static void two_pass_in_order(Tail tail, const double* x, double mu, double sigma, double* out,
                              npy_intp n) {
  double u[kBlock];
  for (npy_intp start = 0; start < n; start += kBlock) {
    const npy_intp m = n - start < kBlock ? n - start : kBlock;
    for (npy_intp i = 0; i < m; ++i) u[i] = (log(x[start + i]) - mu) / sigma;
    for (npy_intp i = 0; i < m; ++i) out[start + i] = tail(u[i]);
  }
}

/* Array loops over the C library for comparison: c_loop(kind, x, mu, sigma,
 * out) fills the float64 buffer out from the float64 buffer x. The kinds:
 * "scalar_P" / "scalar_Q", one vek_cdf_lognormal_P / _Q call per element;
 * "two_pass_P" / "two_pass_Q", the ufuncs' block loop, called directly;
 * "in_order_P" / "in_order_Q", the same with pass two always in order. */
static PyObject* c_loop(PyObject* self, PyObject* args) {
  (void)self;
  enum { kKinds = 6 };
  static const char* const kinds[kKinds] = {"scalar_P",   "scalar_Q",   "two_pass_P",
                                            "two_pass_Q", "in_order_P", "in_order_Q"};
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
    PyErr_SetString(PyExc_ValueError,
                    k == kKinds ? "kind must be scalar_P, scalar_Q, two_pass_P, two_pass_Q, "
                                  "in_order_P or in_order_Q"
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
    case 3:
      lognormal_Q_loop(loop_args, dims, steps, NULL);
      break;
    case 4:
      two_pass_in_order(vek_cdf_ugaussian_P, xs, mu, sigma, os, n);
      break;
    default:
      two_pass_in_order(vek_cdf_ugaussian_Q, xs, mu, sigma, os, n);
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
     "'two_pass_P', 'two_pass_Q' (the ufuncs' two-pass block loop), 'in_order_P' or\n"
     "'in_order_Q' (the same, pass two always in order). For tests and benchmarks."},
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
    Py_DECREF(m);
    return NULL;
  }
  return m;
}
