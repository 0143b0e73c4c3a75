// Loads the WebAssembly module and gives what the API needs of it: the exports, views of its
// memory kept current as it grows, and the files that its read function serves.
//
// The module is standalone: it needs no runtime of emscripten's, only three imports, given
// here. It runs on one thread and needs no SharedArrayBuffer, so it loads on any page.

// The smallest module that uses a SIMD instruction: WebAssembly.validate tells whether the
// engine has WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253,
  15, 253, 98, 11,
]);

export function hasSimd() {
  try {
    return WebAssembly.validate(SIMD_PROBE);
  } catch {
    return false;
  }
}

function moduleURL(simd) {
  return new URL(simd ? "../dist/slotpack-simd.wasm" : "../dist/slotpack.wasm", import.meta.url);
}

async function fetchBytes(url) {
  if (url.protocol === "file:") {
    // Node: fetch does not read files. The name is a variable, so that bundlers for the browser
    // do not follow it.
    const fs = "node:fs/promises";
    const { readFile } = await import(/* @vite-ignore */ /* webpackIgnore: true */ fs);
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`slotpack: cannot load ${url}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

// Instantiates the module. `simd`: true or false to choose the build, undefined to take the SIMD
// build where the engine has SIMD. `source`: the module's bytes or a WebAssembly.Module, when the
// caller loads it itself (as bundlers and pages with their own loading may).
export async function instantiate({ simd, source } = {}) {
  if (simd === undefined) simd = hasSimd();
  const wasm = {
    simd,
    exports: null,
    memory: null,
    u8: null,
    f64: null,
    u32: null,
    // Files that the module reads through read_at and advise_at: id -> {read(offset, pointer,
    // size), advise(offset, size)}.
    files: new Map(),
    nextFile: 1,
    refresh() {
      const buffer = wasm.memory.buffer;
      wasm.u8 = new Uint8Array(buffer);
      wasm.u32 = new Uint32Array(buffer);
      wasm.f64 = new Float64Array(buffer);
    },
  };
  const imports = {
    env: {
      read_at(file, offset, pointer, size) {
        const f = wasm.files.get(file);
        return f ? f.read(offset, pointer, size) : -1;
      },
      advise_at(file, offset, size) {
        wasm.files.get(file)?.advise(offset, size);
      },
      emscripten_notify_memory_growth() {
        wasm.refresh();
      },
    },
    wasi_snapshot_preview1: {
      // Reached only through abort(): a failed allocation, as the libraries do not stop otherwise.
      proc_exit(code) {
        throw new WebAssembly.RuntimeError(`slotpack: the module stopped (${code})`);
      },
    },
  };
  let module = source ?? (await fetchBytes(moduleURL(simd)));
  if (!(module instanceof WebAssembly.Module)) module = await WebAssembly.compile(module);
  const instance = await WebAssembly.instantiate(module, imports);
  wasm.exports = instance.exports;
  wasm.memory = instance.exports.memory;
  wasm.exports._initialize?.();
  wasm.refresh();
  return wasm;
}
