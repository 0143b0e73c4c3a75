// Compression and decompression speed of the package in Node and in headless Chromium against
// the native library (the slotpack tool's own benchmark, one thread) on the same data in the
// same run, and against the LZ4 and zstd WebAssembly builds of the npm package numcodecs; and
// the size of the .wasm modules, raw and gzipped.
//
// Usage: node bench/bench.js [--rounds N] [--tool SLOTPACK] [--no-browser] [FILE|DIR...]
// Default data: the corpus (testdata/), all files joined into one buffer. The tool defaults to
// SLOTPACK_TOOL or build/release/tools/slotpack; Chromium as in tests/browser/run.js.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { makeCodecs, measureRound } from "./core.js";
import { startServer } from "../tests/server.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const packageDir = path.resolve(here, "..");
const root = path.resolve(packageDir, "..");

const args = process.argv.slice(2);
let rounds = 5, tool = process.env.SLOTPACK_TOOL ?? path.join(root, "build/release/tools/slotpack"), browser = true;
const inputs = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--rounds") rounds = Number(args[++i]);
  else if (args[i] === "--tool") tool = args[++i];
  else if (args[i] === "--no-browser") browser = false;
  else inputs.push(args[i]);
}
if (inputs.length === 0) inputs.push(path.join(root, "testdata"));

function filesOf(p) {
  if (!statSync(p).isDirectory()) return [p];
  return readdirSync(p).sort().flatMap((n) => (n.startsWith(".") || n.endsWith(".md") ? [] : filesOf(path.join(p, n))));
}
const data = new Uint8Array(Buffer.concat(inputs.flatMap(filesOf).map((f) => readFileSync(f))));
const work = mkdtempSync(path.join(tmpdir(), "slotpack-bench-"));
const corpus = path.join(work, "corpus.bin");
writeFileSync(corpus, data);

// The native library through the tool's benchmark mode, one thread, default frame options.
function runNative() {
  const text = execFileSync(tool, ["-b", "-T", "1", corpus], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  const fields = text.trim().split("\n").at(-1).trim().split(/\s+/);
  return { compress: Number(fields.at(-3)), decompress: Number(fields.at(-2)) };
}
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const figures = () => ({ compress: [], decompress: [], cRatio: [], dRatio: [] });

// Rounds of every codec, each round between two runs of the native library: a figure's ratio to
// native is taken round by round against the mean of the runs around it, so that the machine's
// drift moves both alike.
async function rounds_of(round) {
  const rows = new Map();
  const nativeRuns = [runNative()];
  for (let r = 0; r < rounds; r++) {
    const got = await round();
    if (got.error) throw new Error(got.error);
    nativeRuns.push(runNative());
    const around = (key) => (nativeRuns.at(-1)[key] + nativeRuns.at(-2)[key]) / 2;
    for (const g of got) {
      const row = rows.get(g.name) ?? { name: g.name, ratio: g.ratio, fastest: figures(), mean: figures() };
      for (const [figure, c, d] of [[row.fastest, g.compress, g.decompress], [row.mean, g.compressMean, g.decompressMean]]) {
        figure.compress.push(c);
        figure.decompress.push(d);
        figure.cRatio.push(c / around("compress"));
        figure.dRatio.push(d / around("decompress"));
      }
      rows.set(g.name, row);
    }
  }
  return { nativeRuns, rows: [...rows.values()] };
}

const environments = [];
const codecs = await makeCodecs();
environments.push({ where: `Node ${process.versions.node}`, ...(await rounds_of(() => measureRound(codecs, data))) });

if (browser) {
  const { findChromium, launchChromium } = await import("../tests/browser/chromium.js");
  const chromium = findChromium();
  if (chromium === null) {
    console.error("no Chromium: the browser figures are left out");
  } else {
    const { server, url } = await startServer({ "/corpus/": work, "/": packageDir });
    const { browser: b, close } = await launchChromium(chromium);
    try {
      const page = await b.newPage();
      await page.goto(`${url}/bench/bench.html`);
      await page.waitForFunction(() => window.runRound !== undefined, { timeout: 60000 });
      const where = (await b.version()).replace("/", " ");
      environments.push({ where, ...(await rounds_of(() => page.evaluate(() => window.runRound()))) });
    } finally {
      await close();
      server.close();
    }
  }
}
rmSync(work, { recursive: true, force: true });

const pad = (s, n) => String(s).padEnd(n);
const num = (x) => x.toFixed(1).padStart(8);
console.log(`data: ${inputs.join(" ")}, ${data.length} bytes as one buffer; medians of ${rounds} rounds; MB/s = 10^6 bytes of data a second`);
console.log("ratios to native: round by round, against the native runs just before and after the round");
// The native figure is always the tool's: its fastest run in 0.6 s.
for (const [figure, title] of [
  ["fastest", "fastest call in 0.6 s, as the native tool counts"],
  ["mean", "mean of the calls in 0.6 s (native: still its fastest run)"],
]) {
  console.log(`\n${title}`);
  console.log(`${pad("where", 22)}${pad("codec", 28)}compress  decompress   ratio   compress/native  decompress/native`);
  for (const e of environments) {
    const nc = median(e.nativeRuns.map((n) => n.compress)), nd = median(e.nativeRuns.map((n) => n.decompress));
    console.log(`${pad(e.where, 22)}${pad("native, 1 thread (tool)", 28)}${num(nc)}    ${num(nd)}`);
    for (const r of e.rows) {
      const f = r[figure];
      const peer = r.name.startsWith("slotpack") ? "" : "  (peer)";
      console.log(`${pad(e.where, 22)}${pad(r.name, 28)}${num(median(f.compress))}    ${num(median(f.decompress))}   ${r.ratio.toFixed(3)}   ${median(f.cRatio).toFixed(2).padStart(10)}x   ${median(f.dRatio).toFixed(2).padStart(12)}x${peer}`);
    }
  }
}
for (const name of ["slotpack.wasm", "slotpack-simd.wasm"]) {
  const bytes = readFileSync(path.join(packageDir, "dist", name));
  console.log(`${name}: ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} gzipped`);
}
