// The views around the tree in the built page, in Debian's chromium (run after `npm run build`):
// the expirations view of 10,000 dated entries from the tab click to the painted table (its first
// 100 rows; the item list itself is built from the 10,000-resource tree when the view opens), release
// notes of 1 MiB from the click on the update button to the painted notes, and a 16 MiB import
// document from the click on Import to the request reaching the shell (parsing and wrapping).
// Medians of a few runs.
import { launch_chromium } from "../scripts/chromium.mjs";
import { serve_dist } from "./serve_dist.mjs";

const RUNS = Number(process.env.RUNS ?? 5);
const COUNT = 10_000;

function make_tree() {
  const times = { created_at: "2025-01-01T00:00:00Z", updated_at: "2025-01-01T00:00:00Z" };
  const resources = Array.from({ length: COUNT }, (_, i) => ({
    id: i + 1,
    environment_id: 10,
    folder_id: null,
    name: `res-${i}`,
    template_id: 2,
    is_auth_source: false,
    icon_b64: "",
    data: {},
    ...times,
  }));
  const entries = Array.from({ length: COUNT }, (_, i) => ({
    id: i + 1,
    resource_id: i + 1,
    name: `acc-${i}`,
    username: "u",
    password: "p",
    otp_secret: "",
    expires_at: `20${25 + (i % 10)}-0${1 + (i % 9)}-1${i % 10}`,
    note: "",
    ...times,
  }));
  return {
    revision: 1,
    projects: [{ id: 1, name: "Bench", description: "" }],
    project_folders: [],
    environments: [{ id: 10, project_id: 1, project_folder_id: null, name: "env", url: "", dns: "", hosts: "", description: "" }],
    folders: [],
    resources,
    entries,
    team_members: [],
    templates: [{ id: 2, slug: "web", name: "Web", kind: "builtin", instructions_md: "", schema_json: [{ name: "host", type: "host" }] }],
    certificates: [],
    users: [{ id: 1, username: "alice", role: "admin" }],
    permissions: [],
    generated_passwords: [],
  };
}

function release_notes() {
  const sections = [];
  for (let version = 999; version >= 0 && sections.join("").length < 1 << 20; version -= 1) {
    sections.push(`# Quorvane Desktop 1.7.${version}\n\n` + Array.from({ length: 20 }, (_, i) => `- fix ${i} with **bold** and [a link](https://quorvane.test/${version}/${i})\n`).join(""));
  }
  return sections.join("\n");
}

function install_shell({ tree, notes }) {
  const profile = { id: "BENCHBENCHBENCH1", name: "Bench", server_url: "https://bench.example.test", username: "alice", fingerprint: null, kind: "remote" };
  const status = { locked: false, first_run: false, profiles: [profile], contours: [] };
  const offer = { rid: 1, currentVersion: "1.7.0", version: "1.7.999", date: "", body: notes, rawJson: {} };
  const answers = {
    vault_status: status,
    try_auto_unlock: status,
    list_personal_accounts: [],
    sync_profile: { revision: 1, changed: false },
    set_ui_language: null,
    get_tree: tree,
    "plugin:app|version": "1.7.0",
    "plugin:updater|check": offer,
  };
  const marks = (window.__bench = { click: 0, imported: 0 });
  document.addEventListener("click", () => (marks.click = performance.now()), true);
  window.__QUORVANE_SHELL__ = true;
  window.__QUORVANE_INTERNALS__ = {
    invoke: async (operation) => {
      if (operation === "import_resources") {
        marks.imported = performance.now();
        throw "INVALID_IMPORT: bench";
      }
      return operation in answers ? JSON.parse(JSON.stringify(answers[operation])) : Promise.reject(`Command ${operation} not found`);
    },
  };
}

const server = await serve_dist();
const tree = make_tree();
const notes = release_notes();
const document_text = JSON.stringify({
  resources: Array.from({ length: 1000 }, (_, i) => ({ name: `r${i}`, data: { host: "x".repeat(16_000) }, accounts: [] })),
});
const browser = await launch_chromium();
const samples = { expirations: [], notes: [], import: [] };
const frame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now()))));

for (let run = 0; run < RUNS; run += 1) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(() => localStorage.setItem("quorvane.lang", "ru"));
  await page.addInitScript(install_shell, { tree, notes });
  await page.goto(server.url);
  await page.waitForSelector(".statusbar .badge.ok");
  await page.locator(".topbar .tab", { hasText: /^Сроки/ }).click();
  await page.waitForFunction(() => document.querySelectorAll(".expiry-row").length >= 100);
  samples.expirations.push((await frame(page)) - (await page.evaluate(() => window.__bench.click)));

  await page.locator(".update-button").click();
  await page.waitForSelector(".update-markdown a");
  samples.notes.push((await frame(page)) - (await page.evaluate(() => window.__bench.click)));
  await page.keyboard.press("Escape");

  await page.locator(".topbar .tab", { hasText: /^Ресурсы/ }).click();
  await page.locator(".tree-row", { hasText: "Bench" }).click();
  await page.locator(".tree-row", { hasText: /^env/ }).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Импорт ресурсов" }).click();
  await page.getByLabel("JSON с ресурсами").evaluate((area, text) => {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
    setter.call(area, text);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  }, document_text);
  await page.getByRole("button", { name: "Импортировать" }).click();
  await page.waitForFunction(() => window.__bench.imported > 0);
  samples.import.push(await page.evaluate(() => window.__bench.imported - window.__bench.click));
  await page.close();
}
await browser.close();
server.close();

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)].toFixed(1);
console.log(`medians of ${RUNS} runs:`);
console.log(`  expirations of ${COUNT} dated entries from the tab click to the painted table (its first 100 rows): ${median(samples.expirations)} ms`);
console.log(`  release notes of ${(notes.length / 1048576).toFixed(2)} MiB from the click to the painted notes: ${median(samples.notes)} ms`);
console.log(`  an import document of ${(document_text.length / 1048576).toFixed(1)} MiB from the click on Import to the request at the shell: ${median(samples.import)} ms`);
