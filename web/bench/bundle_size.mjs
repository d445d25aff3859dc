// Sizes of the built page (run after `npm run build`): each file raw and as brotli at quality 11,
// the main script apart, and the total the program embeds.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const dist = join(import.meta.dirname, "../dist");
const files = [];
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else files.push(path);
  }
};
walk(dist);

const brotli = (bytes) => brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const html = readFileSync(join(dist, "index.html"), "utf8");
const main = html.match(/src="\/assets\/([^"]+\.js)"/)?.[1];
let raw_total = 0;
let compressed_total = 0;
for (const path of files.sort()) {
  const bytes = readFileSync(path);
  const compressed = brotli(bytes);
  raw_total += bytes.length;
  compressed_total += compressed;
  const name = relative(dist, path);
  console.log(`${name.padEnd(66)} ${String(bytes.length).padStart(9)} ${String(compressed).padStart(9)}${name === `assets/${main}` ? "  (main script)" : ""}`);
}
console.log(`${files.length} files`.padEnd(66), String(raw_total).padStart(9), String(compressed_total).padStart(9));
