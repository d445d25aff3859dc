// The personal area and access views in the built page, in Debian's chromium (run after
// `npm run build`): 5,000 sites gathered over 25 pages and filtered per keystroke, a two-factor
// poll-and-paint tick with 1,000 codes, and a keystroke in the filter of 5,000 users. Medians of a
// few runs; every figure ends at the frame after the change.
import { launch_chromium } from "../scripts/chromium.mjs";
import { serve_dist } from "./serve_dist.mjs";

const RUNS = 5;
const SITES = 5000;
const CODES = 1000;
const USERS = 5000;

function install_shell({ sites, codes, users }) {
  const profile = { id: "BENCHBENCHBENCH1", name: "Bench", server_url: "https://bench.example.test", username: "user3", fingerprint: null, kind: "remote" };
  const status = { locked: false, first_run: false, profiles: [profile], contours: [] };
  const tree = { revision: 1, users, permissions: [] };
  const marks = (window.__bench = { first_page: 0, pages: 0, polls: [], input: 0 });
  const answers = { vault_status: status, try_auto_unlock: status, list_personal_accounts: [], sync_profile: { revision: 1, changed: false }, set_ui_language: null, get_tree: tree };
  window.__QUORVANE_SHELL__ = true;
  window.__QUORVANE_INTERNALS__ = {
    invoke: async (operation, args) => {
      if (operation === "list_sites") {
        if (args.offset === 0) marks.first_page = performance.now();
        marks.pages += 1;
        return { sites: sites.slice(args.offset, args.offset + 200), total: sites.length, can_write: true, can_transfer: true, scope: "personal" };
      }
      if (operation === "list_authenticator_codes") {
        const now = Math.floor(Date.now() / 1000);
        const answered = performance.now();
        // The answer's render runs before the next task; the frame after it is the painted tick.
        setTimeout(() => requestAnimationFrame(() => marks.polls.push(performance.now() - answered)));
        return { records: codes.map((code) => ({ ...code, valid_until: now + 30 - (now % 30) })), now };
      }
      return operation in answers ? answers[operation] : Promise.reject(`Command ${operation} not found`);
    },
  };
  document.addEventListener("input", () => (marks.input = performance.now()), true);
}

const data = {
  sites: Array.from({ length: SITES }, (_, i) => ({ id: i + 1, url: `https://site-${i + 1}.example.test/login`, username: `user${i + 1}@mail.test`, created_at: "", updated_at: "" })),
  codes: Array.from({ length: CODES }, (_, i) => ({ id: i + 1, name: `Site ${i + 1}`, url: `https://code-${i + 1}.example.test`, code: String(100000 + i), profile_id: "BENCHBENCHBENCH1", profile_name: "Bench" })),
  users: Array.from({ length: USERS }, (_, i) => ({ id: i + 1, username: `user${i + 1}`, role: ["viewer", "editor", "admin"][i % 3] })),
};

const next_frame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now()))));

async function keystroke(page, label, text) {
  await page.getByLabel(label).first().fill(text);
  return (await next_frame(page)) - (await page.evaluate(() => window.__bench.input));
}

const server = await serve_dist();
const browser = await launch_chromium();
const samples = { gather: [], site_key: [], site_key_all: [], tick: [], user_key: [] };

for (let run = 0; run < RUNS; run += 1) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(() => localStorage.setItem("quorvane.lang", "ru"));
  await page.addInitScript(install_shell, data);
  await page.goto(server.url);
  await page.waitForSelector(".statusbar .badge.ok");

  await page.locator(".topbar button.tab", { hasText: "Сайты" }).click();
  await page.waitForFunction((count) => window.__bench.pages === count / 200 && document.querySelectorAll(".sites-view tbody tr").length > 1, SITES);
  samples.gather.push((await next_frame(page)) - (await page.evaluate(() => window.__bench.first_page)));
  const query = "site-4999.";
  for (let length = 1; length <= query.length; length += 1) samples.site_key.push(await keystroke(page, "Поиск по сайту или логину", query.slice(0, length)));
  samples.site_key_all.push(await keystroke(page, "Поиск по сайту или логину", "example"));

  await page.locator(".topbar button.tab", { hasText: "2FA" }).click();
  await page.waitForFunction(() => window.__bench.polls.length >= 4);
  samples.tick.push(...(await page.evaluate(() => window.__bench.polls.slice(1, 4))));

  await page.locator(".topbar button.tab", { hasText: "Доступ" }).click();
  await page.waitForSelector(".access-management .row-button");
  samples.user_key.push(await keystroke(page, "Поиск пользователя", "user49"));
  await page.close();
}
await browser.close();
server.close();

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)].toFixed(1);
console.log(`medians of ${RUNS} runs:`);
console.log(`  ${SITES} sites gathered over ${SITES / 200} pages, first request to painted list: ${median(samples.gather)} ms`);
const max = (list) => Math.max(...list).toFixed(1);
console.log(`  keystrokes typing "site-4999." into the sites filter: median ${median(samples.site_key)} ms, slowest ${max(samples.site_key)} ms`);
console.log(`  from one hit back to every site hit (200 rows shown anew): ${median(samples.site_key_all)} ms`);
console.log(`  two-factor poll answer to painted tick, ${CODES} codes: ${median(samples.tick)} ms`);
console.log(`  keystroke in the filter of ${USERS} users: ${median(samples.user_key)} ms`);
