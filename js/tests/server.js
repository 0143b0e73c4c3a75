// A static HTTP server on 127.0.0.1 for the tests: GET and HEAD of files under the folders it
// is given, with single byte ranges (206, suffix ranges, 416 past the end). It counts requests
// and body bytes, which the tests read through /__stats.
import { createServer } from "node:http";
import { open, stat } from "node:fs/promises";
import path from "node:path";

const TYPES = { ".js": "text/javascript", ".json": "application/json", ".html": "text/html", ".wasm": "application/wasm" };

// `roots`: URL prefix ("/fixtures/") -> folder. Gives the server and its base URL.
export async function startServer(roots) {
  const stats = { requests: 0, bytes: 0 };
  const server = createServer(async (request, response) => {
    try {
      await answer(request, response);
    } catch (error) {
      if (!response.headersSent) response.writeHead(500);
      response.end(String(error));
    }
  });
  async function answer(request, response) {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname === "/__stats") {
      response.writeHead(200, { "Content-Type": "application/json", "Cache-Control": "no-store" });
      response.end(JSON.stringify(stats));
      if (url.searchParams.has("reset")) stats.requests = stats.bytes = 0;
      return;
    }
    const prefix = Object.keys(roots).find((p) => url.pathname.startsWith(p));
    if (prefix === undefined || (request.method !== "GET" && request.method !== "HEAD")) {
      response.writeHead(404).end();
      return;
    }
    const root = path.resolve(roots[prefix]);
    const file = path.resolve(root, decodeURIComponent(url.pathname.slice(prefix.length)));
    if (file !== root && !file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    let info;
    try {
      info = await stat(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    if (!info.isFile()) {
      response.writeHead(404).end();
      return;
    }
    stats.requests++;
    const size = info.size;
    const headers = {
      "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream",
      "Accept-Ranges": "bytes",
      "Cache-Control": "no-store",
    };
    let start = 0, end = size - 1, status = 200;
    const range = request.headers.range;
    if (range !== undefined) {
      const m = /^bytes=(\d*)-(\d*)$/.exec(range.trim());
      if (m === null || (m[1] === "" && m[2] === "")) {
        response.writeHead(416, { "Content-Range": `bytes */${size}` }).end();
        return;
      }
      if (m[1] === "") {
        start = Math.max(0, size - Number(m[2]));
      } else {
        start = Number(m[1]);
        end = m[2] === "" ? size - 1 : Math.min(Number(m[2]), size - 1);
      }
      if (start >= size || start > end || (m[1] === "" && Number(m[2]) === 0)) {
        response.writeHead(416, { "Content-Range": `bytes */${size}` }).end();
        return;
      }
      status = 206;
      headers["Content-Range"] = `bytes ${start}-${end}/${size}`;
    }
    const length = Math.max(0, end - start + 1);
    headers["Content-Length"] = String(length);
    response.writeHead(status, headers);
    if (request.method === "HEAD" || length === 0) {
      response.end();
      return;
    }
    const handle = await open(file);
    try {
      const buffer = Buffer.alloc(length);
      await handle.read(buffer, 0, length, start);
      stats.bytes += length;
      response.end(buffer);
    } finally {
      await handle.close();
    }
  }
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}` };
}
