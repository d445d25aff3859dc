// Resources and passwords in the built page, in Debian's chromium (run after `npm run build`):
// a resource with 1,000 accounts, half with one-time codes, from the click to the painted table (its first
// 30 accounts, some 3,300 px), and the next 30 from the scroll that brings the table's end near;
// one tick of the shared one-time-code clock; a keystroke in a form of 200 template fields; ten
// 64-character passwords from a click on Generate. Medians of a few runs.
import { launch_chromium } from "../scripts/chromium.mjs";
import { serve_dist } from "./serve_dist.mjs";

const RUNS = Number(process.env.RUNS ?? 5);
const SECRET = "JBSWY3DPEHPK3PXP";

function make_tree() {
  const fields = Array.from({ length: 200 }, (_, i) => ({ name: `field-${i}`, type: i % 10 === 0 ? "url" : "text" }));
  const big = { id: 3, slug: "big", name: "Big", kind: "custom", instructions_md: "", schema_json: fields };
  const ssh = {
    id: 1,
    slug: "ssh",
    name: "SSH",
    kind: "builtin",
    instructions_md: "",
    schema_json: [
      { name: "host", type: "host" },
      { name: "port", type: "port" },
    ],
  };
  const times = { created_at: "2025-01-01T00:00:00Z", updated_at: "2025-01-01T00:00:00Z" };
  const resource = (id, name, template_id, data) => ({ id, environment_id: 10, folder_id: null, name, template_id, is_auth_source: false, icon_b64: "", data, ...times });
  const entries = Array.from({ length: 1000 }, (_, i) => ({
    id: i + 1,
    resource_id: 100,
    name: `account-${i}`,
    username: `user${i}`,
    password: `pw-${i}`,
    otp_secret: i % 2 === 0 ? SECRET : "",
    expires_at: i % 3 === 0 ? "2030-01-01" : "",
    note: "",
    ...times,
  }));
  return {
    revision: 1,
    projects: [{ id: 1, name: "Bench", description: "" }],
    project_folders: [],
    environments: [{ id: 10, project_id: 1, project_folder_id: null, name: "env", url: "", dns: "", hosts: "", description: "" }],
    folders: [],
    resources: [resource(100, "many", 1, { host: "10.0.0.5" }), resource(101, "wide", 3, Object.fromEntries(fields.map((f) => [f.name, "value"])))],
    entries,
    team_members: [],
    templates: [ssh, big],
    certificates: [],
    users: [{ id: 1, username: "alice", role: "admin" }],
    permissions: [],
    generated_passwords: [],
  };
}

function install_shell(tree) {
  const profile = { id: "BENCHBENCHBENCH1", name: "Bench", server_url: "https://bench.example.test", username: "alice", fingerprint: null, kind: "remote" };
  const status = { locked: false, first_run: false, profiles: [profile], contours: [] };
  const answers = {
    vault_status: status,
    try_auto_unlock: status,
    list_personal_accounts: [],
    sync_profile: { revision: 1, changed: false },
    set_ui_language: null,
    get_tree: tree,
    quick_actions: [],
  };
  window.__QUORVANE_SHELL__ = true;
  window.__QUORVANE_INTERNALS__ = { invoke: async (operation) => (operation in answers ? JSON.parse(JSON.stringify(answers[operation])) : Promise.reject(`Command ${operation} not found`)) };
  // Ticks of the one-second clock: from the timer's start to the first change of the page after it.
  const marks = (window.__bench = { ticks: [], tick_start: 0, input: [], click: 0 });
  document.addEventListener("click", () => (marks.click = performance.now()), true);
  const set_interval = window.setInterval;
  window.setInterval = (callback, delay, ...rest) =>
    set_interval(() => {
      if (delay === 1000) marks.tick_start = performance.now();
      callback(...rest);
    }, delay);
  new MutationObserver(() => {
    if (marks.tick_start) {
      marks.ticks.push(performance.now() - marks.tick_start);
      marks.tick_start = 0;
    }
  }).observe(document, { attributes: true, childList: true, subtree: true, characterData: true });
  // A keystroke: React renders inside the input event, before a listener on the window sees it bubble.
  let started = 0;
  document.addEventListener("input", () => (started = performance.now()), true);
  window.addEventListener("input", () => marks.input.push(performance.now() - started));
}

