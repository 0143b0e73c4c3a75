// The package's API over one instance of the WebAssembly module: one-shot compress and
// decompress, the two TransformStreams, and random access through the seek index.

// The frame library's error codes, by number; SlotpackError's `code` is the name.
const ERROR_NAMES = [
  "none",
  "not_a_frame",
  "truncated",
  "unsupported_version",
  "corrupt_header",
  "header_checksum",
  "corrupt_block",
  "block_checksum",
  "content_size",
  "content_checksum",
  "destination_too_small",
  "data_after_frames",
  "bad_argument",
  "out_of_memory",
  "corrupt_index",
  "no_index",
  "range_past_end",
  "size_unknown",
  "read_failed",
];
const DESTINATION_TOO_SMALL = 10;
const BAD_ARGUMENT = 12;
const OUT_OF_MEMORY = 13;
const READ_FAILED = 18;

const DEFAULT_BLOCK_SIZE = 1 << 20;
// Input is copied into the module's memory in pieces of at most this size.
const STREAM_PIECE = 1 << 20;
// The seek indexes are read from the last this many bytes of the file, and a missing piece is
// then fetched with up to this many bytes before it: the index reader walks backwards, from the
// footer to the entries and the frame's end mark, and from a frame's header to the index of the
// frame before.
const READ_BEHIND = 1 << 16;
// Advised pieces are fetched this many requests at a time, and pieces closer than ADVICE_GAP
// in one request.
const ADVISED_AT_ONCE = 16;
const ADVICE_GAP = 4096;

// A failure of the library, with its message. `code` names the error ("corrupt_block", ...) and
// `detail` is the number that the message names (a block number or a version), else 0.
export class SlotpackError extends Error {
  constructor(message, code, detail = 0, options) {
    super(message, options);
    this.name = "SlotpackError";
    this.code = code;
    this.detail = detail;
  }
}

function asBytes(data, what = "data") {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  throw new TypeError(`slotpack: ${what} must be a Uint8Array, another ArrayBufferView or an ArrayBuffer`);
}

