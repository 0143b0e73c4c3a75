// What the tests share, in Node and in the browser alike: the fixtures (made by make_fixtures.py
// and served over HTTP), byte comparison, deterministic data, and an independent reader of seek
// indexes for the expected extents of ranges.
import assert from "node:assert/strict";

export const inNode = typeof window === "undefined" && typeof process !== "undefined" && !!process.versions?.node;

let base = null;
// The base URL of the fixtures: in Node a server of the test process's own, in the browser the
// page's server.
export async function fixturesURL() {
  if (base !== null) return base;
  if (!inNode) {
    base = new URL("/fixtures/", location.href).href;
    return base;
  }
  const dir = process.env.SLOTPACK_JS_FIXTURES;
  if (!dir) throw new Error("SLOTPACK_JS_FIXTURES names no folder: make it with test/make_fixtures.py");
  const { startServer } = await import("./server.js");
  const { server, url } = await startServer({ "/fixtures/": dir });
  // Neither the server nor its connections keep the test process alive.
  server.unref();
  server.on("connection", (socket) => socket.unref());
  base = `${url}/fixtures/`;
  return base;
}

export async function fixture(name) {
  const response = await fetch((await fixturesURL()) + name);
  assert.equal(response.status, 200, `fixture ${name}`);
  return new Uint8Array(await response.arrayBuffer());
}

let manifestPromise = null;
export function manifest() {
  manifestPromise ??= fixture("manifest.json").then((b) => JSON.parse(new TextDecoder().decode(b)));
  return manifestPromise;
}

// Equal bytes, or a message that names the first difference.
export function assertBytes(actual, expected, what = "bytes") {
  assert.ok(actual instanceof Uint8Array, `${what}: not a Uint8Array`);
  if (actual.length !== expected.length) assert.fail(`${what}: ${actual.length} bytes, expected ${expected.length}`);
  for (let i = 0; i < actual.length; i++) {
    if (actual[i] !== expected[i]) assert.fail(`${what}: byte ${i} is ${actual[i]}, expected ${expected[i]}`);
  }
}

export function concat(chunks) {
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// Deterministic pseudo-random numbers (xorshift32).
export function randomGenerator(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s;
  };
}

// Cuts `bytes` into pieces of random sizes up to `most`, some empty.
export function cut(bytes, seed, most) {
  const next = randomGenerator(seed);
  const pieces = [];
  for (let at = 0; at < bytes.length; ) {
    const n = Math.min(next() % (most + 1), bytes.length - at);
    pieces.push(bytes.subarray(at, at + n));
    at += n;
  }
  return pieces;
}

// Pushes `pieces` through a TransformStream and gives all it writes, concatenated.
export async function throughStream(stream, pieces) {
  const writer = stream.writable.getWriter();
  const reading = (async () => {
    const chunks = [];
    for await (const c of stream.readable) chunks.push(c);
    return concat(chunks);
  })();
  reading.catch(() => {});
  try {
    for (const p of pieces) await writer.write(p);
    await writer.close();
  } catch {
    // The readable side carries the stream's error.
  }
  return reading;
}

// The blocks of a file whose every frame has a seek index, read from the indexes by the
// format's rules: [{fileOffset, stored, contentOffset, size}], stored counting the block check.
export function indexedBlocks(file) {
  const u32 = (at) => file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | ((file[at + 3] << 24) >>> 0);
  const frames = [];
  for (let end = file.length; end > 0; ) {
    const entries = u32(end - 13);
    const flags = file[end - 9];
    const indexStart = end - 8 - (entries * 8 + 13);
    const extra = flags & 2 ? 4 : 0;
    const header = flags & 4 ? 16 : 8;
    const trailer = 1 + (flags & 1 ? 8 : 0);
    const blocks = [];
    let stored = 0;
    for (let k = 0; k < entries; k++) {
      const c = u32(indexStart + 8 + 8 * k), d = u32(indexStart + 12 + 8 * k);
      blocks.push({ stored: c + extra, size: d });
      stored += c + extra;
    }
    const start = indexStart - trailer - stored - header;
    let at = start + header;
    for (const b of blocks) {
      b.fileOffset = at;
      at += b.stored;
    }
    frames.unshift(blocks);
    end = start;
  }
  const all = frames.flat();
  let content = 0;
  for (const b of all) {
    b.contentOffset = content;
    content += b.size;
  }
  return all;
}
