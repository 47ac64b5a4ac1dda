// SPDX-License-Identifier: MIT
// The functions with array forms, in two tables (functions of u or p alone,
// and lognormal functions of x, mu, sigma), so that each array test runs
// over every one of them: the public scalar, array and strided forms, the
// kernel's scalar and block members, and the committed tables of correctly
// rounded values.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "array_driver.hpp"
#include "vek/cdf.h"

namespace vek_test {

typedef void (*BlockFn)(const double*, size_t, char*, ptrdiff_t);

// A column of a committed table: the argument in the first column, the
// correctly rounded result in column `column`, negated where `negate` (Qinv
// from a table of Pinv).
struct Reference {
  const char* path;
  int column;
  bool negate;
};

// A point of the mixes (array_inputs.hpp: values of u) as the function's
// argument: u itself, or for the quantiles a probability, P(u) (u up to
// 39 in magnitude; beyond, and NaN, as it is: p outside [0, 1]).
inline double as_u(double u) { return u; }
inline double as_p(double u) {
  return std::isnan(u) || std::fabs(u) > 39 ? u : vek_cdf_ugaussian_P(u);
}

struct NormalFunction {
  const char* name;
  double (*scalar)(double);
  void (*array)(size_t, const double*, double*);
  void (*strided)(size_t, const double*, ptrdiff_t, double*, ptrdiff_t);
  double (*vek_detail_kernel::*kernel_scalar)(double);
  BlockFn vek_detail_kernel::*block;
  bool negate;  // pass one negates (the lower tails)
  double (*argument)(double);
  std::vector<Reference> references;
};

inline const std::vector<NormalFunction>& normal_functions() {
  static const std::vector<NormalFunction> f = {
      {"P",
       vek_cdf_ugaussian_P,
       vek_cdf_ugaussian_P_array,
       vek_cdf_ugaussian_P_strided,
       &vek_detail_kernel::ugaussian_P,
       &vek_detail_kernel::ugaussian_Q_block,
       true,
       as_u,
       {{VEK_REFERENCE_TABLE, 1, false}, {VEK_HARD_CASES_TABLE, 1, false}}},
      {"Q",
       vek_cdf_ugaussian_Q,
       vek_cdf_ugaussian_Q_array,
       vek_cdf_ugaussian_Q_strided,
       &vek_detail_kernel::ugaussian_Q,
       &vek_detail_kernel::ugaussian_Q_block,
       false,
       as_u,
       {{VEK_REFERENCE_TABLE, 2, false}, {VEK_HARD_CASES_TABLE, 2, false}}},
      {"logP",
       vek_cdf_ugaussian_logP,
       vek_cdf_ugaussian_logP_array,
       vek_cdf_ugaussian_logP_strided,
       &vek_detail_kernel::ugaussian_logP,
       &vek_detail_kernel::ugaussian_logQ_block,
       true,
       as_u,
       {{VEK_LOG_REFERENCE_TABLE, 1, false}, {VEK_LOG_HARD_CASES_TABLE, 1, false}}},
      {"logQ",
       vek_cdf_ugaussian_logQ,
       vek_cdf_ugaussian_logQ_array,
       vek_cdf_ugaussian_logQ_strided,
       &vek_detail_kernel::ugaussian_logQ,
       &vek_detail_kernel::ugaussian_logQ_block,
       false,
       as_u,
       {{VEK_LOG_REFERENCE_TABLE, 2, false}, {VEK_LOG_HARD_CASES_TABLE, 2, false}}},
      {"Pinv",
       vek_cdf_ugaussian_Pinv,
       vek_cdf_ugaussian_Pinv_array,
       vek_cdf_ugaussian_Pinv_strided,
       &vek_detail_kernel::ugaussian_Pinv,
       &vek_detail_kernel::ugaussian_Pinv_block,
       false,
       as_p,
       {{VEK_INV_REFERENCE_TABLE, 1, false}, {VEK_INV_HARD_CASES_TABLE, 1, false}}},
      {"Qinv",
       vek_cdf_ugaussian_Qinv,
       vek_cdf_ugaussian_Qinv_array,
       vek_cdf_ugaussian_Qinv_strided,
       &vek_detail_kernel::ugaussian_Qinv,
       &vek_detail_kernel::ugaussian_Qinv_block,
       false,
       as_p,
       {{VEK_INV_REFERENCE_TABLE, 1, true}, {VEK_INV_HARD_CASES_TABLE, 1, true}}},
      {"pdf",
       vek_pdf_ugaussian,
       vek_pdf_ugaussian_array,
       vek_pdf_ugaussian_strided,
       &vek_detail_kernel::ugaussian_pdf,
       &vek_detail_kernel::ugaussian_pdf_block,
       false,
       as_u,
       {{VEK_PDF_REFERENCE_TABLE, 1, false}, {VEK_PDF_HARD_CASES_TABLE, 1, false}}},
  };
  return f;
}

// The function over an array through kernel k's block member, by the
// library's own loop (array_driver.hpp).
inline void kernel_array(const NormalFunction& f, const vek_detail_kernel* k, size_t n,
                         const double* u, double* out) {
  const char* in = reinterpret_cast<const char*>(u);
  char* o = reinterpret_cast<char*>(out);
  if (f.negate)
    vek_detail::normal_strided<vek_detail::Negate>(k->*f.block, n, in, sizeof(double), o,
                                                   sizeof(double));
  else
    vek_detail::normal_strided<vek_detail::Keep>(k->*f.block, n, in, sizeof(double), o,
                                                 sizeof(double));
}

struct LognormalFunction {
  const char* name;
  double (*scalar)(double, double, double);
  void (*array)(size_t, const double*, double, double, double*);
  void (*strided)(size_t, const double*, ptrdiff_t, const double*, ptrdiff_t, const double*,
                  ptrdiff_t, double*, ptrdiff_t);
  bool quantile;  // the first argument is a probability
};

inline const std::vector<LognormalFunction>& lognormal_functions() {
  static const std::vector<LognormalFunction> f = {
      {"lognormal P", vek_cdf_lognormal_P, vek_cdf_lognormal_P_array, vek_cdf_lognormal_P_strided,
       false},
      {"lognormal Q", vek_cdf_lognormal_Q, vek_cdf_lognormal_Q_array, vek_cdf_lognormal_Q_strided,
       false},
      {"lognormal logP", vek_cdf_lognormal_logP, vek_cdf_lognormal_logP_array,
       vek_cdf_lognormal_logP_strided, false},
      {"lognormal logQ", vek_cdf_lognormal_logQ, vek_cdf_lognormal_logQ_array,
       vek_cdf_lognormal_logQ_strided, false},
      {"lognormal Pinv", vek_cdf_lognormal_Pinv, vek_cdf_lognormal_Pinv_array,
       vek_cdf_lognormal_Pinv_strided, true},
      {"lognormal Qinv", vek_cdf_lognormal_Qinv, vek_cdf_lognormal_Qinv_array,
       vek_cdf_lognormal_Qinv_strided, true},
      {"lognormal pdf", vek_pdf_lognormal, vek_pdf_lognormal_array, vek_pdf_lognormal_strided,
       false},
  };
  return f;
}

// A point z of the mixes as the lognormal function's first argument: p as
// as_p gives it for the quantiles, x = exp(mu + sigma z) (NaN as it is) for
// the others.
inline double lognormal_argument(const LognormalFunction& f, double z, double mu, double sigma) {
  if (f.quantile) return as_p(z);
  return std::isnan(z) ? z : std::exp(mu + sigma * z);
}

// The rows of a committed table as (argument, result) pairs: hex numbers
// per line, '#' starting a comment; none when it cannot be read.
struct Point {
  int line;
  double in, want;
};

inline std::vector<Point> load_reference(const Reference& r) {
  std::vector<Point> points;
  FILE* f = std::fopen(r.path, "r");
  if (!f) return points;
  char buf[512];
  int line = 0;
  while (std::fgets(buf, sizeof buf, f)) {
    ++line;
    std::vector<double> v;
    for (char* s = buf; *s && *s != '#' && *s != '\n';) {
      char* end;
      const double d = std::strtod(s, &end);
      if (end == s) break;
      v.push_back(d);
      s = end;
      while (*s == ' ' || *s == '\t') ++s;
    }
    if (static_cast<int>(v.size()) > r.column)
      points.push_back({line, v[0], r.negate ? -v[r.column] : v[r.column]});
  }
  std::fclose(f);
  return points;
}

}  // namespace vek_test
