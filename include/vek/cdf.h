/* SPDX-License-Identifier: MIT */
/*
 * vek: cumulative distribution functions of the lognormal distribution and
 * the standard normal tails they are built on, their quantiles and their
 * densities.
 *
 * All functions take their arguments by value and return one result by
 * value; they keep no state and may be called from any number of threads at
 * once. Special values follow IEEE 754 arithmetic; see README.md for the
 * table. No error is returned and no floating-point flag is cleared.
 *
 * errno: the normal tails never touch it. The lognormal tails call log, so
 * where the C library's log reports errors through errno (math_errhandling
 * includes MATH_ERRNO, as with glibc), x < 0 (-inf included) sets EDOM and
 * x = +0 or -0 sets ERANGE; nothing else writes errno, and it is never
 * cleared.
 */
#ifndef VEK_CDF_H
#define VEK_CDF_H

/* The library version; the build reads it from here. */
#define VEK_VERSION_MAJOR 1
#define VEK_VERSION_MINOR 2
#define VEK_VERSION_PATCH 0

#if defined(_WIN32) && defined(VEK_SHARED_BUILD)
#define VEK_API __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define VEK_API __attribute__((visibility("default")))
#else
#define VEK_API
#endif

#include <stddef.h> /* size_t, ptrdiff_t */

/* After each declaration: noexcept for C++ callers (no function throws, so
 * noexcept(vek_cdf_ugaussian_P(u)) holds and standard algorithms may rely on
 * it), throw() before C++11, nothing in C. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1900))
#define VEK_NOEXCEPT noexcept
#elif defined(__cplusplus)
#define VEK_NOEXCEPT throw()
#else
#define VEK_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Lower tail of the standard normal distribution, Phi(u) = Pr(Z <= u).
 * Correctly rounded in the current rounding mode (to nearest, upward,
 * downward, toward zero) for every double u, the same bits on every machine,
 * including results in the subnormal range (u down to about -38.49) and next
 * to 1; exactly 0.5 at u = +-0, 0 at -inf, 1 at +inf. A
 * NaN u comes back as u + u gives it (a quiet NaN keeps its sign and payload
 * and raises no flag).
 */
VEK_API double vek_cdf_ugaussian_P(double u) VEK_NOEXCEPT;

/*
 * Upper tail of the standard normal distribution, Q(u) = Pr(Z > u), computed
 * directly (never as 1 - P), so it keeps full relative accuracy for large u;
 * correctly rounded like vek_cdf_ugaussian_P. Q(u) == P(-u) bit for bit for
 * every u but NaN; 1 at -inf, 0 at +inf, and a NaN as vek_cdf_ugaussian_P.
 */
VEK_API double vek_cdf_ugaussian_Q(double u) VEK_NOEXCEPT;

/*
 * Lower tail of the lognormal distribution, Pr(X <= x), where ln X is normal
 * with mean mu and standard deviation sigma: returns vek_cdf_ugaussian_P(u)
 * with u = (log(x) - mu) / sigma. Arguments: point x, log-location mu,
 * log-scale sigma. No argument is tested: x = 0 gives 0, x = +inf gives 1,
 * a negative x gives NaN, a NaN argument gives the NaN that the arithmetic
 * passes on (quietly: no flag), sigma = 0 gives a step at exp(mu)
 * (NaN at x = exp(mu) exactly), and a negative sigma flips the sign of u.
 */
VEK_API double vek_cdf_lognormal_P(double x, double mu, double sigma) VEK_NOEXCEPT;

/*
 * Upper tail of the lognormal distribution, Pr(X > x): returns
 * vek_cdf_ugaussian_Q(u) with the same u, so it stays accurate far into the
 * upper tail where the lower tail rounds to 1. Both lognormal tails are
 * correctly rounded at the double u they form; the rounding of u itself
 * costs about u^2 ulp of the result, which no normal tail can remove.
 * x = 0 gives 1, x = +inf gives 0; other special inputs as for
 * vek_cdf_lognormal_P, mirrored.
 */
