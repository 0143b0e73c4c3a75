// Zarr arrays written by Python with slotpack.numcodecs.Slotpack, read through zarrita by their
// metadata alone, every value compared; the codec writes the chunks that Python wrote.
import test from "node:test";
import assert from "node:assert/strict";
import { registerSlotpack, SlotpackCodec } from "../src/zarr.js";
import { assertBytes, fixture, fixturesURL, manifest } from "./support.js";

// zarrita is a development dependency: without `npm ci` these tests are skipped.
const zarr = await import("zarrita").catch(() => null);
const noZarrita = zarr === null && "zarrita is not installed (npm ci in js/)";
if (zarr !== null) registerSlotpack(zarr.registry);

const TYPED = { "<f8": Float64Array, "<i4": Int32Array, "|u1": Uint8Array };

test("arrays written by Python read through zarrita, every value compared", { skip: noZarrita }, async () => {
  const { zarr: arrays } = await manifest();
  const store = new zarr.FetchStore((await fixturesURL()) + "arrays.zarr");
  for (const a of arrays) {
    const array = await zarr.open.v2(zarr.root(store).resolve(a.path), { kind: "array" });
    assert.deepEqual(array.shape, a.shape);
    const { data, shape } = await zarr.get(array);
    assert.deepEqual(shape, a.shape);
    const raw = await fixture(a.values);
    const expected = new TYPED[a.dtype](raw.buffer, raw.byteOffset, raw.byteLength / TYPED[a.dtype].BYTES_PER_ELEMENT);
    assert.ok(data instanceof TYPED[a.dtype], `${a.path}: ${data.constructor.name}`);
    assert.equal(data.length, expected.length);
    for (let i = 0; i < data.length; i++) {
      if (data[i] !== expected[i]) assert.fail(`${a.path}: value ${i} is ${data[i]}, expected ${expected[i]}`);
    }
    // A part of it, through the chunks that hold it.
    if (a.shape.length === 2) {
      const part = await zarr.get(array, [zarr.slice(10, 130), zarr.slice(50, 150)]);
      assert.equal(part.data[0], expected[10 * a.shape[1] + 50]);
    }
  }
});

test("the codec from the Python config writes the chunks that Python wrote", async () => {
  const { zarr: arrays } = await manifest();
  for (const a of arrays) {
    const meta = JSON.parse(new TextDecoder().decode(await fixture(`arrays.zarr/${a.path}/.zarray`)));
    assert.equal(meta.compressor.id, "slotpack");
    const codec = SlotpackCodec.fromConfig(meta.compressor);
    const chunk = await fixture(`arrays.zarr/${a.path}/${a.shape.map(() => 0).join(".")}`);
    const decoded = codec.decode(chunk);
    assertBytes(codec.encode(decoded), chunk, `${a.path}: chunk 0`);
  }
  assert.throws(() => new SlotpackCodec({ block_size: 1000 }), { code: "bad_argument" });
});
