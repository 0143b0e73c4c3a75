"""The build backend of the Python package: `pip install .`, `pip wheel .` and `python -m build`.

A wheel holds exactly what `cmake --install <build> --component python` installs: the project's
own CMake build makes the compiled module, and its install rules place the package and its
metadata. This backend only runs CMake in a folder of its own (outside the source tree, unless
the config setting "build-dir" names one), installs the component into a staging folder and
packs that into the wheel, whose RECORD the `wheel` package writes. It needs CMake, a C++20
compiler, pybind11 and the `wheel` package, nothing from outside the distribution; pip runs it
with --no-build-isolation.

Environment: CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (as for any CMake build);
SLOTPACK_CMAKE_ARGS adds configure arguments (split as a shell would).
"""

import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
NAME = "slotpack"

# What a source distribution holds: what the CMake project needs to build the package with the
# tests, tools and benchmarks off, and the package's tests.
SDIST_ENTRIES = ["CMakeLists.txt", "CMakePresets.json", "README.md", "pyproject.toml", "cmake",
                 "compression", "converter", "frame", "hdf5", "python"]


def _version():
    text = (ROOT / "compression" / "include" / "slotpack" / "version.h").read_text()
    return re.search(r'#define SLOTPACK_VERSION_STRING "([^"]+)"', text).group(1)


def _summary():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r'DESCRIPTION "([^"]+)"', text).group(1)


def _wheel_tag():
    # An extension module for this interpreter's ABI, on this platform; not a manylinux wheel,
    # as it links the libraries of the system it was built on.
    interpreter = f"cp{sys.version_info[0]}{sys.version_info[1]}"
    if sys.implementation.name != "cpython":
        interpreter = sys.implementation.cache_tag.replace("-", "_")
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{interpreter}-{interpreter}-{platform}"


def _run(command):
    print("+", shlex.join(str(c) for c in command), flush=True)
    subprocess.run([str(c) for c in command], check=True, stdout=sys.stderr)


def _build_and_stage(build, stage):
    """Builds the package in `build` and installs its component into `stage`."""
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("building slotpack needs cmake (Debian: apt-get install cmake)")
    configure = [cmake, "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                 "-DSLOTPACK_TESTS=OFF", "-DSLOTPACK_BENCH=OFF", "-DSLOTPACK_TOOLS=OFF",
                 "-DSLOTPACK_PYTHON=ON", "-DBUILD_SHARED_LIBS=OFF",
                 f"-DSLOTPACK_PYTHON_EXECUTABLE={sys.executable}",
                 # Relative to the staging prefix: the wheel's root is the site folder.
                 "-DSLOTPACK_PYTHON_INSTALL_DIR=.",
                 f"-DSLOTPACK_HDF5_PLUGIN_DIR={NAME}/hdf5_plugins"]
    # The block library trained on the corpus where a clone has it, as the release preset does.
    if (ROOT / "testdata").is_dir():
        configure.append("-DSLOTPACK_PGO=ON")
    if shutil.which("ninja") and not (Path(build) / "CMakeCache.txt").exists():
        configure += ["-G", "Ninja"]
    configure += shlex.split(os.environ.get("SLOTPACK_CMAKE_ARGS", ""))
    _run(configure)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    _run([cmake, "--build", build, "--parallel", jobs])
    # The HDF5 filter goes beside the package where the build has it (hdf5/ finds libhdf5).
    for component in ("python", "hdf5"):
        _run([cmake, "--install", build, "--component", component, "--prefix", stage])


def _wheel_name():
    return f"{NAME}-{_version()}-{_wheel_tag()}.whl"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    from wheel.wheelfile import WheelFile

    settings = config_settings or {}
    with tempfile.TemporaryDirectory(prefix="slotpack-wheel-") as scratch:
        build = settings.get("build-dir") or os.path.join(scratch, "build")
        stage = Path(scratch) / "stage"
        _build_and_stage(build, stage)
        dist_info = stage / f"{NAME}-{_version()}.dist-info"
        if not (dist_info / "METADATA").is_file():
            raise RuntimeError(f"the CMake install made no {dist_info.name}/METADATA")
        # pip writes its own INSTALLER and RECORD when it installs the wheel.
        for name in ("INSTALLER", "RECORD"):
            (dist_info / name).unlink(missing_ok=True)
        (dist_info / "WHEEL").write_text(
            "Wheel-Version: 1.0\nGenerator: slotpack_build\nRoot-Is-Purelib: false\n"
            f"Tag: {_wheel_tag()}\n")
        name = _wheel_name()
        with WheelFile(os.path.join(wheel_directory, name), "w") as wheel:
            # The package first, the metadata last, as the wheel format recommends.
            for path in sorted(stage.rglob("*")):
                if path.is_file() and dist_info not in path.parents:
                    wheel.write(path, path.relative_to(stage).as_posix())
            for path in sorted(dist_info.iterdir()):
                wheel.write(path, path.relative_to(stage).as_posix())
    return name


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{_version()}"
    name = f"{base}.tar.gz"

    def keep(info):
        parts = Path(info.name).parts
        if any(p in ("build", "__pycache__") or p.startswith(".") for p in parts[1:]):
            return None
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        return info

    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for entry in SDIST_ENTRIES:
            if (ROOT / entry).exists():
                tar.add(ROOT / entry, f"{base}/{entry}", filter=keep)
        # PKG-INFO: the metadata that the CMake install writes, from the same fields.
        metadata = (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {_version()}\n"
                    f"Summary: {_summary()}\n").encode()
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(metadata)
        info.mode = 0o644
        tar.addfile(info, io.BytesIO(metadata))
    return name


def get_requires_for_build_wheel(config_settings=None):
    return ["wheel"]


def get_requires_for_build_sdist(config_settings=None):
    return []
