// The codecs and the timing loop of the benchmark, the same in Node and in the browser:
// slotpack's two modules (plain and SIMD) and the LZ4 and zstd WebAssembly builds of the npm
// package numcodecs, each compressing and decoding the same data, rounds interleaved.
import { load } from "../src/index.js";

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

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

// MB/s (10^6 bytes of data a second) of every codec, the median of `rounds` rounds in each of
// which every codec runs once each way; `between` runs between rounds (the native figures).
export async function measure(codecs, data, { rounds = 5, least = 0.25, between } = {}) {
  const rows = codecs.map((c) => ({ name: c.name, compress: [], decompress: [], ratio: 0 }));
  for (let r = 0; r < rounds; r++) {
    for (const [i, c] of codecs.entries()) {
      const frame = await c.compress(data);
      const back = await c.decompress(frame);
      if (back.length !== data.length || !back.every((v, k) => v === data[k])) throw new Error(`${c.name}: the round trip differs`);
      rows[i].ratio = data.length / frame.length;
      rows[i].compress.push(data.length / 1e6 / (await secondsPerCall(() => c.compress(data), least)));
      rows[i].decompress.push(data.length / 1e6 / (await secondsPerCall(() => c.decompress(frame), least)));
    }
    await between?.(r);
  }
  return rows.map((row) => ({ name: row.name, ratio: row.ratio, compress: median(row.compress), decompress: median(row.decompress) }));
}
