"""slotpack on a Dask cluster: a LocalCluster of worker processes, on the loopback interface
only, writes and reads a Zarr array through the codec and reads large files by ranges."""

import json
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
da = pytest.importorskip("dask.array")
cloudpickle = pytest.importorskip("cloudpickle")

import slotpack  # noqa: E402
from slotpack.numcodecs import Slotpack  # noqa: E402

# The tasks below are defined in this test file, which the workers cannot import: they travel
# by value.
cloudpickle.register_pickle_by_value(sys.modules[__name__])

WORKERS = 3


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  worker_dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        client.wait_for_workers(WORKERS)
        yield client


def worker_pids(client):
    return set(client.run(lambda: __import__("os").getpid()).values())


def test_zarr_array_written_and_read_on_the_workers(client, tmp_path):
    path = str(tmp_path / "array.zarr")
    x = da.random.RandomState(5).randint(0, 1000, size=(2000, 1500), chunks=(250, 300))
    x.to_zarr(path, compressor=Slotpack(block_size=1 << 16))
    metadata = json.loads((tmp_path / "array.zarr" / ".zarray").read_text())
    assert metadata["compressor"]["id"] == "slotpack"
    # Every chunk was written by a worker and is read back by one.
    assert len(list((tmp_path / "array.zarr").glob("[0-9]*.[0-9]*"))) == 8 * 5
    back = da.from_zarr(path)
    assert back.chunks == x.chunks
    assert bool((back == x).all().compute())
    np.testing.assert_array_equal(back[1234:1300, 17:900].compute(),
                                  x[1234:1300, 17:900].compute())


def read_range(path, start, length):
    """A task: `length` bytes of the content from `start` on, through seek()."""
    with slotpack.open(path) as f:
        f.seek(start)
        return f.read(length)


def test_large_indexed_file_read_in_parallel_by_block_ranges(client, tmp_path, corpus):
    block = 1 << 20
    size = 64 * block + 12345
    data = (corpus * (size // len(corpus) + 1))[:size]
    path = tmp_path / "large.slp"
    with slotpack.open(path, "wb", block_size=block, threads=0, seek_index=True) as f:
        f.write(data)
    index = slotpack._slotpack.SeekIndex.from_buffer(path.read_bytes())
    assert index.blocks == 65 and index.content_size == size
    # One task per four blocks; the last takes what is left.
    starts = list(range(0, size, 4 * block))
    lengths = [min(4 * block, size - s) for s in starts]
    futures = client.map(read_range, [str(path)] * len(starts), starts, lengths, pure=False)
    parts = client.gather(futures)
    assert b"".join(parts) == data
    assert len({f.key for f in futures}) == len(starts)


def count_lines(path, start, end):
    """A task: the lines of a text file that begin in bytes [start, end), and how many of them
    are errors. A line that straddles `start` belongs to the partition before."""
    with slotpack.open(path) as f:
        if start > 0:
            f.seek(start - 1)
            f.readline()  # the rest of the line that byte start - 1 is in
        lines = []
        while f.tell() < end:
            line = f.readline()
            if not line:
                break
            lines.append(line)
    return lines, sum(b" ERROR " in line for line in lines)


def test_text_file_split_at_line_boundaries(client, tmp_path):
    lines = [f"2026-12-20T09:{i // 60 % 60:02d}:{i % 60:02d} host{i % 7} "
             f"{'ERROR' if i % 13 == 0 else 'INFO'} request {i} took {i * 7919 % 997} ms\n"
             for i in range(150_000)]
    text = "".join(lines)
    path = tmp_path / "service.log.slp"
    with slotpack.open(path, "wt", encoding="utf-8", block_size=1 << 16) as f:
        f.write(text)
    size = len(text.encode())
    partitions = 11
    bounds = [size * i // partitions for i in range(partitions + 1)]
    futures = client.map(count_lines, [str(path)] * partitions, bounds[:-1], bounds[1:])
    results = client.gather(futures)
    assert [line.decode() for part, _ in results for line in part] == lines
    assert sum(errors for _, errors in results) == sum(" ERROR " in line for line in lines)
    assert all(part for part, _ in results)


def test_the_cluster_has_its_worker_processes(client):
    assert len(worker_pids(client)) == WORKERS


EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "dask_zarr.py"


@pytest.mark.parametrize("on_the_fixture_cluster", [True, False], ids=["scheduler", "local"])
def test_example(client, tmp_path, on_the_fixture_cluster):
    arguments = [sys.executable, str(EXAMPLE), "--side", "1500", "--store",
                 str(tmp_path / "example.zarr")]
    if on_the_fixture_cluster:
        arguments.append(client.scheduler.address)
    else:
        arguments += ["--workers", "2"]
    out = subprocess.run(arguments, stdout=subprocess.PIPE, text=True, check=True).stdout
    assert "equal" in out and "'id': 'slotpack'" in out


def test_slp_text_files_read_on_the_workers(client, tmp_path):
    # Neither reader's tasks import slotpack by name: dask.bag.read_text's carry the inferred
    # compression, which imports it on the worker; slotpack.dask's are its own functions.
    bag = pytest.importorskip("dask.bag")
    import slotpack.dask

    text = "".join(f"{i} {'ERROR' if i % 11 == 0 else 'INFO'} {'z' * (i % 40)}\n"
                   for i in range(60_000))
    for name, part in (("a", text[:100_000]), ("b", text[100_000:])):
        with slotpack.open(tmp_path / f"{name}.slp", "wb", block_size=1 << 16) as f:
            f.write(part.encode())
    pattern = str(tmp_path / "*.slp")
    whole = bag.read_text(pattern)
    split = slotpack.dask.read_text(pattern, blocksize=1 << 16)
    assert whole.npartitions == 2 and split.npartitions > 10
    assert "".join(client.compute(whole).result()) == text
    assert "".join(client.compute(split).result()) == text
