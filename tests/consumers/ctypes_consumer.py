# SPDX-License-Identifier: MIT
"""A Python caller: load libvek.so with ctypes and bind the tails by name."""
import ctypes
import math
import sys

lib = ctypes.CDLL(sys.argv[1])
for name in ("vek_cdf_lognormal_P", "vek_cdf_lognormal_Q"):
    fn = getattr(lib, name)
    fn.restype = ctypes.c_double
    fn.argtypes = (ctypes.c_double, ctypes.c_double, ctypes.c_double)

P, Q = lib.vek_cdf_lognormal_P, lib.vek_cdf_lognormal_Q
checks = [
    (P(1.0, 0.0, 1.0), 0.5),
    (Q(1.0, 0.0, 1.0), 0.5),
    (P(1.0, 1.0, 1.0), float.fromhex("0x1.44ed0bb7cb20bp-3")),
    (Q(math.exp(10.0), 0.0, 1.0), float.fromhex("0x1.26c75e84fb10dp-77")),
    (P(0.0, 0.0, 1.0), 0.0),
    (Q(0.0, 0.0, 1.0), 1.0),
]
bad = [(got, want) for got, want in checks if got != want]
if bad or not math.isnan(P(-1.0, 0.0, 1.0)):
    print("ctypes consumer: mismatches", bad)
    sys.exit(1)
print("ctypes consumer: %d checks passed" % (len(checks) + 1))
