// Runs the test files of tests/ in headless Chromium through puppeteer-core: the page and the
// fixtures come from a local server on 127.0.0.1 that serves byte ranges.
//
// Usage: SLOTPACK_JS_FIXTURES=DIR node tests/browser/run.js [FILE.test.js...]
// Chromium is the one named by SLOTPACK_CHROMIUM, else the first of chromium, chromium-browser,
// google-chrome on PATH. Exits 77 (a skip for CTest) when Chromium or puppeteer-core is missing.
import { readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startServer } from "../server.js";
import { findChromium, launchChromium } from "./chromium.js";

const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
const packageDir = path.resolve(here, "../..");

const fixtures = process.env.SLOTPACK_JS_FIXTURES;
if (!fixtures) {
  console.error("SLOTPACK_JS_FIXTURES names no folder: make it with tests/make_fixtures.py");
  process.exit(2);
}
const chromium = findChromium();
if (chromium === null) {
  console.log("skipped: no Chromium (set SLOTPACK_CHROMIUM or put chromium on PATH)");
  process.exit(SKIP);
}
try {
  await import("puppeteer-core");
} catch {
  console.log("skipped: puppeteer-core is not installed (npm ci in js/)");
  process.exit(SKIP);
}

const files = process.argv.slice(2).length > 0
  ? process.argv.slice(2).map((f) => path.basename(f))
  : readdirSync(path.join(packageDir, "tests")).filter((f) => f.endsWith(".test.js")).sort();

const { server, url } = await startServer({ "/fixtures/": fixtures, "/": packageDir });
let failed = 0, passed = 0, skipped = 0;
const { browser, close } = await launchChromium(chromium);
try {
  const page = await browser.newPage();
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  page.on("console", (message) => {
    // Answers of 404 and 416 are what some tests ask for.
    if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) console.error(`console: ${message.text()}`);
  });
  const version = await browser.version();
  console.log(`# ${version}, ${files.length} test files`);
  await page.goto(`${url}/tests/browser/index.html?files=${files.join(",")}`);
  await page.waitForFunction(() => window.slotpackResults?.done, { timeout: 600000, polling: 200 });
  const results = await page.evaluate(() => window.slotpackResults.results);
  results.forEach((r, i) => {
    if (r.status === "pass") passed++;
    else if (r.status === "skip") skipped++;
    else failed++;
    const word = r.status === "fail" ? "not ok" : "ok";
    const note = r.status === "skip" ? ` # SKIP ${r.reason}` : ` (${Math.round(r.ms)} ms)`;
    console.log(`${word} ${i + 1} - ${r.name}${note}`);
    if (r.error) console.log(r.error.replace(/^/gm, "  # "));
  });
  if (results.length === 0) failed++;
} finally {
  await close();
  server.close();
}
console.log(`browser: ${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
