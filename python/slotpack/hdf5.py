"""slotpack as an HDF5 filter for h5py, in the manner of hdf5plugin:

    import h5py
    import slotpack.hdf5

    with h5py.File("data.h5", "w") as f:
        f.create_dataset("x", data=array, chunks=(256, 256), **slotpack.hdf5.Slotpack())

Each chunk is stored as one slotpack frame with its content size and content checksum, so a
chunk decodes on its own and a damaged chunk is a read error. The filter is the plugin
libh5slotpack.so (filter id FILTER_ID, 39507, from the range that HDF5 leaves to unregistered
uses). HDF5 finds it in its own plugin folder (where `cmake --install <build> --component hdf5`
puts it), in HDF5_PLUGIN_PATH, or, for a package installed by pip, in the package, whose folder
this module adds to h5py's plugin search path on import. Any program with HDF5 reads the files
once it finds the plugin: h5dump, netCDF, HDF5's C API with the id and the client data of
<slotpack/hdf5_filter.h>.
"""

from pathlib import Path

import h5py
from h5py.filters import FilterRefBase

from ._slotpack import FRAME_MAX_BLOCK_SIZE, FRAME_MIN_BLOCK_SIZE

__all__ = ["FILTER_ID", "Slotpack", "is_available", "plugin_dir"]

FILTER_ID = 39507
# The highest level of the block compressor (slotpack/block.h's MAX_LEVEL); the plugin refuses
# higher ones, and a test ties the two together.
_MAX_LEVEL = 9

# The plugin's folder inside the package, where a wheel carries it.
_PACKAGED = Path(__file__).resolve().parent / "hdf5_plugins"


class Slotpack(FilterRefBase):
    """The filter's arguments for h5py's create_dataset: pass the object as `compression=`, or
    unpack it (**Slotpack()) for compression= and compression_opts= both.

    level: the compression level, 1 (fastest) to 9 (smallest), or 0 for the default (1);
    block_size: the block size in bytes, a power of 2 from 64 KiB to 64 MiB, or 0 for the
    default (1 MiB), chunks larger than a block being cut into blocks; fast_decode: favour
    decoding speed over size at the levels above 1. Every setting is read by the same filter.
    The three numbers are the filter's client data (cd_values), in this order.
    """

    filter_id = FILTER_ID

    def __init__(self, level: int = 0, block_size: int = 0, fast_decode: bool = False) -> None:
        level, block_size = int(level), int(block_size)
        if not 0 <= level <= _MAX_LEVEL:
            raise ValueError(f"level must be 0 (the default) or 1 to {_MAX_LEVEL}, not {level}")
        if block_size != 0 and (block_size < FRAME_MIN_BLOCK_SIZE
                                or block_size > FRAME_MAX_BLOCK_SIZE
                                or block_size & (block_size - 1)):
            raise ValueError("block_size must be 0 or a power of 2 from 65536 to 67108864, "
                             f"not {block_size}")
        self.filter_options = (level, block_size, int(bool(fast_decode)))

    def __repr__(self) -> str:
        level, block_size, fast_decode = self.filter_options
        return (f"slotpack.hdf5.Slotpack(level={level}, block_size={block_size}, "
                f"fast_decode={bool(fast_decode)})")


def plugin_dir():
    """The folder of the plugin inside the package, or None where the package carries none
    (HDF5 then looks in its own plugin folder and in HDF5_PLUGIN_PATH)."""
    return str(_PACKAGED) if (_PACKAGED / "libh5slotpack.so").is_file() else None


def is_available() -> bool:
    """Whether HDF5 can load the filter now."""
    return bool(h5py.h5z.filter_avail(FILTER_ID))


if plugin_dir() is not None and plugin_dir().encode() not in (
        h5py.h5pl.get(i) for i in range(h5py.h5pl.size())):
    h5py.h5pl.prepend(plugin_dir().encode())