VEK_API double vek_cdf_lognormal_Q(double x, double mu, double sigma) VEK_NOEXCEPT;

/*
 * Logarithm of the lower tail of the standard normal distribution,
 * log Phi(u) = log Pr(Z <= u), computed without forming Phi(u), so it stays
 * finite and accurate where Phi(u) underflows (finite down to u of about
 * -1.9e154). Correctly rounded in the current rounding mode for every
 * double u (in the directed modes through the accurate phase), the same bits
 * on every machine. logP(u) == logQ(-u) bit for bit; -log 2 at
 * u = +-0, 0 at +inf (and -0 where the exact value rounds to zero), -inf at
 * -inf and, with overflow raised, where the result is below -DBL_MAX; NaN
 * for NaN. Since 1.1.
 */
VEK_API double vek_cdf_ugaussian_logP(double u) VEK_NOEXCEPT;

/*
 * Logarithm of the upper tail of the standard normal distribution,
 * log Q(u) = log Pr(Z > u), correctly rounded like vek_cdf_ugaussian_logP:
 * about -u^2/2 - log u - log(2 pi)/2 for large u, finite up to u of about
 * 1.9e154. 0 at -inf, -inf at +inf. Since 1.1.
 */
VEK_API double vek_cdf_ugaussian_logQ(double u) VEK_NOEXCEPT;

/*
 * Logarithm of the lower tail of the lognormal distribution,
 * log Pr(X <= x): returns vek_cdf_ugaussian_logP(u) with
 * u = (log(x) - mu) / sigma formed exactly as vek_cdf_lognormal_P forms it,
 * so it is correctly rounded at that u. x = 0 gives -inf, x = +inf gives 0;
 * other special inputs as for vek_cdf_lognormal_P. Since 1.1.
 */
VEK_API double vek_cdf_lognormal_logP(double x, double mu, double sigma) VEK_NOEXCEPT;

/*
 * Logarithm of the upper tail of the lognormal distribution,
 * log Pr(X > x): returns vek_cdf_ugaussian_logQ(u) with the same u as
 * vek_cdf_lognormal_Q; finite far beyond the x where that tail underflows
 * (for right-censored likelihoods). x = 0 gives 0, x = +inf gives -inf.
 * Since 1.1.
 */
VEK_API double vek_cdf_lognormal_logQ(double x, double mu, double sigma) VEK_NOEXCEPT;

/*
 * Quantile of the standard normal distribution, the z with Phi(z) = p.
 * Correctly rounded in the current rounding mode for every double p in
 * (0, 1), the same bits on every machine, subnormal p included
 * (Pinv(2^-1074) is about -38.47); nondecreasing in p. Pinv(0) = -inf and
 * Pinv(1) = +inf exactly, raising no flag; Pinv(1/2) = +0; p < 0 or p > 1
 * gives NaN and raises invalid; a NaN p comes back as p + p gives it (quiet,
 * no flag). (Since 1.1.)
 */
VEK_API double vek_cdf_ugaussian_Pinv(double p) VEK_NOEXCEPT;

/*
 * Quantile of the upper tail, the z with Q(z) = 1 - Phi(z) = p, correctly
 * rounded in the same way; to nearest and toward zero it is
 * -vek_cdf_ugaussian_Pinv(p), bit for bit for every p but NaN (so
 * Qinv(1/2) = -0), while upward and downward each of the two is rounded as
 * the mode asks; a NaN as for vek_cdf_ugaussian_Pinv. (Since 1.1.)
 */
VEK_API double vek_cdf_ugaussian_Qinv(double p) VEK_NOEXCEPT;

