// The local tools in Debian's chromium: the eight digests of 1 MiB, each cipher over 64 KiB, RSA key
// generation, bcrypt at cost 10 with its longest task, and the JSON tool on a 5 MB document and a
// 100,000-row table in the built page (run after `npm run build`). Medians of a few runs.
import { mkdtempSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { build } from "vite";
import { launch_chromium } from "../scripts/chromium.mjs";
import { serve_dist } from "./serve_dist.mjs";

const web_root = join(import.meta.dirname, "..");
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

async function serve_folder(dir) {
  const server = createServer((request, response) => {
    const path = normalize(new URL(request.url, "http://127.0.0.1").pathname);
    try {
      const body = readFileSync(join(dir, path));
      response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

async function workbench_figures(browser) {
  const dir = mkdtempSync(join(tmpdir(), "quorvane-tools-bench-"));
  process.env.NODE_ENV = "production";
  await build({
    configFile: join(web_root, "vite.config.ts"),
    mode: "production",
    logLevel: "error",
    build: { outDir: dir, emptyOutDir: true, rollupOptions: { input: join(web_root, "bench/tools_bench.html") } },
  });
  const server = await serve_folder(dir);
  const page = await browser.newPage();
  await page.goto(`${server.url}/bench/tools_bench.html`);
  await page.waitForFunction(() => window.bench !== undefined);
  const digests = await page.evaluate(() => window.bench.digests());
  const ciphers = await page.evaluate(() => window.bench.ciphers());
  const bcrypt = await page.evaluate(() => window.bench.bcrypt());
  await page.close();
  server.close();
  return { digests, ciphers, bcrypt };
}

function json_document() {
  const rows = [];
  for (let i = 0; rows.length * 85 < 5_000_000; i += 1) rows.push({ id: i, name: `row ${i}`, tags: ["a", "b"], nested: { value: i * 1.5, ok: i % 2 === 0 } });
  return JSON.stringify(rows);
}

/** Time from the click until the frame holding the result is painted. */
async function json_tool_figures(browser) {
  const dist = await serve_dist();
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(() => {
    const status = { locked: false, first_run: false, profiles: [], contours: [] };
    window.__QUORVANE_SHELL__ = true;
    window.__QUORVANE_INTERNALS__ = { invoke: async (operation) => (operation === "vault_status" || operation === "try_auto_unlock" ? status : null) };
    localStorage.setItem("quorvane.lang", "en");
  });
  const measure = async (input, button, selector) => {
    // A fresh page each time, so that no earlier result is taken down within the measured time.
    await page.goto(dist.url);
    await page.locator(".topbar .tab", { hasText: /^Tools/ }).click();
    await page.getByRole("button", { name: "JSON", exact: true }).click();
    // The input is laid out before the measured click (a pasted document costs that once).
    await page.evaluate(
      (text) =>
        new Promise((resolve) => {
          const area = document.querySelector("textarea");
          Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(area, text);
          area.dispatchEvent(new Event("input", { bubbles: true }));
          requestAnimationFrame(() => setTimeout(resolve, 0));
        }),
      input,
    );
    return page.evaluate(
      ([name, wanted]) =>
        new Promise((resolve) => {
          const button = [...document.querySelectorAll("button")].find((b) => b.textContent === name);
          const start = performance.now();
          button.click();
          // Painted: the task after the frame that holds the result.
          const check = () => (document.querySelector(wanted) ? requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0)) : requestAnimationFrame(check));
          check();
        }),
      [button, selector],
    );
  };
  const documentText = json_document();
  const table_rows = JSON.stringify(Array.from({ length: 100_000 }, (_, i) => ({ id: i, name: `n${i}` })));
  const figures = {
    document_bytes: documentText.length,
    format_ms: await measure(documentText, "Format", "pre.tool-output:not(:empty)"),
    tree_ms: await measure(documentText, "Tree", ".json-tree"),
    table_100k_first_rows_ms: await measure(table_rows, "Table", ".json-table tbody tr"),
    table_rows_painted_first: await page.evaluate(() => document.querySelectorAll(".json-table tbody tr").length),
  };
  await page.close();
  dist.close();
  return figures;
}

const browser = await launch_chromium();
try {
  const workbench = await workbench_figures(browser);
  const mib_per_s = (ms) => (1000 / ms).toFixed(1);
  console.log("eight digests of 1 MiB:", workbench.digests.all_eight_ms.toFixed(1), "ms");
  for (const [label, ms] of Object.entries(workbench.digests.each_ms)) console.log(`  ${label.padEnd(12)} ${ms.toFixed(1).padStart(7)} ms  ${mib_per_s(ms)} MiB/s`);
  console.log("each cipher over 64 KiB (key, IV, encryption and package):");
  for (const [mode, ms] of Object.entries(workbench.ciphers)) console.log(`  ${mode.padEnd(34)} ${ms.toFixed(1).padStart(7)} ms`);
  console.log("bcrypt cost 10:", workbench.bcrypt.cost_10_ms.toFixed(0), "ms; longest task:", workbench.bcrypt.longest_task_ms.toFixed(0), "ms (0: none over 50 ms)");
  console.log("JSON tool:", await json_tool_figures(browser));
} finally {
  await browser.close();
}