const server = await serve_dist();
const tree = make_tree();
const browser = await launch_chromium();
const samples = { paint: [], step: [], tick: [], key: [], passwords: [] };
const frame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now()))));

for (let run = 0; run < RUNS; run += 1) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(() => localStorage.setItem("quorvane.lang", "ru"));
  await page.addInitScript(install_shell, tree);
  await page.goto(server.url);
  await page.waitForSelector(".statusbar .badge.ok");
  await page.locator(".tree-row", { hasText: "Bench" }).click();
  await page.locator(".tree-row", { hasText: /^env/ }).click();
  await page.locator(".tree-row", { hasText: "many" }).click();
  await page.waitForFunction(() => document.querySelectorAll(".accounts-table .account-row").length >= 30);
  samples.paint.push((await frame(page)) - (await page.evaluate(() => window.__bench.click)));
  const scrolled = await page.evaluate(() => {
    document.querySelector(".accounts-table .reveal-more").scrollIntoView();
    return performance.now();
  });
  await page.waitForFunction(() => document.querySelectorAll(".accounts-table .account-row").length >= 60);
  samples.step.push((await frame(page)) - scrolled);
  // All rows, so that the tick moves 500 bars: long lists grow as their end comes near the view.
  await page.evaluate(async () => {
    while (document.querySelectorAll(".accounts-table .account-row").length < 1000) {
      const sentinel = document.querySelector(".accounts-table .reveal-more");
      sentinel?.scrollIntoView();
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    }
  });
  await page.waitForFunction(() => document.querySelectorAll(".otp-code").length === 500 && [...document.querySelectorAll(".otp-code")].every((c) => c.textContent !== "······"));
  await page.evaluate(() => (window.__bench.ticks = []));
  await page.waitForFunction(() => window.__bench.ticks.length >= 3, null, { timeout: 10_000 });
  samples.tick.push(...(await page.evaluate(() => window.__bench.ticks)));

  await page.locator(".tree-row", { hasText: "wide" }).click();
  await page.locator(".resource-heading").getByRole("button", { name: "Действия" }).click();
  await page.getByRole("menuitem", { name: "Редактировать" }).click();
  const field = page.getByLabel("field-100");
  await field.click();
  await page.evaluate(() => (window.__bench.input = []));
  await page.keyboard.type("abcdefghij");
  samples.key.push(...(await page.evaluate(() => window.__bench.input)));
  await page.getByRole("button", { name: "Отмена" }).click();
  await page.getByRole("button", { name: "Отказаться от изменений" }).click();

  await page.locator(".topbar .tab", { hasText: /^Инструменты/ }).click();
  await page.getByLabel("Длина").fill("64");
  await page.getByLabel("Вариантов").fill("10");
  await page.getByRole("button", { name: "Сгенерировать" }).click();
  await page.waitForFunction(() => document.querySelectorAll(".password-output-value").length === 10 && [...document.querySelectorAll(".password-output-value")].every((i) => i.value.length === 64));
  samples.passwords.push((await frame(page)) - (await page.evaluate(() => window.__bench.click)));
  await page.close();
}
await browser.close();
server.close();

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)].toFixed(1);
const max = (list) => Math.max(...list).toFixed(1);
console.log(`medians of ${RUNS} runs:`);
console.log(`  a resource with 1,000 accounts (500 one-time codes) from the click to the painted table (its first 30 accounts): ${median(samples.paint)} ms`);
console.log(`  the next 30 accounts from the scroll that brings the table's end near: ${median(samples.step)} ms`);
console.log(`  one tick of the one-time-code clock with 500 codes shown: median ${median(samples.tick)} ms, worst ${max(samples.tick)} ms (${samples.tick.length} ticks)`);
console.log(`  a keystroke in a form of 200 template fields: median ${median(samples.key)} ms, worst ${max(samples.key)} ms`);
console.log(`  ten 64-character passwords from the click on Generate to the painted list: ${median(samples.passwords)} ms `);