/*
 * Quantile of the lognormal distribution, the x with Pr(X <= x) = p:
 * returns exp(mu + sigma * vek_cdf_ugaussian_Pinv(p)), with mu + sigma * z
 * rounded once (a fused multiply-add). No argument is tested: p = 0 gives 0
 * and p = 1 gives +inf for sigma > 0, sigma = 0 gives exp(mu) for 0 < p < 1,
 * a negative sigma flips the tail, and NaN or p outside [0, 1] gives NaN.
 * The rounding of mu + sigma * z costs up to |ln x| 2^-53 relative in x
 * (plus sigma |z| 2^-53 from z's own rounding, and exp's error). (Since 1.1.)
 */
VEK_API double vek_cdf_lognormal_Pinv(double p, double mu, double sigma) VEK_NOEXCEPT;

/*
 * Quantile of the lognormal upper tail, the x with Pr(X > x) = p: returns
 * exp(mu + sigma * vek_cdf_ugaussian_Qinv(p)), as vek_cdf_lognormal_Pinv,
 * mirrored (p = 0 gives +inf, p = 1 gives 0 for sigma > 0). (Since 1.1.)
 */
VEK_API double vek_cdf_lognormal_Qinv(double p, double mu, double sigma) VEK_NOEXCEPT;

/*
 * Density of the standard normal distribution, phi(u) = exp(-u^2/2) /
 * sqrt(2 pi). Correctly rounded in the current rounding mode for every
 * double u, the same bits on every machine, subnormal results (|u| from
 * about 37.75 to 38.58) included; 0 beyond (2^-1074 upward), raising
 * underflow (phi(+-inf) = 0 raises nothing); phi(-u) == phi(u) bit for bit;
 * NaN gives NaN. (Since 1.1.)
 */
VEK_API double vek_pdf_ugaussian(double u) VEK_NOEXCEPT;

/*
 * Density of the lognormal distribution at x: phi(u) / (x * sigma) with
 * u = (log(x) - mu) / sigma, the u that the tails form. Edges, chosen as a
 * density should have them: 0 for x <= 0 (-0 and -inf included); NaN
 * (quiet) for sigma <= 0, for sigma = +-inf, and for any NaN. Error: phi is
 * correctly rounded at the double u; the error of u itself (about
 * (|ln x| / sigma + |u|) 2^-53, absolute) moves phi by |u| times that,
 * relative (about u^2 ulp where mu is small against ln x), and the product
 * x * sigma and the division add one rounding each. (Since 1.1.)
 */
VEK_API double vek_pdf_lognormal(double x, double mu, double sigma) VEK_NOEXCEPT;

/*
 * The four tails over arrays (since 1.1.0). Each result is bit for bit what
 * the scalar function of the same name returns for the same inputs, NaN
 * payloads included, in every rounding mode and on every CPU; they are only
 * faster (the loop works in blocks, region by region, with the vector
 * kernel where the CPU has one). n = 0 is allowed, and then no pointer is
 * read. They allocate nothing, keep no state and may be called from any
 * number of threads at once. out may be the input array itself (x or u);
 * any other overlap of out with an input is undefined. The floating-point
 * flags raised are those the scalar calls would raise, and errno is set as
 * the scalar lognormal tails set it (by log).
 *
 * Two forms per tail. The _array form takes contiguous arrays and, for the
 * lognormal tails, one mu and one sigma for all elements: the common case
 * in C and C++. The _strided form takes every array with a stride in bytes
 * (any value, zero and negative included: element i of x is at
 * (const char *)x + i * x_stride), with mu and sigma as arrays of their own
 * (stride 0 for one value): the layout of a NumPy inner loop. Element i of
 * out is then at (char *)out + i * out_stride; out may be an input with the
 * same stride, or trail it (start k >= 0 elements before it, same stride).
 */

/* out[i] = vek_cdf_ugaussian_P(u[i]) for i < n. */
VEK_API void vek_cdf_ugaussian_P_array(size_t n, const double* u, double* out) VEK_NOEXCEPT;

/* out[i] = vek_cdf_ugaussian_Q(u[i]) for i < n. */
VEK_API void vek_cdf_ugaussian_Q_array(size_t n, const double* u, double* out) VEK_NOEXCEPT;

