// SPDX-License-Identifier: MIT
// The exported normal tails bit for bit against the committed tables of
// correctly rounded values, with no test framework: for builds by cross
// compilers, run under qemu by tests/cross/run_cross.sh.
//   table_check FILE...   (exit 1 on any difference)
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vek/cdf.h"

static uint64_t bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

int main(int argc, char** argv) {
  long rows = 0, wrong = 0;
  for (int a = 1; a < argc; ++a) {
    FILE* f = std::fopen(argv[a], "r");
    if (!f) {
      std::perror(argv[a]);
      return 2;
    }
    char buf[512];
    int line = 0;
    while (std::fgets(buf, sizeof buf, f)) {
      ++line;
      double u, p, q;
      if (buf[0] == '#' || std::sscanf(buf, "%la %la %la", &u, &p, &q) != 3) continue;
      ++rows;
      const double gp = vek_cdf_ugaussian_P(u), gq = vek_cdf_ugaussian_Q(u);
      if (bits(gp) != bits(p) || bits(gq) != bits(q)) {
        if (++wrong <= 10)
          std::printf("%s:%d: u=%a P=%a want %a, Q=%a want %a\n", argv[a], line, u, gp, p, gq, q);
      }
    }
    std::fclose(f);
  }
  std::printf("%ld rows, %ld differ\n", rows, wrong);
  return rows > 0 && wrong == 0 ? 0 : 1;
}
