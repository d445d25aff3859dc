// Time to the first render of the built page in Debian's chromium (run after `npm run build`):
// the median of the first contentful paint over a few loads, served from 127.0.0.1.
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { launch_chromium } from "../scripts/chromium.mjs";

const dist = join(import.meta.dirname, "../dist");
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".woff2": "font/woff2" };
const server = createServer(async (request, response) => {
  const path = normalize(new URL(request.url, "http://127.0.0.1").pathname);
  const file = join(dist, path === "/" ? "index.html" : path);
  try {
    const body = await readFile(file);
    response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch_chromium();
const samples = [];
for (let run = 0; run < 7; run += 1) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForSelector(".unlock-logo");
  samples.push(await page.evaluate(() => performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN));
  await page.close();
}
await browser.close();
server.close();
samples.sort((a, b) => a - b);
console.log(`first contentful paint, median of ${samples.length}: ${samples[3].toFixed(1)} ms (min ${samples[0].toFixed(1)}, max ${samples.at(-1).toFixed(1)})`);
