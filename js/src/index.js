// slotpack frames in JavaScript: the frame library compiled to WebAssembly.
//
//   import { compress, decompress } from "slotpack";
//   const frame = compress(bytes, { blockChecksum: true });
//   const back = decompress(frame);
//
// The module is loaded when this file is imported (the SIMD build where the engine has
// WebAssembly SIMD). Everything runs on the calling thread.
import { bind, SlotpackError } from "./api.js";
import { instantiate } from "./wasm.js";

const api = bind(await instantiate());

export const { compress, decompress, SlotpackCompressionStream, SlotpackDecompressionStream, openIndexed } = api;
export { SlotpackError };
export { httpReadAt } from "./http.js";
export const FRAME_MIN_BLOCK_SIZE = 0x10000;
export const FRAME_MAX_BLOCK_SIZE = 0x4000000;
export const FRAME_DEFAULT_BLOCK_SIZE = 0x100000;
// Whether the SIMD build was loaded.
export const simd = api.simd;

// Another instance of the module, with an API of its own: `simd` picks the build, `source`
// gives the module's bytes (or a WebAssembly.Module) where the caller loads it itself.
export async function load(options) {
  return bind(await instantiate(options));
}
