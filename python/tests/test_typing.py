"""The package's types as mypy sees them: open() by mode, the one-shot calls, and the package
itself checked against its stubs."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import slotpack

pytest.importorskip("mypy")

USER_CODE = '''
import io
from typing import Union, assert_type
import slotpack

with slotpack.open("x.slp") as f:
    assert_type(f, slotpack.SlotpackFile)
    assert_type(f.read(), bytes)
    assert_type(f.readline(), bytes)
with slotpack.open("x.slp", "rb") as f:
    assert_type(f, slotpack.SlotpackFile)
with slotpack.open("x.slp", "wb", block_size=1 << 16) as w:
    assert_type(w.write(b"x"), int)
with slotpack.open("x.slp", "at", encoding="utf-8") as t:
    assert_type(t, io.TextIOWrapper)
    assert_type(t.write("x"), int)
with slotpack.open("x.slp", "rt", encoding="utf-8", newline="") as t:
    assert_type(t.read(), str)
mode: str = "rb"
assert_type(slotpack.open("x.slp", mode), Union[slotpack.SlotpackFile, io.TextIOWrapper])
assert_type(slotpack.decompress(b"", max_length=5), bytes)
assert_type(slotpack.decompress_into(b"", bytearray(5)), int)
assert_type(slotpack.frame_info(b"").content_size, Union[int, None])
'''

# Calls that mypy must refuse.
WRONG_CODE = '''
import slotpack
slotpack.open("x.slp").read() + "text"
slotpack.open("x.slp", "rt").read() + b"bytes"
slotpack.decompress(b"", max_length="5")
'''


def mypy(tmp_path, code, *options):
    source = tmp_path / "user.py"
    source.write_text(code)
    env = dict(os.environ)
    # An installed copy is found as such (mypy refuses a site folder on MYPYPATH); the build
    # folder's is named.
    package_parent = Path(slotpack.__file__).parent.parent
    if not package_parent.name.endswith("-packages"):
        env["MYPYPATH"] = str(package_parent)
    return subprocess.run([sys.executable, "-m", "mypy", "--no-incremental",
                           "--cache-dir", os.devnull, *options, str(source)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                          cwd=tmp_path)


def test_user_code_types_by_mode(tmp_path):
    result = mypy(tmp_path, USER_CODE, "--strict", "--follow-imports=silent")
    assert result.returncode == 0, result.stdout


def test_wrong_calls_are_refused(tmp_path):
    result = mypy(tmp_path, WRONG_CODE, "--follow-imports=silent")
    assert result.returncode == 1
    assert 'Unsupported operand types for + ("bytes" and "str")' in result.stdout
    assert 'Unsupported operand types for + ("str" and "bytes")' in result.stdout
    assert 'incompatible type "str"; expected "int"' in result.stdout


def test_the_package_checks_against_its_stubs(tmp_path):
    package = Path(slotpack.__file__).parent
    copy = tmp_path / "pkg" / "slotpack"
    shutil.copytree(package, copy, ignore=shutil.ignore_patterns("*.so", "__pycache__"))
    env = dict(os.environ, MYPYPATH=str(copy.parent))
    result = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir",
                             os.devnull, "--ignore-missing-imports", "-p", "slotpack"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                            cwd=tmp_path)
    assert result.returncode == 0, result.stdout
