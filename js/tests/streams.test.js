// The TransformStreams: any cutting of the input gives the same frame and the same content,
// faults end the stream with the library's error, and memory stays bounded.
import test from "node:test";
import assert from "node:assert/strict";
import { compress, decompress, load, SlotpackCompressionStream, SlotpackDecompressionStream, SlotpackError } from "../src/index.js";
import { assertBytes, cut, fixture, manifest, throughStream } from "./support.js";

const CUTTINGS = [
  [1, 7],
  [2, 1000],
  [3, 70000],
  [4, 300000],
  [5, 1 << 22],
];

test("compression: every cutting gives the frame of the Python package's Compressor", async () => {
  const { frames } = await manifest();
  for (const f of frames.filter((f) => f.producer === "python-stream")) {
    const content = await fixture(f.content);
    const expected = await fixture(f.frame);
    for (const [seed, most] of CUTTINGS) {
      if (most < 100 && content.length > 200000) continue;
      const frame = await throughStream(new SlotpackCompressionStream(f.options), cut(content, seed, most));
      assertBytes(frame, expected, `${f.frame}, pieces up to ${most}`);
    }
  }
});

test("decompression: every cutting of every fixture gives its content", async () => {
  const { frames, indexed } = await manifest();
  for (const f of [...frames, indexed]) {
    const content = await fixture(f.content);
    const frame = await fixture(f.frame);
    for (const [seed, most] of CUTTINGS) {
      if (most < 100 && frame.length > 100000) continue;
      assertBytes(await throughStream(new SlotpackDecompressionStream(), cut(frame, seed, most)), content, `${f.frame}, pieces up to ${most}`);
    }
  }
});

test("pipeThrough a Response body, both ways", async () => {
  const data = await fixture("calgary-book1.raw");
  const frame = await new Response(new Response(data).body.pipeThrough(new SlotpackCompressionStream({ blockChecksum: true }))).arrayBuffer();
  assertBytes(decompress(frame), data);
  const back = await new Response(new Response(frame).body.pipeThrough(new SlotpackDecompressionStream())).arrayBuffer();
  assertBytes(new Uint8Array(back), data);
});

test("a damaged stream gives the content before the fault, then the error", async () => {
  const data = new Uint8Array(5 * 65536).map((_, i) => (i * 31) % 251);
  const frame = compress(data, { blockSize: 65536, blockChecksum: true });
  frame[frame.length - 2] ^= 1; // the content check
  const stream = new SlotpackDecompressionStream();
  const reader = new Response(frame).body.pipeThrough(stream).getReader();
  let got = 0;
  await assert.rejects(async () => {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      got += value.length;
    }
  }, (e) => e instanceof SlotpackError && e.code === "content_checksum");
  assert.equal(got, data.length);
  await assert.rejects(throughStream(new SlotpackDecompressionStream(), [frame.subarray(0, 40)]), { code: "truncated" });
  await assert.rejects(throughStream(new SlotpackDecompressionStream(), []), { code: "not_a_frame" });
  assert.throws(() => new SlotpackCompressionStream({ blockSize: 5 }), { code: "bad_argument" });
});

test("memory stays within a few blocks whatever the length of the stream", async () => {
  const api = await load();
  const total = 64 << 20, piece = 1 << 20;
  let made = 0, seen = 0;
  const source = new ReadableStream({
    pull(controller) {
      if (made === total) return controller.close();
      const chunk = new Uint8Array(piece);
      for (let i = 0; i < piece; i += 4096) chunk[i] = (made + i) >>> 12;
      made += piece;
      controller.enqueue(chunk);
    },
  });
  const sink = new WritableStream({
    write(chunk) {
      seen += chunk.length;
    },
  });
  await source.pipeThrough(new api.SlotpackCompressionStream()).pipeThrough(new api.SlotpackDecompressionStream()).pipeTo(sink);
  assert.equal(seen, total);
  assert.ok(api.memoryBytes() < 16 << 20, `the module's memory grew to ${api.memoryBytes()} bytes`);
});
