// compress and decompress on whole buffers: round trips at the sizes where blocks begin and end,
// and the frames of the Python package and the tool, byte for byte.
import test from "node:test";
import assert from "node:assert/strict";
import { compress, decompress, FRAME_MIN_BLOCK_SIZE } from "../src/index.js";
import { assertBytes, fixture, manifest, randomGenerator } from "./support.js";

const B = FRAME_MIN_BLOCK_SIZE;

test("round trips at block edges, with every option", () => {
  const next = randomGenerator(1);
  // Text-like data that compresses, with some noise.
  const source = new Uint8Array(3 * B + 7).map((_, i) => (i % 97 < 60 ? (i * 7) % 26 + 97 : next() & 0xff));
  const optionSets = [
    {},
    { blockSize: B, blockChecksum: true, seekIndex: true },
    { blockSize: 2 * B, contentChecksum: false, level: 1 },
  ];
  for (const size of [0, 1, 2, B - 1, B, B + 1, 2 * B - 1, 2 * B, 2 * B + 1, 3 * B + 7]) {
    const data = source.subarray(0, size);
    for (const options of optionSets) {
      const frame = compress(data, options);
      assertBytes(decompress(frame), data, `size ${size}, ${JSON.stringify(options)}`);
    }
  }
});

test("input of any view and buffer kind", () => {
  const data = new Uint16Array([1, 2, 3, 0xffff]);
  const back = decompress(compress(data).buffer);
  assertBytes(back, new Uint8Array(data.buffer));
  assert.throws(() => compress("text"), TypeError);
  assert.throws(() => decompress([1, 2]), TypeError);
});

test("decompress into a buffer of the caller's", () => {
  const data = new TextEncoder().encode("into a buffer ".repeat(1000));
  const frame = compress(data);
  const into = new Uint8Array(data.length + 10).fill(1);
  const got = decompress(frame, into);
  assert.equal(got.buffer, into.buffer);
  assertBytes(got, data);
  assert.equal(into[data.length], 1);
  assert.throws(() => decompress(frame, new Uint8Array(data.length - 1)), { code: "destination_too_small", message: "destination too small" });
  assert.throws(() => decompress(frame, []), TypeError);
});

test("concatenated frames decode to their concatenated contents", () => {
  const a = new TextEncoder().encode("first frame ".repeat(1000));
  const b = new Uint8Array(B + 3).fill(7);
  const joined = new Uint8Array([...compress(a), ...compress(b, { seekIndex: true }), ...compress(new Uint8Array(0))]);
  assertBytes(decompress(joined), new Uint8Array([...a, ...b]));
});

test("frames of the Python package: the same bytes from compress, the content from decompress", async () => {
  const { frames } = await manifest();
  for (const f of frames) {
    const content = await fixture(f.content);
    const frame = await fixture(f.frame);
    assertBytes(decompress(frame), content, `${f.frame} decoded`);
    if (f.producer === "python" || f.producer === "tool") {
      // The tool states the size of a regular file, as compress does.
      assertBytes(compress(content, f.options), frame, `${f.frame} written by compress`);
    }
  }
});

test("frames that JavaScript writes are read by the tool", { skip: !(globalThis.process?.env?.SLOTPACK_TOOL) && "no SLOTPACK_TOOL" }, async () => {
  const { spawnSync } = await import("node:child_process");
  const { frames } = await manifest();
  for (const f of frames.filter((f) => f.producer === "python")) {
    const content = await fixture(f.content);
    const run = spawnSync(process.env.SLOTPACK_TOOL, ["-d", "-c", "-q"], { input: compress(content, f.options), maxBuffer: 1 << 28 });
    assert.equal(run.status, 0, `${f.frame}: ${run.stderr}`);
    assertBytes(new Uint8Array(run.stdout), content, `${f.frame} decoded by the tool`);
  }
});
