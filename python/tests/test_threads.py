"""threads=0 takes the process's share of the machine, not every CPU: OMP_NUM_THREADS (which
Dask's nanny sets to 1 for each worker process) caps it, and the threads that other calls and
objects of the process hold come off it. Each case runs in a fresh interpreter, so that its
environment and its threads are its own."""

import os
import subprocess
import sys
import textwrap

import pytest

# Prints how many threads the process gained once every object has compressed enough blocks to
# start all the workers it may have.
PROBE = textwrap.dedent("""
    import os, sys, slotpack
    data = bytes(range(256)) * (64 << 12)   # 16 MiB: 256 blocks of 64 KiB
    before = len(os.listdir("/proc/self/task"))
    objects = [slotpack.Compressor(block_size=1 << 16, threads=int(t)) for t in sys.argv[1:]]
    for c in objects:
        for _ in range(4):
            c.compress(data)
    print(len(os.listdir("/proc/self/task")) - before)
""")


def threads_started(counts, omp=None):
    env = {k: v for k, v in os.environ.items() if k != "OMP_NUM_THREADS"}
    if omp is not None:
        env["OMP_NUM_THREADS"] = omp
    out = subprocess.run([sys.executable, "-c", PROBE, *map(str, counts)], env=env, check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return int(out)


pytestmark = pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs /proc")


@pytest.mark.parametrize("omp, most", [("1", 0), ("2", 1), ("3,1", 2)])
def test_omp_num_threads_caps_threads_zero(omp, most):
    # N threads are the caller's and N - 1 workers.
    assert threads_started([0], omp) <= most


def test_threads_held_by_others_come_off_threads_zero():
    # Three may be had: the first object holds them all, so the second works on its caller's
    # thread alone.
    assert threads_started([0, 0], "3") <= 2
    assert threads_started([2, 0], "3") <= 1


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="needs 2 CPUs")
def test_a_count_that_is_not_a_number_is_ignored():
    assert threads_started([0], "many") >= 1
