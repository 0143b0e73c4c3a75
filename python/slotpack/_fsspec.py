"""slotpack as an fsspec compression: "slotpack" by name, and inferred from ".slp".

fsspec has no entry point for compressions, so the package registers itself: at once when
fsspec is already imported, otherwise as soon as it is, through a finder that waits for that one
import (importing fsspec here would cost more than the whole package). Once registered,
fsspec.open("x.slp", compression="infer"), dask.bag.read_text("*.slp") and
dask.dataframe.read_csv("*.csv.slp") read slotpack files, and writing through them makes one.
"""

import importlib.abc
import importlib.util
import sys

EXTENSION = "slp"


class _Name(str):
    """The compression's name, as fsspec infers it from ".slp" and Dask sends it to its workers
    inside each task's file: unpickled in another process, it imports this package first, which
    registers the compression there. So dask.bag.read_text("*.slp") runs on worker processes
    that never imported slotpack themselves."""

    def __reduce__(self):
        return (_name, ())


def _name():
    return NAME


NAME = _Name("slotpack")


def _open(infile, mode="rb", **options):
    # fsspec passes "rb" or "wb" (its text modes wrap the binary file); imported here, as the
    # package imports this module first.
    from ._file import SlotpackFile

    return SlotpackFile(infile, mode, **options)


def register(fsspec_module):
    """Registers the compression with an imported fsspec, unless it has one of that name or
    another compression took the extension."""
    compression = sys.modules.get("fsspec.compression")
    if compression is None:
        import fsspec.compression as compression
    if NAME in compression.compr:
        return
    try:
        compression.register_compression(NAME, _open, EXTENSION)
    except ValueError:
        # ".slp" belongs to another compression: register by name only.
        compression.register_compression(NAME, _open, [])


class _WhenImported(importlib.abc.MetaPathFinder):
    """Finds nothing itself: when fsspec is about to be imported, lets the other finders find it
    and has its module registered once it has run."""

    def find_spec(self, name, path=None, target=None):
        if name != "fsspec":
            return None
        if self in sys.meta_path:
            sys.meta_path.remove(self)
        spec = importlib.util.find_spec(name)
        loader = getattr(spec, "loader", None)
        if loader is None or not hasattr(loader, "exec_module"):
            return spec
        run = loader.exec_module

        def exec_module(module):
            run(module)
            register(module)

        loader.exec_module = exec_module
        return spec


def install():
    if "fsspec" in sys.modules:
        register(sys.modules["fsspec"])
    elif not any(isinstance(finder, _WhenImported) for finder in sys.meta_path):
        sys.meta_path.insert(0, _WhenImported())
