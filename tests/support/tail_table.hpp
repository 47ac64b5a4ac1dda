// SPDX-License-Identifier: MIT
// The committed tables of correctly rounded normal tails (tests/data/*.txt):
// one row per line, "u P(u) Q(u)" in hex, '#' starting a comment line.
#pragma once

#include <cstdio>
#include <vector>

namespace vek_test {

struct TailRow {
  int line;  // in the file, for the failure message
  double u, p, q;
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
    TailRow r{line, 0, 0, 0};
    if (buf[0] != '#' && std::sscanf(buf, "%la %la %la", &r.u, &r.p, &r.q) == 3) rows.push_back(r);
  }
  std::fclose(f);
  return rows;
}

}  // namespace vek_test
