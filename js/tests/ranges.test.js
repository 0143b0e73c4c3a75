// Random access over HTTP Range requests: every block boundary ±1 of a file of three indexed
// frames, each read asking for exactly the blocks that cover it.
import test from "node:test";
import assert from "node:assert/strict";
import { compress, httpReadAt, openIndexed } from "../src/index.js";
import { assertBytes, fixture, fixturesURL, indexedBlocks, manifest } from "./support.js";

// fetch that notes every request's range and the body bytes of its answer.
function countingFetch(log) {
  return async (url, init) => {
    const response = await fetch(url, init);
    log.push({ range: init?.headers?.Range, status: response.status, bytes: Number(response.headers.get("Content-Length")) });
    return response;
  };
}

async function serverBytes() {
  const response = await fetch(new URL("/__stats", await fixturesURL()));
  return (await response.json()).bytes;
}

test("ranges at every block boundary ±1 read only the covering blocks", async () => {
  const { indexed } = await manifest();
  const file = await fixture(indexed.frame);
  const content = await fixture(indexed.content);
  const blocks = indexedBlocks(file);
  const tail = 65536;
  const log = [];
  const before = await serverBytes();
  const readAt = await httpReadAt((await fixturesURL()) + indexed.frame, { fetch: countingFetch(log), tail });
  const remote = await openIndexed(readAt);
  assert.equal(remote.size, content.length);
  assert.equal(remote.frames, indexed.frames);
  assert.equal(remote.blocks, blocks.length);
  assert.equal(remote.compressedSize, file.length);
  assert.equal(remote.indexed, true);
  assert.equal(remote.blockChecksum, false);
  // The tail; then for each frame its header with the index of the frame before it, and the
  // headers of its blocks, which are checked against the index, asked for together.
  assert.ok(log.length <= 1 + indexed.frames + blocks.length, `${log.length} requests to open: ${JSON.stringify(log)}`);
  assert.ok(log.every((r) => r.status === 206));
  const opened = log.reduce((n, r) => n + r.bytes, 0);
  assert.ok(opened <= tail + indexed.frames * 65552 + blocks.length * 16, `${opened} bytes to open: ${JSON.stringify(log)}`);
  log.length = 0;

  const boundaries = [...blocks.map((b) => b.contentOffset), content.length];
  let requested = 0, kept = -1;
  for (const b of boundaries) {
    for (const offset of [b - 1, b, b + 1]) {
      for (const length of [0, 1, 2, 65537]) {
        if (offset < 0 || offset + length > content.length) continue;
        const got = await remote.read(offset, length);
        assertBytes(got, content.subarray(offset, offset + length), `bytes ${offset}+${length}`);
        // The blocks that cover the range, less the block that the last range decoded for a
        // part of it, which the index keeps for the next range.
        const whole = (k) => offset <= k.contentOffset && k.contentOffset + k.size <= offset + length;
        const covering = [];
        for (const [i, k] of length > 0 ? blocks.entries() : []) {
          if (k.contentOffset >= offset + length || k.contentOffset + k.size <= offset) continue;
          if (!whole(k) && i === kept) continue;
          covering.push(k);
          if (!whole(k)) kept = i;
        }
        // Across frames, the end of one and the header of the next lie between the blocks.
        const last = covering[covering.length - 1];
        const span = covering.length === 0 ? 0 : last.fileOffset + last.stored - covering[0].fileOffset;
        // The last `tail` bytes came with the first answer and are not asked for again.
        const tailStart = file.length - tail;
        const inTail = covering.length > 0 && covering[0].fileOffset >= tailStart;
        const askedEnd = Math.min(covering[0]?.fileOffset + span, tailStart);
        const asked = log.splice(0);
        if (covering.length === 0 || inTail) {
          assert.equal(asked.length, 0, `bytes ${offset}+${length}: ${asked.length} requests`);
        } else {
          assert.equal(asked.length, 1, `bytes ${offset}+${length}: ${asked.length} requests: ${JSON.stringify(asked)} ${JSON.stringify(covering)}`);
          assert.equal(asked[0].range, `bytes=${covering[0].fileOffset}-${askedEnd - 1}`);
          assert.equal(asked[0].bytes, askedEnd - covering[0].fileOffset);
          requested += asked[0].bytes;
        }
      }
    }
  }
  // What the server sent: the tail, the headers, the covering blocks; nothing else.
  assert.equal((await serverBytes()) - before, opened + requested);
  await assert.rejects(remote.read(content.length, 1), { code: "range_past_end" });
  remote.close();
});

test("a small file is read whole by the first request; an empty file has no index", async () => {
  const log = [];
  const url = (await fixturesURL()) + "one.tool.slp";
  const remote = await openIndexed(await httpReadAt(url, { fetch: countingFetch(log) }));
  assertBytes(await remote.read(0, 1), new TextEncoder().encode("x"));
  assert.equal(log.length, 1);
  await assert.rejects(openIndexed(await httpReadAt((await fixturesURL()) + "empty.raw")), { code: "no_index" });
  await assert.rejects(httpReadAt((await fixturesURL()) + "missing.slp"), /HTTP 404/);
});

test("readAt over memory, reads at once", async () => {
  const data = new Uint8Array(300000).map((_, i) => (i * i) >>> 7);
  const file = compress(data, { blockSize: 65536, seekIndex: true, blockChecksum: true });
  const remote = await openIndexed((offset, length) => file.subarray(offset, offset + length), file.length);
  assert.equal(remote.blockChecksum, true);
  const [a, b] = await Promise.all([remote.read(1000, 70000), remote.read(200000, 99999)]);
  assertBytes(a, data.subarray(1000, 71000));
  assertBytes(b, data.subarray(200000, 299999));
  assertBytes(await remote.read(0, data.length), data);
});
