/** How a frame is written. */
export interface CompressOptions {
  /** The compression level: 1 (the default, fastest) to 9 (smallest); not recorded in the frame. */
  level?: number;
  /** Favour decoding speed over size at levels above 1 (default false). */
  fastDecode?: boolean;
  /** A power of 2 from 64 KiB to 64 MiB (default 1 MiB): the data is cut into blocks of this size. */
  blockSize?: number;
  /** An XXH64 of the whole content after the end mark (default true). */
  contentChecksum?: boolean;
  /** An XXH32 of each block's decoded bytes (default false). */
  blockChecksum?: boolean;
  /** A seek index after the frame, for openIndexed (default false). */
  seekIndex?: boolean;
}

/** The name of a frame library error, SlotpackError's `code`. */
export type SlotpackErrorCode =
  | "not_a_frame" | "truncated" | "unsupported_version" | "corrupt_header" | "header_checksum"
  | "corrupt_block" | "block_checksum" | "content_size" | "content_checksum"
  | "destination_too_small" | "data_after_frames" | "bad_argument" | "out_of_memory"
  | "corrupt_index" | "no_index" | "range_past_end" | "size_unknown" | "read_failed";

/** A failure of the library, with its message ("block 3 is corrupt", "truncated frame", ...). */
export class SlotpackError extends Error {
  readonly name: "SlotpackError";
  readonly code: SlotpackErrorCode;
  /** The number that the message names (a block number, counted from 1 in each frame, or a version), else 0. */
  readonly detail: number;
}

export type Bytes = Uint8Array | ArrayBufferView | ArrayBuffer;

/** Compresses `data` into one frame, its content size stated. Throws SlotpackError ("bad argument") for invalid options. */
export function compress(data: Bytes, options?: CompressOptions): Uint8Array;

/**
 * Decodes every frame of `data` (concatenated frames give their concatenated contents), verifying
 * every check. With `into`, the content is written to its start and that part of it is returned
 * (SlotpackError "destination too small" when it does not fit), which spares allocating a new array.
 */
export function decompress(data: Bytes, into?: Uint8Array): Uint8Array;

/** A stream of bytes in, one frame out (its content size not stated). Memory stays within a few blocks. */
export class SlotpackCompressionStream extends TransformStream<Bytes, Uint8Array> {
  constructor(options?: CompressOptions);
}

/** A stream of frames in, their content out; fails with a SlotpackError at the first fault, after all content before it. Memory stays within a few blocks. */
export class SlotpackDecompressionStream extends TransformStream<Bytes, Uint8Array> {
  constructor();
}

/** Up to `length` bytes of the file at `offset`, fewer only at its end. */
export type ReadAt = ((offset: number, length: number) => Promise<Uint8Array> | Uint8Array) & { size?: number };

/** What the seek indexes tell of a file. */
export interface Listing {
  /** slotpack frames in the file. */
  frames: number;
  blocks: number;
  /** The file's size. */
  compressedSize: number;
  /** The content's size. */
  size: number;
  /** The block size of the first frame. */
  blockSize: number;
  /** Whether every frame has a content checksum, block checksums, a stated content size. */
  contentChecksum: boolean;
  blockChecksum: boolean;
  contentSizeStated: boolean;
  indexed: boolean;
}

export interface IndexedFile extends Listing {
  /** Bytes [offset, offset + length) of the content, from the blocks that cover them, each checked. */
  read(offset: number, length: number): Promise<Uint8Array>;
  /** Frees what the file holds in the module's memory. */
  close(): void;
}

/**
 * Random access to a file whose every frame has a seek index: reads the footer, the indexes and
 * the frame headers now, and for each read only the blocks that cover it. `size` defaults to
 * `readAt.size` (which httpReadAt sets).
 */
export function openIndexed(readAt: ReadAt, size?: number): Promise<IndexedFile>;

export interface HttpReadAtOptions {
  fetch?: typeof globalThis.fetch;
  headers?: Record<string, string>;
  /** The bytes asked for by the first request, from the end of the file (default 65536). */
  tail?: number;
}

/** A readAt for openIndexed whose reads are HTTP Range requests, with `size` set from the first answer. */
export function httpReadAt(url: string | URL, options?: HttpReadAtOptions): Promise<ReadAt & { size: number }>;

export const FRAME_MIN_BLOCK_SIZE: number;
export const FRAME_MAX_BLOCK_SIZE: number;
export const FRAME_DEFAULT_BLOCK_SIZE: number;
/** Whether the WebAssembly SIMD build was loaded. */
export const simd: boolean;

export interface SlotpackAPI {
  compress: typeof compress;
  decompress: typeof decompress;
  SlotpackCompressionStream: typeof SlotpackCompressionStream;
  SlotpackDecompressionStream: typeof SlotpackDecompressionStream;
  openIndexed: typeof openIndexed;
  simd: boolean;
}

/** Another instance of the module: `simd` picks the build; `source` gives the module where the caller loads it itself. */
export function load(options?: { simd?: boolean; source?: BufferSource | WebAssembly.Module }): Promise<SlotpackAPI>;
