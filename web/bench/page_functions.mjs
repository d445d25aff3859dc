// The page's own list functions in Debian's chromium, built from the sources: `build_expiry_items`
// over a 10,000-resource tree (10,000 dated accounts, 1,000 domains, 1,000 certificates): the tree's
// index (built once per tree and shared by the views), the first call and the median of later ones.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import { launch_chromium } from "../scripts/chromium.mjs";
import { serve_dist } from "./serve_dist.mjs";

const web_root = join(import.meta.dirname, "..");
const dir = mkdtempSync(join(tmpdir(), "quorvane-functions-bench-"));
process.env.NODE_ENV = "production";
await build({
  configFile: join(web_root, "vite.config.ts"),
  mode: "production",
  logLevel: "error",
  build: { outDir: dir, emptyOutDir: true, rollupOptions: { input: join(web_root, "bench/page_functions.html") } },
});
const server = await serve_dist(dir);
const browser = await launch_chromium();
try {
  const page = await browser.newPage();
  await page.goto(`${server.url}bench/page_functions.html`);
  await page.waitForFunction(() => window.bench !== undefined);
  const expiry = await page.evaluate(() => window.bench.expiry_items());
  console.log(
    `build_expiry_items over 10,000 resources (${expiry.items} items): the tree's index ${expiry.index_ms.toFixed(1)} ms, first call ${expiry.first_ms.toFixed(1)} ms, later calls ${expiry.again_ms.toFixed(1)} ms`,
  );
} finally {
  await browser.close();
  server.close();
}