/* out[i] = vek_cdf_lognormal_P(x[i], mu, sigma) for i < n. */
VEK_API void vek_cdf_lognormal_P_array(size_t n, const double* x, double mu, double sigma,
                                       double* out) VEK_NOEXCEPT;

/* out[i] = vek_cdf_lognormal_Q(x[i], mu, sigma) for i < n. */
VEK_API void vek_cdf_lognormal_Q_array(size_t n, const double* x, double mu, double sigma,
                                       double* out) VEK_NOEXCEPT;

/* vek_cdf_ugaussian_P over n elements with byte strides. */
VEK_API void vek_cdf_ugaussian_P_strided(size_t n, const double* u, ptrdiff_t u_stride, double* out,
                                         ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_cdf_ugaussian_Q over n elements with byte strides. */
VEK_API void vek_cdf_ugaussian_Q_strided(size_t n, const double* u, ptrdiff_t u_stride, double* out,
                                         ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_cdf_lognormal_P(x[i], mu[i], sigma[i]) over n elements with byte strides. */
VEK_API void vek_cdf_lognormal_P_strided(size_t n, const double* x, ptrdiff_t x_stride,
                                         const double* mu, ptrdiff_t mu_stride, const double* sigma,
                                         ptrdiff_t sigma_stride, double* out,
                                         ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_cdf_lognormal_Q(x[i], mu[i], sigma[i]) over n elements with byte strides. */
VEK_API void vek_cdf_lognormal_Q_strided(size_t n, const double* x, ptrdiff_t x_stride,
                                         const double* mu, ptrdiff_t mu_stride, const double* sigma,
                                         ptrdiff_t sigma_stride, double* out,
                                         ptrdiff_t out_stride) VEK_NOEXCEPT;

/*
 * The log-tails, quantiles and densities over arrays (since 1.2.0), with the
 * contract of the tails' array forms above: element i is bit for bit the
 * scalar function's result, NaN payloads included, in every rounding mode;
 * the flags raised and errno (log's, in the lognormal log-tails; exp's
 * ERANGE, in the lognormal quantiles) are those of the scalar calls; n = 0
 * reads no pointer; out may be the first input (u, p or x) itself, or trail
 * it with the same stride. The lognormal density calls log only where the
 * scalar density does (x > 0, sigma > 0 finite, no NaN).
 */

/* out[i] = vek_cdf_ugaussian_logP(u[i]) for i < n. */
VEK_API void vek_cdf_ugaussian_logP_array(size_t n, const double* u, double* out) VEK_NOEXCEPT;

/* out[i] = vek_cdf_ugaussian_logQ(u[i]) for i < n. */
VEK_API void vek_cdf_ugaussian_logQ_array(size_t n, const double* u, double* out) VEK_NOEXCEPT;

/* out[i] = vek_cdf_ugaussian_Pinv(p[i]) for i < n. */
VEK_API void vek_cdf_ugaussian_Pinv_array(size_t n, const double* p, double* out) VEK_NOEXCEPT;

/* out[i] = vek_cdf_ugaussian_Qinv(p[i]) for i < n. */
VEK_API void vek_cdf_ugaussian_Qinv_array(size_t n, const double* p, double* out) VEK_NOEXCEPT;

/* out[i] = vek_pdf_ugaussian(u[i]) for i < n. */
VEK_API void vek_pdf_ugaussian_array(size_t n, const double* u, double* out) VEK_NOEXCEPT;

/* out[i] = vek_cdf_lognormal_logP(x[i], mu, sigma) for i < n. */
VEK_API void vek_cdf_lognormal_logP_array(size_t n, const double* x, double mu, double sigma,
                                          double* out) VEK_NOEXCEPT;

/* out[i] = vek_cdf_lognormal_logQ(x[i], mu, sigma) for i < n. */
VEK_API void vek_cdf_lognormal_logQ_array(size_t n, const double* x, double mu, double sigma,
                                          double* out) VEK_NOEXCEPT;

/* out[i] = vek_cdf_lognormal_Pinv(p[i], mu, sigma) for i < n. */
VEK_API void vek_cdf_lognormal_Pinv_array(size_t n, const double* p, double mu, double sigma,
                                          double* out) VEK_NOEXCEPT;

/* out[i] = vek_cdf_lognormal_Qinv(p[i], mu, sigma) for i < n. */
VEK_API void vek_cdf_lognormal_Qinv_array(size_t n, const double* p, double mu, double sigma,
                                          double* out) VEK_NOEXCEPT;

/* out[i] = vek_pdf_lognormal(x[i], mu, sigma) for i < n. */
VEK_API void vek_pdf_lognormal_array(size_t n, const double* x, double mu, double sigma,
                                     double* out) VEK_NOEXCEPT;

/* vek_cdf_ugaussian_logP over n elements with byte strides. */
VEK_API void vek_cdf_ugaussian_logP_strided(size_t n, const double* u, ptrdiff_t u_stride,
                                            double* out, ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_cdf_ugaussian_logQ over n elements with byte strides. */
VEK_API void vek_cdf_ugaussian_logQ_strided(size_t n, const double* u, ptrdiff_t u_stride,
                                            double* out, ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_cdf_ugaussian_Pinv over n elements with byte strides. */
VEK_API void vek_cdf_ugaussian_Pinv_strided(size_t n, const double* p, ptrdiff_t p_stride,
                                            double* out, ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_cdf_ugaussian_Qinv over n elements with byte strides. */
VEK_API void vek_cdf_ugaussian_Qinv_strided(size_t n, const double* p, ptrdiff_t p_stride,
                                            double* out, ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_pdf_ugaussian over n elements with byte strides. */
VEK_API void vek_pdf_ugaussian_strided(size_t n, const double* u, ptrdiff_t u_stride, double* out,
                                       ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_cdf_lognormal_logP(x[i], mu[i], sigma[i]) over n elements with byte strides. */
VEK_API void vek_cdf_lognormal_logP_strided(size_t n, const double* x, ptrdiff_t x_stride,
                                            const double* mu, ptrdiff_t mu_stride,
                                            const double* sigma, ptrdiff_t sigma_stride,
                                            double* out, ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_cdf_lognormal_logQ(x[i], mu[i], sigma[i]) over n elements with byte strides. */
VEK_API void vek_cdf_lognormal_logQ_strided(size_t n, const double* x, ptrdiff_t x_stride,
                                            const double* mu, ptrdiff_t mu_stride,
                                            const double* sigma, ptrdiff_t sigma_stride,
                                            double* out, ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_cdf_lognormal_Pinv(p[i], mu[i], sigma[i]) over n elements with byte strides. */
VEK_API void vek_cdf_lognormal_Pinv_strided(size_t n, const double* p, ptrdiff_t p_stride,
                                            const double* mu, ptrdiff_t mu_stride,
                                            const double* sigma, ptrdiff_t sigma_stride,
                                            double* out, ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_cdf_lognormal_Qinv(p[i], mu[i], sigma[i]) over n elements with byte strides. */
VEK_API void vek_cdf_lognormal_Qinv_strided(size_t n, const double* p, ptrdiff_t p_stride,
                                            const double* mu, ptrdiff_t mu_stride,
                                            const double* sigma, ptrdiff_t sigma_stride,
                                            double* out, ptrdiff_t out_stride) VEK_NOEXCEPT;

/* vek_pdf_lognormal(x[i], mu[i], sigma[i]) over n elements with byte strides. */
VEK_API void vek_pdf_lognormal_strided(size_t n, const double* x, ptrdiff_t x_stride,
                                       const double* mu, ptrdiff_t mu_stride, const double* sigma,
                                       ptrdiff_t sigma_stride, double* out,
                                       ptrdiff_t out_stride) VEK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VEK_CDF_H */
