// Builds the page (and the component harness) from the sources, serves the result on 127.0.0.1
// and drives it with Debian's chromium.
import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import type { AddressInfo } from "node:net";
import { build } from "vite";
import { launch_chromium } from "../../scripts/chromium.mjs";

export const WEB_ROOT = join(import.meta.dirname, "../..");

/** A production build, as `npm run build` makes it (the test runner's NODE_ENV would give React's development build). */
export async function build_page(outDir: string, input?: string): Promise<void> {
  const node_env = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await build({
      configFile: join(WEB_ROOT, "vite.config.ts"),
      mode: "production",
      logLevel: "error",
      build: { outDir, emptyOutDir: true, ...(input ? { rollupOptions: { input } } : {}) },
    });
  } finally {
    process.env.NODE_ENV = node_env;
  }
}

export function temporary_dir(prefix: string): string {
  return mkdtempSync(join(tmpdir(), prefix));
}

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".txt": "text/plain",
};

/** Serves a built folder; an unknown path gets the given HTML document, as the shell does. */
export async function serve(dir: string, fallback = "index.html"): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(dir, path);
    let body: Buffer;
    try {
      body = await readFile(file);
    } catch {
      file = join(dir, fallback);
      body = await readFile(file);
    }
    response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(() => resolve())) };
}

export { launch_chromium };
