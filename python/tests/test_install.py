"""The package installed as users install it: `pip install .` from the clone, `pip wheel .` and
the wheel in another environment, `cmake --install --component python --prefix DIR`; each one
imported by a fresh interpreter and removed again by `pip uninstall`, leaving nothing behind."""

import os
import subprocess
import sys
import venv
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
PIP = [sys.executable, "-m", "pip", "--disable-pip-version-check", "--no-input"]

# What a fresh interpreter checks of the installed copy: that it is the one imported, that the
# compiled module works and that numcodecs finds the codec through the entry point alone.
USE = ("import sys, slotpack, numcodecs\n"
       "assert slotpack.__file__.startswith(sys.argv[1]), slotpack.__file__\n"
       "assert slotpack.decompress(slotpack.compress(b'x' * 99)) == b'x' * 99\n"
       "codec = numcodecs.get_codec({'id': 'slotpack'})\n"
       "assert codec.decode(codec.encode(b'y' * 99)) == b'y' * 99\n")


# A wheel carries the HDF5 filter where the build has one, and h5py finds it with no setting.
PLUGIN = "slotpack/hdf5_plugins/libh5slotpack.so"
USE_PLUGIN = "import slotpack.hdf5\nassert slotpack.hdf5.is_available()\n"


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PIP_TARGET", "HDF5_PLUGIN_PATH")}
    # The package's build keeps to a few cores unless told otherwise.
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(min(4, os.cpu_count() or 1)))
    env.update(PYTHONNOUSERSITE="1", **extra)
    return env


def make_venv(path):
    """A venv without pip of its own (the interpreter's pip serves it through --python) that
    sees the system's packages, as numpy and numcodecs come from there."""
    venv.EnvBuilder(system_site_packages=True, with_pip=False).create(path)
    python = path / "bin" / "python"
    site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                          stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
    return python, Path(site)


def pip(python, *arguments, env=None):
    # Run away from the build folder, whose package and metadata pip would take for installed.
    subprocess.run(PIP + ["--python", str(python)] + list(arguments), check=True,
                   env=env or clean_env(), stdout=subprocess.DEVNULL, cwd=python.parent)


def files_below(path):
    return sorted(str(p.relative_to(path)) for p in path.rglob("*"))


@pytest.fixture(scope="module")
def build_dir():
    """A build folder kept in the CTest build tree, so that later runs rebuild only changes."""
    build = os.environ.get("SLOTPACK_BUILD_DIR")
    if not build:
        pytest.skip("run through CTest, which names the build folder")
    if subprocess.run(PIP + ["--version"], stdout=subprocess.DEVNULL).returncode != 0:
        pytest.skip("pip is missing")
    return Path(build) / "python" / "wheel-build"


@pytest.fixture(scope="module")
def wheel(build_dir, tmp_path_factory):
    out = tmp_path_factory.mktemp("wheel")
    subprocess.run(PIP + ["wheel", "--no-build-isolation", "--no-deps", "-w", str(out),
                          "--config-settings", f"build-dir={build_dir}", str(ROOT)],
                   check=True, env=clean_env(), stdout=subprocess.DEVNULL, cwd=out)
    wheels = list(out.glob("slotpack-*.whl"))
    assert len(wheels) == 1
    return wheels[0]


@pytest.mark.parametrize("source", ["clone", "wheel"])
def test_pip_installs_and_uninstalls_cleanly(source, wheel, build_dir, tmp_path):
    python, site = make_venv(tmp_path / "venv")
    before = files_below(site)
    # --ignore-installed: a copy in the system's site folder, which the venv sees, is left
    # alone; the venv's own comes first on its path.
    if source == "clone":
        pip(python, "install", "--no-build-isolation", "--no-deps", "--ignore-installed",
            "--config-settings", f"build-dir={build_dir}", str(ROOT))
    else:
        pip(python, "install", "--no-deps", "--ignore-installed", str(wheel))
    installed = set(files_below(site)) - set(before)
    assert "slotpack/_slotpack.pyi" in installed and "slotpack/py.typed" in installed
    assert any(name.startswith("slotpack-") and name.endswith(".dist-info/RECORD")
               for name in installed)
    use = USE + (USE_PLUGIN if PLUGIN in installed else "")
    if os.environ.get("HDF5_PLUGIN_PATH"):  # the build has the filter: the wheel must too
        assert PLUGIN in installed
    subprocess.run([python, "-c", use, str(site)], check=True, env=clean_env(), cwd=tmp_path)
    pip(python, "uninstall", "--yes", "slotpack")
    assert files_below(site) == before


def test_cmake_install_honours_the_prefix_and_pip_removes_it(tmp_path):
    build = os.environ.get("SLOTPACK_BUILD_DIR")
    cmake = os.environ.get("SLOTPACK_CMAKE")
    if not build or not cmake:
        pytest.skip("run through CTest, which names the build folder")
    prefix = tmp_path / "prefix"
    subprocess.run([cmake, "--install", build, "--component", "python", "--prefix", str(prefix)],
                   check=True, stdout=subprocess.DEVNULL, env=clean_env())
    sites = {p.parent.parent for p in prefix.rglob("slotpack/__init__.py")}
    assert len(sites) == 1
    site = sites.pop()
    assert site.relative_to(prefix).parts[0] == "lib"
    env = clean_env(PYTHONPATH=str(site))
    subprocess.run([sys.executable, "-c", USE, str(site)], check=True, env=env, cwd=tmp_path)
    subprocess.run(PIP + ["uninstall", "--yes", "--break-system-packages", "slotpack"],
                   check=True, env=env, stdout=subprocess.DEVNULL, cwd=tmp_path)
    assert not list(site.iterdir())


def test_cmake_installs_the_hdf5_filter_where_hdf5_looks(tmp_path):
    build = os.environ.get("SLOTPACK_BUILD_DIR")
    cmake = os.environ.get("SLOTPACK_CMAKE")
    if not build or not cmake or not os.environ.get("HDF5_PLUGIN_PATH"):
        pytest.skip("run through CTest in a build with the HDF5 filter")
    looks = subprocess.run(["pkg-config", "--variable=PluginDir", "hdf5"], text=True,
                           stdout=subprocess.PIPE).stdout.strip()
    if not looks:
        pytest.skip("this HDF5 does not name its plugin folder")
    subprocess.run([cmake, "--install", build, "--component", "hdf5"], check=True,
                   stdout=subprocess.DEVNULL, env=clean_env(DESTDIR=str(tmp_path)))
    installed = [p for p in tmp_path.rglob("*") if p.is_file()]
    assert installed == [tmp_path / looks.lstrip("/") / "libh5slotpack.so"]
