# SPDX-License-Identifier: MIT
"""The installed package's type stubs, checked by mypy --strict on a small
program (typing/uses_vek.py); skipped where mypy is not installed."""
import pathlib
import subprocess
import sys

import pytest

pytest.importorskip("mypy")
EXAMPLE = pathlib.Path(__file__).resolve().parent / "typing" / "uses_vek.py"


@pytest.mark.skipif(sys.version_info < (3, 11), reason="the example uses typing.assert_type")
def test_stubs_pass_mypy_strict(tmp_path):
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"),
         str(EXAMPLE)], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
