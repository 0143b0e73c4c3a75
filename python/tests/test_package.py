"""The package as a user meets it: its names, help texts and type stubs, its version, and the
install command."""

import ast
import inspect
import os
import pydoc
import subprocess
import sys
from pathlib import Path

import pytest

import slotpack
import slotpack.block
import slotpack.numcodecs

PUBLIC = ["compress", "decompress", "decompress_into", "frame_info", "FrameInfo", "Compressor",
          "FLUSH_BLOCK", "FLUSH_FRAME",
          "Decompressor", "open", "SlotpackFile", "SlotpackError", "block"]


def test_public_names_have_help():
    assert sorted(slotpack.__all__) == sorted(PUBLIC + ["__version__"])
    text = pydoc.render_doc(slotpack, renderer=pydoc.plaintext)
    for name in PUBLIC:
        assert name in text
        assert inspect.getdoc(getattr(slotpack, name)), name
    for name in ("compress", "decompress"):
        assert inspect.getdoc(getattr(slotpack.block, name))
    for cls, methods in ((slotpack.Compressor, ["compress", "flush"]),
                         (slotpack.Decompressor, ["decompress", "flush", "eof", "unused_data",
                                                  "needs_input"])):
        for method in methods:
            assert inspect.getdoc(getattr(cls, method)), f"{cls.__name__}.{method}"
    assert "block_size" in slotpack.compress.__doc__
    assert issubclass(slotpack.SlotpackError, ValueError)
    assert slotpack.SlotpackError.__module__ == "slotpack"


def test_stubs_cover_the_compiled_module():
    package = Path(slotpack.__file__).parent
    assert (package / "py.typed").exists()
    stub = ast.parse((package / "_slotpack.pyi").read_text())
    stubbed = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    compiled = {name for name in dir(slotpack._slotpack) if not name.startswith("__")}
    assert compiled <= stubbed | {"block"}, compiled - stubbed
    assert "__version__" in stubbed


def test_version_is_the_tool_s(tool):
    out = subprocess.run([tool, "--version"], stdout=subprocess.PIPE, text=True, check=True)
    assert out.stdout.split()[-1] == slotpack.__version__


def test_install_command_gives_a_working_package(tmp_path):
    # The documented install, into a staging root instead of the system, then used from there
    # by a fresh interpreter, numcodecs' entry point included.
    build = os.environ.get("SLOTPACK_BUILD_DIR")
    cmake = os.environ.get("SLOTPACK_CMAKE")
    if not build or not cmake:
        pytest.skip("run through CTest, which names the build folder")
    env = dict(os.environ, DESTDIR=str(tmp_path))
    subprocess.run([cmake, "--install", build, "--component", "python"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    sites = [p.parent for p in tmp_path.rglob("slotpack/__init__.py")]
    assert len(sites) == 1
    site = sites[0].parent
    assert list(site.glob("slotpack-*.dist-info/entry_points.txt"))
    assert list(site.glob("slotpack/_slotpack*.so"))
    script = ("import numcodecs, slotpack, sys\n"
              "assert slotpack.__file__.startswith(sys.argv[1]), slotpack.__file__\n"
              "codec = numcodecs.get_codec({'id': 'slotpack'})\n"
              "assert codec.decode(codec.encode(b'x' * 99)) == b'x' * 99\n")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    subprocess.run([sys.executable, "-c", script, str(site)], env=env, check=True,
                   cwd=tmp_path)
