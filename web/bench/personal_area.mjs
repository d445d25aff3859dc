// The personal area and access views in the built page, in Debian's chromium (run after
// `npm run build`): 5,000 sites gathered over 25 pages and filtered per keystroke, a two-factor
// poll-and-paint tick with 1,000 codes, and a keystroke in the filter of 5,000 users. Medians of a
// few runs; every figure ends at the frame after the change (a keystroke's at its next frame and at
// the frame holding all the rows it gives).
import { loadavg } from "node:os";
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
  // A keystroke, timed in the page: from the input event to the task after the next painted frame
  // (the keystroke's own render), and to that after the first frame holding the rows the filter
  // wants (`marks.rows` of `marks.selector`; the rows below the view may come in a later render).
  marks.key = [];
  document.addEventListener(
    "input",
    () => {
      const start = performance.now();
      marks.key = [];
      requestAnimationFrame(() => setTimeout(() => (marks.key[0] = performance.now() - start)));
      const check = () => (document.querySelectorAll(marks.selector).length === marks.rows ? setTimeout(() => (marks.key[1] = performance.now() - start)) : requestAnimationFrame(check));
      requestAnimationFrame(check);
    },
    true,
  );
}

const data = {
  sites: Array.from({ length: SITES }, (_, i) => ({ id: i + 1, url: `https://site-${i + 1}.example.test/login`, username: `user${i + 1}@mail.test`, created_at: "", updated_at: "" })),
  codes: Array.from({ length: CODES }, (_, i) => ({
    id: i + 1,
    name: `Site ${i + 1}`,
    url: `https://code-${i + 1}.example.test`,
    code: String(100000 + i),
    profile_id: "BENCHBENCHBENCH1",
    profile_name: "Bench",
  })),
  users: Array.from({ length: USERS }, (_, i) => ({ id: i + 1, username: `user${i + 1}`, role: ["viewer", "editor", "admin"][i % 3] })),
};

const next_frame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now()))));

/** A keystroke's two times: its next frame, and the frame with the `rows` of `selector` it gives. */
async function keystroke(page, label, text, selector, rows) {
  await page.evaluate(([wanted, count]) => Object.assign(window.__bench, { selector: wanted, rows: count }), [selector, rows]);
  await page.getByLabel(label).first().fill(text);
  await page.waitForFunction(() => window.__bench.key.length === 2 && window.__bench.key[0] !== undefined);
  return page.evaluate(() => window.__bench.key);
}

const SITE_ROWS = ".sites-view tbody tr:not(.reveal-more, [hidden])";
const USER_ROWS = ".access-management .row-button";
/** The sites whose address or user name hold the text, at most the list's first step of 200. */
const site_hits = (text) => Math.min(200, data.sites.filter((site) => `${site.url} ${site.username}`.includes(text)).length);

const server = await serve_dist();
const browser = await launch_chromium();
const samples = { gather: [], site_key: [], site_key_rows: [], site_key_all: [], site_key_all_rows: [], tick: [], user_key: [], user_key_rows: [] };
/** Each keystroke's next-frame times over the runs, by the text typed. */
const site_key_by_text = new Map();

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
  for (let length = 1; length <= query.length; length += 1) {
    const text = query.slice(0, length);
    const [frame, rows] = await keystroke(page, "Поиск по сайту или логину", text, SITE_ROWS, site_hits(text));
    samples.site_key.push(frame);
    samples.site_key_rows.push(rows);
    site_key_by_text.set(text, [...(site_key_by_text.get(text) ?? []), frame]);
  }
  const [frame, rows] = await keystroke(page, "Поиск по сайту или логину", "example", SITE_ROWS, 200);
  samples.site_key_all.push(frame);
  samples.site_key_all_rows.push(rows);

  await page.locator(".topbar button.tab", { hasText: "2FA" }).click();
  await page.waitForFunction(() => window.__bench.polls.length >= 4);
  samples.tick.push(...(await page.evaluate(() => window.__bench.polls.slice(1, 4))));

  await page.locator(".topbar button.tab", { hasText: "Доступ" }).click();
  await page.waitForSelector(".access-management .row-button");
  const users = Math.min(200, data.users.filter((user) => user.username.includes("user49")).length);
  const [user_frame, user_rows] = await keystroke(page, "Поиск пользователя", "user49", USER_ROWS, users);
  samples.user_key.push(user_frame);
  samples.user_key_rows.push(user_rows);
  await page.close();
}
await browser.close();
server.close();

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)].toFixed(1);
console.log(`medians of ${RUNS} runs:`);
console.log(`  ${SITES} sites gathered over ${SITES / 200} pages, first request to painted list: ${median(samples.gather)} ms`);
const max = (list) => Math.max(...list).toFixed(1);
console.log(`  keystrokes typing "site-4999." into the sites filter, to the next painted frame: median ${median(samples.site_key)} ms, slowest ${max(samples.site_key)} ms`);
console.log(`    and to the frame with all its hits (at most 200 rows): median ${median(samples.site_key_rows)} ms, slowest ${max(samples.site_key_rows)} ms`);
console.log(`  from one hit back to every site hit (200 rows shown anew): next frame ${median(samples.site_key_all)} ms, all 200 rows ${median(samples.site_key_all_rows)} ms`);
// The keystrokes that change the rows shown: those whose first 200 hits differ from the text before.
const first_hits = (text) =>
  data.sites
    .filter((site) => `${site.url} ${site.username}`.includes(text))
    .slice(0, 200)
    .map((site) => site.id)
    .join();
const changing = [...site_key_by_text].filter(([text]) => first_hits(text) !== first_hits(text.slice(0, -1)));
const changing_medians = [...changing.map(([text, times]) => [text, median(times)]), ["back to every site", median(samples.site_key_all)]];
console.log(
  `  keystrokes that change the hits, next frame, each a median of runs: ${changing_medians.map(([text, time]) => `"${text}" ${time} ms`).join(", ")}; slowest ${Math.max(...changing_medians.map(([, time]) => Number(time))).toFixed(1)} ms`,
);
console.log(`  two-factor poll answer to painted tick, ${CODES} codes: ${median(samples.tick)} ms`);
console.log(`  keystroke in the filter of ${USERS} users: next frame ${median(samples.user_key)} ms, all its hits ${median(samples.user_key_rows)} ms`);
console.log(
  `  load average at the end (1, 5, 15 min): ${loadavg()
    .map((load) => load.toFixed(2))
    .join(", ")}`,
);
