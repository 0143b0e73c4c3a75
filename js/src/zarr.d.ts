/** The Python codec's config. */
export interface SlotpackCodecConfig {
  block_size?: number;
  content_checksum?: boolean;
  block_checksum?: boolean;
}

/** The slotpack codec for zarrita: each chunk one slotpack frame. */
export class SlotpackCodec {
  readonly kind: "bytes_to_bytes";
  static readonly codecId: "slotpack";
  constructor(config?: SlotpackCodecConfig);
  static fromConfig(config: SlotpackCodecConfig): SlotpackCodec;
  encode(data: Uint8Array): Uint8Array;
  decode(data: Uint8Array): Uint8Array;
}

/** Adds the codec to a zarrita codec registry under "slotpack" and "numcodecs.slotpack". */
export function registerSlotpack(registry: Map<string, () => unknown>): void;
