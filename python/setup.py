# SPDX-License-Identifier: MIT
"""Build the extension vek._ufuncs against the library's static archive.

The archive comes from the repository's own CMake build (the directory above
this one, or VEK_SOURCE_DIR), configured for a static, position-independent
libvek.a and nothing else, so the package runs the same objects, built with
the same flags, as the C library. New source files of the library come along
without any change here. Needs cmake and a C/C++ compiler at build time.
"""
import os
import pathlib
import re
import subprocess

import numpy
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
SOURCE_DIR = pathlib.Path(os.environ.get("VEK_SOURCE_DIR", HERE.parent)).resolve()
HEADER = SOURCE_DIR / "include" / "vek" / "cdf.h"
if not (SOURCE_DIR / "CMakeLists.txt").is_file() or not HEADER.is_file():
    raise SystemExit(
        "vek: the library's sources are not at %s; build from a checkout "
        "(pip install --no-build-isolation ./python) or set VEK_SOURCE_DIR" % SOURCE_DIR)


def library_version():
    text = HEADER.read_text()
    parts = [re.search(r"^#define VEK_VERSION_%s (\d+)$" % k, text, re.M).group(1)
             for k in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


# The extension's own arithmetic (the log, subtraction and division of the
# lognormal loops) is rounded as written, like the library's.
FP_FLAGS = ["-ffp-contract=off", "-fno-fast-math"]


class BuildWithLibrary(build_ext):
    """Build libvek.a with CMake first, then link the extension with it."""

    def run(self):
        cmake_dir = pathlib.Path(self.build_temp).resolve() / "libvek"
        configure = [
            "cmake", "-S", str(SOURCE_DIR), "-B", str(cmake_dir),
            "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
            "-DVEK_BUILD_SHARED=OFF", "-DVEK_BUILD_STATIC=ON", "-DVEK_BUILD_TESTS=OFF",
            "-DVEK_BUILD_EXAMPLES=OFF", "-DVEK_BUILD_ACCURACY=OFF", "-DVEK_INSTALL=OFF",
        ]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(cmake_dir), "--target", "vek_static", "-j4"],
                       check=True)
        archive = cmake_dir / "libvek.a"
        for ext in self.extensions:
            ext.extra_objects = [str(archive)]
            ext.depends = [str(archive)]
        super().run()


setup(
    version=library_version(),
    ext_modules=[
        # vek._ufuncs, the package; vek._clib, the C library's own loops for
        # the tests and the benchmark (private).
        Extension(
            name,
            sources=[source],
            include_dirs=[str(SOURCE_DIR / "include"), numpy.get_include()],
            extra_compile_args=FP_FLAGS + ["-std=c99"],
            # The archive's vek_ symbols stay private to the extension, so
            # they cannot clash with a libvek.so loaded in the same process.
            extra_link_args=["-Wl,--exclude-libs,ALL", "-lm"],
        )
        for name, source in (("vek._ufuncs", "src/vek/_ufuncs.c"), ("vek._clib", "src/vek/_clib.c"))
    ],
    cmdclass={"build_ext": BuildWithLibrary},
)
