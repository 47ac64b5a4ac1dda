// SPDX-License-Identifier: MIT
// The committed tables of correctly rounded normal tails (tests/data/*.txt):
// one row per line, "u P(u) Q(u)" in hex, rounded to nearest, '#' starting a
// comment line. A row may go on with P(u) rounded downward and upward, then
// Q(u) downward and upward (toward zero is downward: both are positive).
#pragma once

#include <cstdio>
#include <vector>

namespace vek_test {

// The kernels are correctly rounded in every mode (the directed modes by
// their own path, upper_directed): tests of the kernels in those modes allow
// no ulp, like those of the accurate and last phases below them
// (ugaussian_phases_test). 0 means the exact bits.
constexpr double kDirectedKernelUlps = 0;

struct TailRow {
  int line;  // in the file, for the failure message
  double u, p, q;
  bool directed;  // whether the next four are given
  double p_down, p_up, q_down, q_up;
};

// The rows of the table at path; none when it cannot be read.
inline std::vector<TailRow> load_tail_table(const char* path) {
  std::vector<TailRow> rows;
  FILE* f = std::fopen(path, "r");
  if (!f) return rows;
  char buf[512];
  int line = 0;
  while (std::fgets(buf, sizeof buf, f)) {
    ++line;
    TailRow r{line, 0, 0, 0, false, 0, 0, 0, 0};
    if (buf[0] == '#') continue;
    const int n = std::sscanf(buf, "%la %la %la %la %la %la %la", &r.u, &r.p, &r.q, &r.p_down,
                              &r.p_up, &r.q_down, &r.q_up);
    r.directed = n == 7;
    if (n == 3 || n == 7) rows.push_back(r);
  }
  std::fclose(f);
  return rows;
}

}  // namespace vek_test
