// The codecs and the timing loop of the benchmark, the same in Node and in the browser:
// slotpack's two modules (plain and SIMD) and the LZ4 and zstd WebAssembly builds of the npm
// package numcodecs, each compressing and decoding the same data, rounds interleaved.
import { load } from "../src/index.js";

let reusedArray = new Uint8Array(0);
function reused(frame) {
  if (reusedArray.length < frame.length * 8) reusedArray = new Uint8Array(frame.length * 8);
  return reusedArray;
}

export async function makeCodecs() {
  const plain = await load({ simd: false });
  const simd = await load({ simd: true });
  const LZ4 = (await import("numcodecs/lz4")).default;
  const Zstd = (await import("numcodecs/zstd")).default;
  const lz4 = LZ4.fromConfig({ acceleration: 1 });
  const zstd = Zstd.fromConfig({ level: 1 });
  return [
    { name: "slotpack wasm", compress: (d) => plain.compress(d), decompress: (f) => plain.decompress(f) },
    { name: "slotpack wasm SIMD", compress: (d) => simd.compress(d), decompress: (f) => simd.decompress(f) },
    // The output into an array of the caller's, reused: no fresh array each call.
    { name: "slotpack wasm SIMD, into", compress: (d) => simd.compress(d), decompress: (f) => simd.decompress(f, reused(f)) },
    { name: "lz4 wasm (numcodecs)", compress: (d) => lz4.encode(d), decompress: (f) => lz4.decode(f) },
    { name: "zstd -1 wasm (numcodecs)", compress: (d) => zstd.encode(d), decompress: (f) => zstd.decode(f) },
  ];
}

// Seconds per call of `fn`, over calls that take at least `least` seconds together.
async function secondsPerCall(fn, least) {
  let calls = 0;
  const start = performance.now();
  let now = start;
  do {
    await fn();
    calls++;
    now = performance.now();
  } while (now - start < least * 1000);
  return (now - start) / 1000 / calls;
}

// One round: MB/s (10^6 bytes of data a second) of every codec each way, and its ratio.
export async function measureRound(codecs, data, least = 0.25) {
  const rows = [];
  for (const c of codecs) {
    const frame = await c.compress(data);
    const back = await c.decompress(frame);
    if (back.length !== data.length || !back.every((v, k) => v === data[k])) throw new Error(`${c.name}: the round trip differs`);
    rows.push({
      name: c.name,
      ratio: data.length / frame.length,
      compress: data.length / 1e6 / (await secondsPerCall(() => c.compress(data), least)),
      decompress: data.length / 1e6 / (await secondsPerCall(() => c.decompress(frame), least)),
    });
  }
  return rows;
}
