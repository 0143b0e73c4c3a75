"""Shared test data: the corpus, generated inputs and the slotpack tool of the build."""

import os
import random
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CORPUS_DIR = Path(os.environ.get("SLOTPACK_CORPUS_DIR") or ROOT / "testdata")


def corpus_files():
    """The corpus files, sorted by path; empty when the corpus is absent."""
    if not CORPUS_DIR.is_dir():
        return []
    return sorted(p for p in CORPUS_DIR.rglob("*") if p.is_file() and p.name != "README.md")


def corpus_ids():
    return [p.name for p in corpus_files()]


def mixed_data(size, seed=1):
    """Compressible bytes: words from a small vocabulary with random noise, deterministic."""
    rng = random.Random(seed)
    words = [bytes(rng.randrange(97, 123) for _ in range(rng.randrange(2, 9))) for _ in range(200)]
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.05:
            out += rng.randbytes(rng.randrange(1, 20))
        else:
            out += rng.choice(words) + b" "
    return bytes(out[:size])


@pytest.fixture(scope="session")
def corpus():
    """All corpus files joined, or a skip where the corpus is absent."""
    files = corpus_files()
    if not files:
        pytest.skip(f"no corpus in {CORPUS_DIR}")
    return b"".join(p.read_bytes() for p in files)


@pytest.fixture(scope="session")
def tool():
    """The path of the build's slotpack tool, or a skip where it was not built."""
    path = os.environ.get("SLOTPACK_TOOL")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("the slotpack tool was not built")
    return path
