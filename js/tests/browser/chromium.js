// Headless Chromium through puppeteer-core, for the browser suite and the benchmark.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

// SLOTPACK_CHROMIUM, else the first of chromium, chromium-browser, google-chrome on PATH.
export function findChromium() {
  if (process.env.SLOTPACK_CHROMIUM) return process.env.SLOTPACK_CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const candidate = path.join(dir, name);
      if (dir && existsSync(candidate)) return candidate;
    }
  }
  return null;
}

// Starts Chromium with a fresh profile; close() ends it and removes the profile.
export async function launchChromium(executablePath) {
  const puppeteer = (await import("puppeteer-core")).default;
  const profile = mkdtempSync(path.join(tmpdir(), "slotpack-chromium-"));
  const args = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox cannot start as root; it is left on for everyone else.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath, headless: true, args, timeout: 60000 });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
