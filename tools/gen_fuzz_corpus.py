#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Write the fuzzer's seed corpus: one file per triple (x, mu, sigma) of
special values, as three little-endian doubles.

Run:  python3 tools/gen_fuzz_corpus.py tests/fuzz/corpus
"""
import os
import struct
import sys

INF = float("inf")
NAN = float("nan")
# Signed zeros, infinities, NaN, subnormals, extremes, and the kernel's
# thresholds (4, 8.3, 37.5, 38.4854, 38.5 and the interval edges 1/64, 1/32).
SPECIAL = [0.0, -0.0, INF, -INF, NAN, 5e-324, -5e-324, 2.2250738585072014e-308,
           1.7976931348623157e308, -1.7976931348623157e308, 1.0, -1.0, 0.5,
           4.0, 8.3, 37.5, 38.4854, 38.5, -38.4854, 0.015625, 0.03125]

TRIPLES = (
    [(x, 0.0, 1.0) for x in SPECIAL]
    + [(1.0, mu, 1.0) for mu in SPECIAL]
    + [(2.0, 0.0, s) for s in SPECIAL]
    + [(2.718281828459045, 0.0, u) for u in (4.0, 8.3, 37.5, 38.4854, 38.5)]
    + [(1.0, -u, 1.0) for u in (4.0, 8.3, 37.5, 38.4854, 38.5)]
)


def main(out):
    os.makedirs(out, exist_ok=True)
    for i, t in enumerate(TRIPLES):
        with open(os.path.join(out, "seed-%03d" % i), "wb") as f:
            f.write(struct.pack("<3d", *t))
    print("wrote %d seeds to %s" % (len(TRIPLES), out))


if __name__ == "__main__":
    main(sys.argv[1])
