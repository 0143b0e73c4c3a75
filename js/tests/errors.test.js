// Every error of the frame library that damaged input or wrong arguments reach through the API,
// each with the library's message.
import test from "node:test";
import assert from "node:assert/strict";
import { compress, decompress, openIndexed, SlotpackError } from "../src/index.js";

// XXH32 with seed 0, for headers made by hand (an independent implementation).
function xxh32(bytes) {
  const P1 = 2654435761, P2 = 2246822519, P3 = 3266489917, P4 = 668265263, P5 = 374761393;
  const mul = Math.imul;
  const rotl = (x, r) => (x << r) | (x >>> (32 - r));
  const u32 = (i) => bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24);
  let i = 0, h;
  const n = bytes.length;
  if (n >= 16) {
    let v = [(P1 + P2) | 0, P2 | 0, 0, (0 - P1) | 0];
    for (; i + 16 <= n; i += 16) {
      for (let k = 0; k < 4; k++) v[k] = mul(rotl((v[k] + mul(u32(i + 4 * k), P2)) | 0, 13), P1);
    }
    h = (rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18)) | 0;
  } else {
    h = P5 | 0;
  }
  h = (h + n) | 0;
  for (; i + 4 <= n; i += 4) h = mul(rotl((h + mul(u32(i), P3)) | 0, 17), P4);
  for (; i < n; i++) h = mul(rotl((h + mul(bytes[i], P5)) | 0, 11), P1);
  h = mul(h ^ (h >>> 15), P2);
  h = mul(h ^ (h >>> 13), P3);
  return (h ^ (h >>> 16)) >>> 0;
}

test("xxh32 of the test agrees with the format's example", () => {
  // docs/frame-format.md: the header check of an empty regular file is 0x59.
  const header = new Uint8Array([1, 5, 4, 0, 0, 0, 0, 0, 0, 0, 0]);
  assert.equal((xxh32(header) >>> 8) & 0xff, 0x59);
});

const text = new TextEncoder().encode("slotpack frames in JavaScript, ".repeat(5000));
// A frame with block checks and an index, content size stated: magic, version 1, flags 0x0f,
// size code, 8 bytes of size, header check (16 bytes), then the first block.
const good = compress(text, { blockSize: 65536, blockChecksum: true, seekIndex: true });
const plain = compress(text.subarray(0, 100));
const blockStart = 16;
const storedSize = (at) => good[at + 1] | (good[at + 2] << 8) | (good[at + 3] << 16) | (good[at + 4] << 24);
const blockSize = storedSize(blockStart);
const block2 = blockStart + blockSize + 4;

function changed(frame, edit) {
  const copy = frame.slice();
  edit(copy);
  return copy;
}
// Sets the header check after a change to the header (bytes 4 to 14).
function sealed(frame, edit) {
  return changed(frame, (f) => {
    edit(f);
    f[15] = (xxh32(f.subarray(4, 15)) >>> 8) & 0xff;
  });
}

const cases = [
  ["not a slotpack frame", "not_a_frame", new TextEncoder().encode("plain text, not a frame")],
  ["not a slotpack frame", "not_a_frame", new Uint8Array(0)],
  ["truncated frame", "truncated", good.subarray(0, 3)],
  ["truncated frame", "truncated", good.subarray(0, good.length - 1)],
  ["truncated frame", "truncated", good.subarray(0, blockStart + 100)],
  ["unsupported frame version 2", "unsupported_version", changed(good, (f) => (f[4] = 2)), 2],
  ["corrupt frame header", "corrupt_header", changed(good, (f) => (f[5] |= 0x10))],
  ["corrupt frame header", "corrupt_header", changed(good, (f) => (f[6] = 11))],
  ["frame header checksum mismatch", "header_checksum", changed(good, (f) => (f[15] ^= 1))],
  ["block 1 is corrupt", "corrupt_block", changed(good, (f) => (f[blockStart] = 0x01)), 1],
  ["block 1 is corrupt", "corrupt_block", changed(good, (f) => (f[blockStart + 1] ^= 0x40)), 1],
  ["block 2 is corrupt (block checksum mismatch)", "block_checksum", changed(good, (f) => (f[block2 + storedSize(block2) + 2] ^= 0x20)), 2],
  ["block 1 is corrupt (block checksum mismatch)", "block_checksum", changed(good, (f) => (f[blockStart + blockSize] ^= 1)), 1],
  ["content size mismatch", "content_size", sealed(good, (f) => (f[7] += 1))],
  ["content checksum mismatch", "content_checksum", changed(plain, (f) => (f[f.length - 1] ^= 1))],
  ["data after the last frame is not a slotpack frame", "data_after_frames", new Uint8Array([...plain, 1, 2, 3, 4, 5])],
  ["corrupt seek index", "corrupt_index", changed(good, (f) => (f[f.length - 10] ^= 1))],
  // An index after a frame that has none.
  ["corrupt seek index", "corrupt_index", new Uint8Array([...plain, ...good.subarray(good.length - (8 * Math.ceil(text.length / 65536) + 21))])],
];

test("damaged frames: decompress fails with the library's error", () => {
  for (const [message, code, input, detail = 0] of cases) {
    assert.throws(() => decompress(input), (e) => {
      assert.ok(e instanceof SlotpackError, `${message}: ${e}`);
      assert.equal(e.name, "SlotpackError");
      assert.equal(e.message, message);
      assert.equal(e.code, code);
      assert.equal(e.detail, detail);
      return true;
    }, message);
  }
});

test("bad arguments", () => {
  for (const options of [{ blockSize: 1000 }, { blockSize: 3 * 65536 }, { blockSize: 2 ** 27 }, { blockSize: 2 ** 32 + 65536 }, { blockSize: 65536.5 }, { level: 1.5 }, { level: 99 }]) {
    assert.throws(() => compress(text, options), { name: "SlotpackError", code: "bad_argument", message: "bad argument" }, JSON.stringify(options));
  }
});

test("random access: no index, a damaged index, a range past the end, a failing read", async () => {
  const readOf = (file) => Object.assign(async (offset, length) => file.subarray(offset, offset + length), { size: file.length });
  await assert.rejects(openIndexed(readOf(plain)), { code: "no_index", message: "no seek index" });
  await assert.rejects(openIndexed(readOf(changed(good, (f) => (f[f.length - 10] ^= 1)))), { code: "corrupt_index", message: "corrupt seek index" });
  // The index says a block is there; the block is damaged.
  const damaged = changed(good, (f) => (f[blockStart + 20] ^= 0x55));
  const indexed = await openIndexed(readOf(damaged));
  await assert.rejects(indexed.read(0, 10), { code: "block_checksum" });
  const file = await openIndexed(readOf(good));
  await assert.rejects(file.read(text.length - 5, 6), { code: "range_past_end", message: "range past the end of the content" });
  const failing = Object.assign(async () => {
    throw new Error("network down");
  }, { size: good.length });
  await assert.rejects(openIndexed(failing), (e) => e.code === "read_failed" && e.message === "read error" && e.cause.message === "network down");
});
