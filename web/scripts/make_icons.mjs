// Draws the application's pictures once: the 104 catalog tiles (64×64), the favicon (32×32) and the
// logo (512×512). Stored catalog values are these files' bytes, so an existing file is never redrawn.
// Run: npm run icons
import { existsSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { readFileSync } from "node:fs";
import { launch_chromium } from "./chromium.mjs";

const web_root = join(dirname(fileURLToPath(import.meta.url)), "..");
// The ids and names, read from the catalog module.
const ICON_CATALOG_NAMES = [...readFileSync(join(web_root, "core/icon_catalog.ts"), "utf8").matchAll(/\["([a-z0-9-]+)", "([^"]+)"\]/g)].map((m) => [m[1], m[2]]);
const PALETTE = ["#16342b", "#2d4b41", "#1f5f8b", "#6b3fa0", "#a0421f", "#1f7a5c", "#8b1f4d", "#4a5560", "#0f6e75", "#7a5c1f"];

function monogram(id, name) {
  const fixed = {
    ssh: "SSH",
    web: "WWW",
    database: "DB",
    "ms-teams": "MT",
    k3s: "K3s",
    etcd: "etcd",
    opa: "OPA",
    openshift: "OS",
    graphite: "Gt",
    grpc: "gRPC",
    traefik: "Tf",
    trello: "Tl",
  };
  if (fixed[id]) return fixed[id];
  const words = name.split(/[\s-]+/).filter(Boolean);
  if (words.length > 1) return (words[0][0] + words[1][0]).toUpperCase();
  return name[0].toUpperCase() + (name[1] ?? "").toLowerCase();
}

function colour(id) {
  let hash = 0;
  for (const c of id) hash = (hash * 31 + c.charCodeAt(0)) >>> 0;
  return PALETTE[hash % PALETTE.length];
}

function draw_tile(text, background) {
  const canvas = document.createElement("canvas");
  canvas.width = 64;
  canvas.height = 64;
  const g = canvas.getContext("2d");
  g.fillStyle = background;
  g.beginPath();
  g.roundRect(2, 2, 60, 60, 12);
  g.fill();
  g.fillStyle = "#00ff66";
  g.beginPath();
  g.arc(52, 12, 4, 0, Math.PI * 2);
  g.fill();
  g.fillStyle = "#ffffff";
  g.textAlign = "center";
  g.textBaseline = "middle";
  const size = text.length >= 4 ? 18 : text.length === 3 ? 21 : 27;
  g.font = `bold ${size}px "DejaVu Sans", sans-serif`;
  g.fillText(text, 32, 35);
  return canvas.toDataURL("image/png");
}

function draw_logo(size) {
  const canvas = document.createElement("canvas");
  canvas.width = size;
  canvas.height = size;
  const g = canvas.getContext("2d");
  const u = size / 32;
  // the book: a dark green cover with a lighter spine and page edge
  g.fillStyle = "#0e241d";
  g.beginPath();
  g.roundRect(6 * u, 2.5 * u, 22 * u, 27 * u, 2.5 * u);
  g.fill();
  g.fillStyle = "#16342b";
  g.beginPath();
  g.roundRect(4 * u, 2 * u, 22 * u, 27 * u, 2.5 * u);
  g.fill();
  g.fillStyle = "#2d4b41";
  g.fillRect(4 * u, 2 * u, 3 * u, 27 * u);
  // the circle with a network of lines and nodes
  const cx = 16.5 * u;
  const cy = 15.5 * u;
  const r = 7.5 * u;
  g.strokeStyle = "#00ff66";
  g.lineWidth = 1.3 * u;
  g.beginPath();
  g.arc(cx, cy, r, 0, Math.PI * 2);
  g.stroke();
  const nodes = [
    [-0.55, -0.45],
    [0.5, -0.5],
    [0.05, 0.05],
    [-0.5, 0.45],
    [0.55, 0.4],
    [0, -0.8],
  ].map(([x, y]) => [cx + x * r, cy + y * r]);
  const links = [
    [0, 2],
    [1, 2],
    [2, 3],
    [2, 4],
    [0, 5],
    [5, 1],
    [3, 4],
    [0, 3],
    [1, 4],
  ];
  g.lineWidth = 0.7 * u;
  g.strokeStyle = "#5dffa0";
  for (const [a, b] of links) {
    g.beginPath();
    g.moveTo(nodes[a][0], nodes[a][1]);
    g.lineTo(nodes[b][0], nodes[b][1]);
    g.stroke();
  }
  g.fillStyle = "#00ff66";
  for (const [x, y] of nodes) {
    g.beginPath();
    g.arc(x, y, 1.1 * u, 0, Math.PI * 2);
    g.fill();
  }
  return canvas.toDataURL("image/png");
}

function write_png(path, data_url) {
  writeFileSync(path, Buffer.from(data_url.slice(data_url.indexOf(",") + 1), "base64"));
  console.log("wrote", path);
}

const browser = await launch_chromium();
const page = await browser.newPage();
await page.setContent("<html><body></body></html>");
for (const [id, name] of ICON_CATALOG_NAMES) {
  const path = join(web_root, "core/icons", `${id}.png`);
  if (existsSync(path)) continue;
  write_png(path, await page.evaluate(`(${draw_tile})(${JSON.stringify(monogram(id, name))}, ${JSON.stringify(colour(id))})`));
}
for (const [path, size] of [
  [join(web_root, "public/favicon.png"), 32],
  [join(web_root, "app/icon.png"), 512],
]) {
  if (existsSync(path)) continue;
  write_png(path, await page.evaluate(`(${draw_logo})(${size})`));
}
await browser.close();

// Every picture must be its own: a stored value names exactly one catalog entry.
const seen = new Map();
for (const [id] of ICON_CATALOG_NAMES) {
  const bytes = readFileSync(join(web_root, "core/icons", `${id}.png`)).toString("base64");
  if (seen.has(bytes)) throw new Error(`${id} draws the same picture as ${seen.get(bytes)}`);
  seen.set(bytes, id);
}
