// readAt on fetch with HTTP Range requests, for openIndexed.

// Gives a readAt for the file at `url` whose reads are Range requests, with its `size` set.
// The first request asks for the last `tail` bytes (a suffix range), which tells the size and
// usually holds the whole seek index, so that reading the index costs one more request per frame
// (its header); later reads ask for exactly the bytes that they need. A server that answers with
// the whole file (200) is served from that copy. `fetch` and `headers` (for credentials) go
// into every request. Across origins the server must allow the Range header and expose
// Content-Range.
export async function httpReadAt(url, { fetch = globalThis.fetch, headers = {}, tail = 65536 } = {}) {
  if (!Number.isSafeInteger(tail) || tail < 1) throw new TypeError("slotpack: tail must be a positive whole number");
  const request = (range) => fetch(url, { headers: { ...headers, Range: range } });
  const first = await request(`bytes=-${tail}`);
  let size, kept, keptOffset;
  if (first.status === 206) {
    const range = parseContentRange(first.headers.get("Content-Range"));
    if (range === null || range.size === null) throw new Error(`slotpack: ${url}: no usable Content-Range in the answer`);
    size = range.size;
    kept = new Uint8Array(await first.arrayBuffer());
    keptOffset = range.start;
  } else if (first.status === 200) {
    kept = new Uint8Array(await first.arrayBuffer());
    keptOffset = 0;
    size = kept.length;
  } else if (first.status === 416) {
    // A suffix range of an empty file cannot be satisfied.
    const range = parseContentRange(first.headers.get("Content-Range"));
    await first.body?.cancel();
    if (range === null || range.size !== 0) throw new Error(`slotpack: ${url}: HTTP 416`);
    size = 0;
    kept = new Uint8Array(0);
    keptOffset = 0;
  } else {
    await first.body?.cancel();
    throw new Error(`slotpack: ${url}: HTTP ${first.status}`);
  }
  const wholeFile = keptOffset === 0 && kept.length === size;

  async function readAt(offset, length) {
    const end = Math.min(offset + length, size);
    if (offset >= end) return new Uint8Array(0);
    if (offset >= keptOffset && end <= keptOffset + kept.length) {
      return kept.subarray(offset - keptOffset, end - keptOffset);
    }
    if (wholeFile) return kept.subarray(offset, end);
    if (offset < keptOffset && end > keptOffset && end <= keptOffset + kept.length) {
      // Only the part before the bytes kept is asked for.
      const before = await readAt(offset, keptOffset - offset);
      const joined = new Uint8Array(end - offset);
      joined.set(before);
      joined.set(kept.subarray(0, end - keptOffset), before.length);
      return joined;
    }
    const response = await request(`bytes=${offset}-${end - 1}`);
    if (response.status === 200) {
      // The server ignored the range.
      const all = new Uint8Array(await response.arrayBuffer());
      return all.subarray(offset, end);
    }
    if (response.status !== 206) {
      await response.body?.cancel();
      throw new Error(`slotpack: ${url}: HTTP ${response.status} for bytes ${offset}-${end - 1}`);
    }
    const range = parseContentRange(response.headers.get("Content-Range"));
    if (range === null || range.start !== offset) throw new Error(`slotpack: ${url}: the answer is not the range asked for`);
    return new Uint8Array(await response.arrayBuffer());
  }
  readAt.size = size;
  return readAt;
}

// "bytes START-END/SIZE" or "bytes */SIZE"; SIZE may be "*".
function parseContentRange(value) {
  const m = /^bytes\s+(?:(\d+)-(\d+)|\*)\/(\d+|\*)$/i.exec(value?.trim() ?? "");
  if (m === null) return null;
  return {
    start: m[1] === undefined ? null : Number(m[1]),
    end: m[2] === undefined ? null : Number(m[2]),
    size: m[3] === "*" ? null : Number(m[3]),
  };
}