export function bind(wasm) {
  const x = wasm.exports;
  // The result record that every call writes (see wasm/exports.cpp), and a pointer slot.
  const out = x.sp_malloc(64);
  const slot = x.sp_malloc(8);
  const result = (i) => wasm.f64[(out >>> 3) + i];
  const pointerAt = (p) => wasm.u32[p >>> 2];

  function message(code, detail) {
    const capacity = 128;
    const text = x.sp_malloc(capacity);
    try {
      const n = Math.min(x.sp_message(code, detail, text, capacity), capacity - 1);
      return new TextDecoder().decode(wasm.u8.subarray(text, text + n));
    } finally {
      x.sp_free(text);
    }
  }

  function failure(code, detail = 0, options) {
    return new SlotpackError(message(code, detail), ERROR_NAMES[code] ?? "unknown", detail, options);
  }

  function check(code) {
    if (code !== 0) throw failure(code, result(2));
  }

  function allocate(size) {
    const p = x.sp_malloc(Math.max(size, 1));
    if (p === 0) throw failure(OUT_OF_MEMORY);
    return p;
  }

  function copyIn(bytes) {
    const p = allocate(bytes.length);
    wasm.u8.set(bytes, p);
    return p;
  }

  // Frame options in the module's memory, or a bad argument: every number must be an integer
  // that the library can be given, and the library judges the rest.
  function makeOptions(options = {}) {
    if (options === null || typeof options !== "object") throw new TypeError("slotpack: options must be an object");
    const {
      level = 1,
      blockSize = DEFAULT_BLOCK_SIZE,
      contentChecksum = true,
      blockChecksum = false,
      seekIndex = false,
      fastDecode = false,
    } = options;
    if (!Number.isInteger(blockSize) || blockSize <= 0 || blockSize > 0xffffffff) throw failure(BAD_ARGUMENT);
    if (!Number.isInteger(level) || level < -0x80000000 || level > 0x7fffffff) throw failure(BAD_ARGUMENT);
    const p = x.sp_options_create(blockSize, contentChecksum ? 1 : 0, blockChecksum ? 1 : 0, seekIndex ? 1 : 0, level, fastDecode ? 1 : 0);
    // Null: out of memory, or a setting that the library does not have.
    if (p === 0) throw failure(BAD_ARGUMENT);
    return { pointer: p, blockSize };
  }

  // Compresses `data` into one frame with the content size stated.
  function compress(data, options) {
    const bytes = asBytes(data);
    const opts = makeOptions(options);
    let source = 0, destination = 0;
    try {
      const bound = x.sp_bound(bytes.length, opts.pointer);
      if (bound === 0) throw failure(BAD_ARGUMENT);
      source = copyIn(bytes);
      destination = allocate(bound);
      check(x.sp_compress(source, bytes.length, destination, bound, opts.pointer, out));
      const size = result(0);
      return wasm.u8.slice(destination, destination + size);
    } finally {
      x.sp_free(destination);
      x.sp_free(source);
      x.sp_free(opts.pointer);
    }
  }

  // Decodes every frame of `data` and gives their content, concatenated: a new array, or the
  // start of `into` when given (destination_too_small when the content does not fit), which
  // spares the allocation of a fresh array, the larger part of the cost beside decoding.
  function decompress(data, into) {
    const bytes = asBytes(data);
    if (into !== undefined && !(into instanceof Uint8Array)) throw new TypeError("slotpack: the output must be a Uint8Array");
    let source = 0, content = 0;
    try {
      source = copyIn(bytes);
      const code = x.sp_decompress(source, bytes.length, slot, out);
      content = pointerAt(slot);
      check(code);
      const decoded = wasm.u8.subarray(content, content + result(0));
      if (into === undefined) return decoded.slice();
      if (decoded.length > into.length) throw failure(DESTINATION_TOO_SMALL);
      into.set(decoded);
      return into.subarray(0, decoded.length);
    } finally {
      x.sp_free(content);
      x.sp_free(source);
    }
  }

  // Objects of the module that a stream holds: freed when the stream ends, fails or is
  // cancelled, and by the collector for a stream left unfinished.
  const collector = new FinalizationRegistry((held) => (typeof held === "function" ? held() : freeAll(held)));

  // What a stream holds in the module's memory, freed once.
  function freeAll(held) {
    if (held.compressor) x.sp_compressor_free(held.compressor);
    if (held.decompressor) x.sp_decompressor_free(held.decompressor);
    for (const p of held.buffers) x.sp_free(p);
    held.compressor = held.decompressor = 0;
    held.buffers = [];
  }

  // A stream's objects in the module, freed once by release() or, for a stream left behind,
  // by the collector.
  class HeldStream {
    release() {
      collector.unregister(this);
      freeAll(this.held);
      this.handle = 0;
    }
  }

  class Compressor extends HeldStream {
    constructor(options) {
      super();
      const opts = makeOptions(options);
      this.held = { compressor: x.sp_compressor_create(), decompressor: 0, buffers: [opts.pointer] };
      collector.register(this, this.held, this);
      try {
        this.handle = this.held.compressor;
        if (this.handle === 0) throw failure(OUT_OF_MEMORY);
        check(x.sp_compressor_start(this.handle, opts.pointer, out));
        // Room for a whole compressed block lets the compressor write blocks in place.
        this.outCapacity = x.sp_bound(opts.blockSize, opts.pointer);
        this.inCapacity = Math.min(opts.blockSize, STREAM_PIECE);
        this.input = allocate(this.inCapacity);
        this.held.buffers.push(this.input);
        this.output = allocate(this.outCapacity);
        this.held.buffers.push(this.output);
      } catch (error) {
        this.release();
        throw error;
      }
    }
    // Gives `bytes` to the compressor and every frame byte that it has ready to `emit`; `end`
    // finishes the frame.
    push(bytes, end, emit) {
      if (this.handle === 0) throw new TypeError("slotpack: the stream is closed");
      let at = 0;
      do {
        const n = Math.min(bytes.length - at, this.inCapacity);
        wasm.u8.set(bytes.subarray(at, at + n), this.input);
        at += n;
        const last = end && at === bytes.length;
        let used = 0;
        for (;;) {
          const code = x.sp_compress_stream(this.handle, this.input + used, n - used, this.output, this.outCapacity, last ? 1 : 0, out);
          const consumed = result(0), produced = result(1), done = result(3);
          used += consumed;
          if (produced > 0) emit(wasm.u8.slice(this.output, this.output + produced));
          check(code);
          if (last ? done : used === n && produced < this.outCapacity) break;
          if (consumed === 0 && produced === 0 && !last) throw new Error("slotpack: the compressor made no progress");
        }
      } while (at < bytes.length);
      if (end) this.release();
    }
  }

  class Decompressor extends HeldStream {
    constructor() {
      super();
      this.held = { compressor: 0, decompressor: x.sp_decompressor_create(), buffers: [] };
      collector.register(this, this.held, this);
      try {
        this.handle = this.held.decompressor;
        if (this.handle === 0) throw failure(OUT_OF_MEMORY);
        check(x.sp_decompressor_start(this.handle, out));
        this.input = allocate(STREAM_PIECE);
        this.held.buffers.push(this.input);
      } catch (error) {
        this.release();
        throw error;
      }
    }
    // Gives `bytes` to the decompressor and all content decoded to `emit`; `end` says the
    // stream ends after them.
    push(bytes, end, emit) {
      if (this.handle === 0) throw new TypeError("slotpack: the stream is closed");
      let at = 0;
      try {
        do {
          const n = Math.min(bytes.length - at, STREAM_PIECE);
          wasm.u8.set(bytes.subarray(at, at + n), this.input);
          at += n;
          const last = end && at === bytes.length;
          let used = 0;
          for (;;) {
            const code = x.sp_decompress_view(this.handle, this.input + used, n - used, last ? 1 : 0, slot, out);
            const consumed = result(0), shown = result(1), done = result(3), detail = result(2);
            used += consumed;
            if (shown > 0) {
              const view = pointerAt(slot);
              emit(wasm.u8.slice(view, view + shown));
              x.sp_decompress_release(this.handle, shown, out);
            }
            if (code !== 0) throw failure(code, detail);
            if (last ? done : used === n && shown === 0) break;
            if (consumed === 0 && shown === 0 && last) throw new Error("slotpack: the decompressor made no progress");
          }
        } while (at < bytes.length);
      } catch (error) {
        this.release();
        throw error;
      }
      if (end) this.release();
    }
  }

  // A stream of bytes in, one frame out: `new Response(file.stream().pipeThrough(new
  // SlotpackCompressionStream())).blob()`. The options are those of compress; the frame does not
  // state its content size, which is not known in advance.
  class SlotpackCompressionStream extends TransformStream {
    constructor(options) {
      const compressor = new Compressor(options);
      super({
        transform(chunk, controller) {
          try {
            compressor.push(asBytes(chunk, "chunk"), false, (b) => controller.enqueue(b));
          } catch (error) {
            compressor.release();
            throw error;
          }
        },
        flush(controller) {
          try {
            compressor.push(new Uint8Array(0), true, (b) => controller.enqueue(b));
          } finally {
            compressor.release();
          }
        },
        cancel() {
          compressor.release();
        },
      });
    }
  }

  // A stream of frames in, their content out, every check verified; the stream fails with a
  // SlotpackError at the first fault, after all content before it.
  class SlotpackDecompressionStream extends TransformStream {
    constructor() {
      const decompressor = new Decompressor();
      // An error drops what waits in the readable side's queue: the fault is raised once the
      // content before it has been read.
      async function push(controller, bytes, end) {
        try {
          decompressor.push(bytes, end, (b) => controller.enqueue(b));
        } catch (error) {
          while (controller.desiredSize < 0) await new Promise((resolve) => setTimeout(resolve, 1));
          throw error;
        }
      }
      super({
        transform(chunk, controller) {
          return push(controller, asBytes(chunk, "chunk"), false);
        },
        flush(controller) {
          return push(controller, new Uint8Array(0), true);
        },
        cancel() {
          decompressor.release();
        },
      });
    }
  }

  // A file read through the caller's async readAt, for the library's synchronous reads: pieces
  // fetched so far are served at once; a read of bytes not at hand notes what is missing and
  // fails, and the call is made again once they are fetched.
  class RemoteFile {
    constructor(readAt, size) {
      this.readAt = readAt;
      this.size = size;
      this.pieces = [];
      this.missing = null;
      this.failed = null;
      this.id = wasm.nextFile++;
      this.advised = [];
      wasm.files.set(this.id, {
        read: (offset, pointer, length) => this.serve(offset, pointer, length),
        advise: (offset, length) => this.advised.push({ offset, length }),
      });
    }
    close() {
      wasm.files.delete(this.id);
      this.pieces = [];
    }
    serve(offset, pointer, length) {
      if (offset >= this.size) return 0;
      length = Math.min(length, this.size - offset);
      for (const p of this.pieces) {
        if (offset >= p.offset && offset + length <= p.offset + p.bytes.length) {
          wasm.u8.set(p.bytes.subarray(offset - p.offset, offset - p.offset + length), pointer);
          return length;
        }
      }
      this.missing = { offset, length };
      return -1;
    }
    async fetch(offset, length) {
      let bytes;
      try {
        bytes = asBytes(await this.readAt(offset, length), "what readAt gives");
      } catch (cause) {
        throw failure(READ_FAILED, 0, { cause });
      }
      if (bytes.length === 0) throw failure(READ_FAILED, 0, { cause: new Error(`readAt gave no bytes at ${offset}`) });
      const piece = { offset, bytes: bytes.length > length ? bytes.subarray(0, length) : bytes };
      this.pieces.push(piece);
      return piece;
    }
    held(offset, length) {
      if (offset >= this.size) return true;
      const end = Math.min(offset + length, this.size);
      return this.pieces.some((p) => offset >= p.offset && end <= p.offset + p.bytes.length);
    }
    // Runs `call` (which returns an error code) until it needs no bytes that are not at hand;
    // `behind` widens each fetch backwards. With a miss, the pieces that the library advised
    // and are not at hand are fetched too, ADVISED_AT_ONCE requests at a time, pieces less
    // than ADVICE_GAP apart in one. Gives the pieces fetched, for the caller to drop.
    async run(call, behind = 0) {
      const fetched = [];
      for (;;) {
        this.missing = null;
        this.advised = [];
        const code = call();
        if (code !== READ_FAILED || this.missing === null) return { code, fetched };
        const { offset, length } = this.missing;
        // A read that the library advised of is fetched as it is.
        const advised = this.advised.some((a) => offset >= a.offset && offset + length <= a.offset + a.length);
        const from = advised ? offset : Math.max(0, offset - behind);
        const wanted = [{ offset: from, length: offset + length - from }];
        for (const a of this.advised) if (!this.held(a.offset, a.length)) wanted.push(a);
        wanted.sort((a, b) => a.offset - b.offset);
        const merged = [];
        for (const w of wanted) {
          const m = merged.at(-1);
          if (m !== undefined && w.offset <= m.offset + m.length + ADVICE_GAP) {
            m.length = Math.max(m.length, w.offset + w.length - m.offset);
          } else {
            merged.push({ ...w });
          }
        }
        for (let i = 0; i < merged.length; i += ADVISED_AT_ONCE) {
          const batch = merged.slice(i, i + ADVISED_AT_ONCE).map((m) => this.fetch(m.offset, Math.min(m.length, this.size - m.offset)));
          fetched.push(...(await Promise.all(batch)));
        }
      }
    }
    drop(pieces) {
      this.pieces = this.pieces.filter((p) => !pieces.includes(p));
    }
  }

  function summaryOf(index) {
    x.sp_index_summary(index, out);
    const v = (i) => result(i);
    return {
      frames: v(0),
      blocks: v(1),
      compressedSize: v(2),
      size: v(3),
      blockSize: v(4),
      contentChecksum: v(5) !== 0,
      blockChecksum: v(6) !== 0,
      contentSizeStated: v(7) !== 0,
      indexed: v(8) !== 0,
    };
  }

  // Random access to a file whose every frame has a seek index. `readAt(offset, length)` gives
  // (a promise of) up to `length` bytes of the file at `offset`, fewer only at its end; `size`
  // is the file's size (by default readAt.size, which httpReadAt sets). Reads the footer, the
  // indexes and the frame headers, and later only the blocks that cover each range asked for.
  async function openIndexed(readAt, size = readAt?.size) {
    if (typeof readAt !== "function") throw new TypeError("slotpack: readAt must be a function");
    if (!Number.isSafeInteger(size) || size < 0) throw new TypeError("slotpack: the file size must be a whole number of bytes");
    const file = new RemoteFile(readAt, size);
    let index = x.sp_index_create();
    const token = {};
    const close = () => {
      collector.unregister(token);
      if (index !== 0) x.sp_index_free(index);
      index = 0;
      file.close();
    };
    try {
      if (index === 0) throw failure(OUT_OF_MEMORY);
      // The footer and, in most files, the whole last index.
      if (size > 0) await file.fetch(Math.max(0, size - READ_BEHIND), Math.min(size, READ_BEHIND));
      const { code } = await file.run(() => x.sp_index_read(index, file.id, size, out), READ_BEHIND);
      check(code);
    } catch (error) {
      close();
      throw error;
    }
    // The pieces read for the index are not needed again.
    file.pieces = [];
    const summary = summaryOf(index);
    const handle = {
      ...summary,
      // Bytes [offset, offset + length) of the content, checked block by block.
      async read(offset, length) {
        if (index === 0) throw new TypeError("slotpack: the file is closed");
        if (!Number.isSafeInteger(offset) || !Number.isSafeInteger(length) || offset < 0 || length < 0) throw failure(BAD_ARGUMENT);
        check(x.sp_index_span(index, offset, length, out));
        const spanSize = result(0), spanOffset = result(1);
        const pieces = [];
        let destination = 0;
        try {
          if (spanSize > 0) pieces.push(await file.fetch(spanOffset, spanSize));
          if (index === 0) throw new TypeError("slotpack: the file is closed");
          destination = allocate(length);
          const run = await file.run(() => x.sp_index_range(index, file.id, offset, length, destination, length, out));
          pieces.push(...run.fetched);
          check(run.code);
          return wasm.u8.slice(destination, destination + length);
        } finally {
          x.sp_free(destination);
          file.drop(pieces);
        }
      },
      close,
    };
    collector.register(handle, close, token);
    return handle;
  }

  return {
    compress,
    decompress,
    SlotpackCompressionStream,
    SlotpackDecompressionStream,
    openIndexed,
    simd: wasm.simd,
    memoryBytes: () => wasm.memory.buffer.byteLength,
  };
}
