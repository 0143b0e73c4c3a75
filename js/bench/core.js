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

// Seconds of the fastest call of `fn` and the mean of its calls, over calls that take at least
// `least` seconds together. The fastest call is the native benchmark's own figure (the tool
// repeats each run for 0.6 s and counts the fastest), so the ratios compare like with like; the
// mean also carries the machine's noise and the collector's pauses.
async function timeCalls(fn, least) {
  let calls = 0, fastest = Infinity;
  const start = performance.now();
  let now = start;
  do {
    const before = now;
    await fn();
    calls++;
    now = performance.now();
    fastest = Math.min(fastest, now - before);
  } while (now - start < least * 1000);
  return { fastest: fastest / 1000, mean: (now - start) / 1000 / calls };
}

// One round: MB/s (10^6 bytes of data a second) of every codec each way, from the fastest call
// and from the mean, and its ratio.
export async function measureRound(codecs, data, least = 0.6) {
  const rows = [];
  for (const c of codecs) {
    const frame = await c.compress(data);
    const back = await c.decompress(frame);
    if (back.length !== data.length || !back.every((v, k) => v === data[k])) throw new Error(`${c.name}: the round trip differs`);
    const mb = data.length / 1e6;
    const compress = await timeCalls(() => c.compress(data), least);
    const decompress = await timeCalls(() => c.decompress(frame), least);
    rows.push({
      name: c.name,
      ratio: data.length / frame.length,
      compress: mb / compress.fastest,
      decompress: mb / decompress.fastest,
      compressMean: mb / compress.mean,
      decompressMean: mb / decompress.mean,
    });
  }
  return rows;
}
