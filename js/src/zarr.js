// The slotpack codec for zarrita: each chunk is one slotpack frame, as the Python codec
// (slotpack.numcodecs.Slotpack) writes it, so that an array written by Python is read by its
// metadata alone:
//
//   import * as zarr from "zarrita";
//   import { registerSlotpack } from "slotpack/zarr";
//   registerSlotpack(zarr.registry);
//   const array = await zarr.open(zarr.root(store).resolve("data"), { kind: "array" });
//
// Its config is the Python codec's: {"id": "slotpack", "block_size", "content_checksum",
// "block_checksum"}. Zarr v2 metadata names it "slotpack" in "compressor", which zarrita reads as
// the codec "numcodecs.slotpack"; both names are registered.
import { compress, decompress } from "./index.js";

export class SlotpackCodec {
  kind = "bytes_to_bytes";
  static codecId = "slotpack";

  constructor({ block_size = 0x100000, content_checksum = true, block_checksum = false } = {}) {
    this.options = { blockSize: block_size, contentChecksum: content_checksum, blockChecksum: block_checksum };
    // A block size that the format cannot state is refused now, not at the first chunk.
    compress(new Uint8Array(0), this.options);
  }

  static fromConfig(config) {
    return new SlotpackCodec(config);
  }

  encode(data) {
    return compress(data, this.options);
  }

  decode(data) {
    return decompress(data);
  }
}

// Adds the codec to a zarrita codec registry (zarrita's `registry`).
export function registerSlotpack(registry) {
  registry.set("slotpack", () => SlotpackCodec);
  registry.set("numcodecs.slotpack", () => SlotpackCodec);
}
