// Rendering and search of a 10,000-resource tree in the built page, in Debian's chromium (run after
// `npm run build`): time from the `get_tree` answer to the painted tree, expanding a large
// environment, and search latency per keystroke beyond the 180 ms pause. Medians of a few runs.
import { launch_chromium } from "../scripts/chromium.mjs";
import { serve_dist } from "./serve_dist.mjs";

const RUNS = 5;

function make_tree() {
  const web = {
    id: 2,
    slug: "web",
    name: "Web",
    kind: "builtin",
    instructions_md: "",
    schema_json: [
      { name: "url", type: "url" },
      { name: "host", type: "host" },
      { name: "port", type: "port" },
    ],
  };
  const tree = {
    revision: 1,
    projects: [],
    project_folders: [],
    environments: [],
    folders: [],
    resources: [],
    entries: [],
    team_members: [],
    templates: [web],
    certificates: [],
    users: [{ id: 1, username: "alice", role: "admin" }],
    permissions: [],
    generated_passwords: [],
  };
  let resource_id = 1;
  const add_resource = (environment_id, folder_id, i) =>
    tree.resources.push({
      id: resource_id,
      environment_id,
      folder_id,
      name: `res-${resource_id++}`,
      template_id: 2,
      is_auth_source: false,
      icon_b64: "",
      data: { url: `https://host-${i}.example.test:${8000 + (i % 1000)}/path/${i}`, host: `10.0.${i % 256}.${i % 200}` },
      created_at: "2025-01-01T00:00:00Z",
      updated_at: "2025-01-01T00:00:00Z",
    });
  // 9 projects × 10 environments × 100 resources (5 folders each), and one environment of 1,000 resources.
  for (let p = 1; p <= 9; p += 1) {
    tree.projects.push({ id: p, name: `Project ${p}`, description: "" });
    for (let e = 0; e < 10; e += 1) {
      const environment_id = p * 100 + e;
      tree.environments.push({ id: environment_id, project_id: p, project_folder_id: null, name: `env-${environment_id}`, url: "", dns: "", hosts: "", description: "" });
      for (let f = 0; f < 5; f += 1) tree.folders.push({ id: environment_id * 10 + f, environment_id, parent_folder_id: null, name: `folder-${f}`, icon_b64: "" });
      for (let r = 0; r < 100; r += 1) add_resource(environment_id, r < 50 ? environment_id * 10 + (r % 5) : null, resource_id);
    }
  }
  tree.projects.push({ id: 10, name: "Big", description: "" });
  tree.environments.push({ id: 5000, project_id: 10, project_folder_id: null, name: "big-env", url: "", dns: "", hosts: "", description: "" });
  for (let r = 0; r < 1000; r += 1) add_resource(5000, null, resource_id);
  return tree;
}

function install_shell(tree) {
  const profile = { id: "BENCHBENCHBENCH1", name: "Bench", server_url: "https://bench.example.test", username: "alice", fingerprint: null, kind: "remote" };
  const status = { locked: false, first_run: false, profiles: [profile], contours: [] };
  const marks = (window.__bench = { answers: [], painted: [], input: 0, results: 0 });
  const answers = { vault_status: status, try_auto_unlock: status, list_personal_accounts: [], sync_profile: { revision: 1, changed: false }, set_ui_language: null };
  window.__QUORVANE_SHELL__ = true;
  window.__QUORVANE_INTERNALS__ = {
    invoke: async (operation) => {
      if (operation === "get_tree") {
        const copy = JSON.parse(JSON.stringify(tree));
        marks.answers.push(performance.now());
        // The answer's render runs before the next task; the frame after it is the painted tree.
        setTimeout(() => requestAnimationFrame(() => marks.painted.push(performance.now())));
        return copy;
      }
      return operation in answers ? answers[operation] : Promise.reject(`Command ${operation} not found`);
    },
  };
  document.addEventListener("input", () => (marks.input = performance.now()), true);
  new MutationObserver(() => {
    if (marks.input && !marks.results && (document.querySelector(".search-result") || document.querySelector(".search-results p:not([role])"))) {
      marks.results = performance.now();
    }
  }).observe(document, { childList: true, subtree: true });
}

const server = await serve_dist();
const url = server.url;
const tree = make_tree();
const browser = await launch_chromium();
const samples = { first: [], reload: [], expand: [], scroll: [], search_many: [], search_one: [] };

async function search(page, text) {
  await page.evaluate(() => ((window.__bench.input = 0), (window.__bench.results = 0)));
  await page.getByLabel("Поиск ресурсов…").fill(text);
  await page.waitForFunction(() => window.__bench.results > 0);
  return page.evaluate(() => window.__bench.results - window.__bench.input - 180);
}

for (let run = 0; run < RUNS; run += 1) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(() => localStorage.setItem("quorvane.lang", "ru"));
  await page.addInitScript(install_shell, tree);
  await page.goto(url);
  await page.waitForFunction(() => window.__bench.painted.length >= 2 && document.querySelectorAll(".tree .tree-row").length === 10);
  const marks = await page.evaluate(() => window.__bench);
  samples.first.push(marks.painted[0] - marks.answers[0]);
  samples.reload.push(marks.painted[1] - marks.answers[1]);
  const t0 = await page.evaluate(() => performance.now());
  await page.locator(".tree-row", { hasText: "Big" }).click();
  await page.locator(".tree-row", { hasText: "big-env" }).click();
  // Long lists render 200 rows at once and the rest as they are scrolled near.
  await page.waitForFunction(() => document.querySelectorAll(".tree-row").length > 200 && document.querySelectorAll(".resource-table tbody tr").length >= 200);
  samples.expand.push((await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now()))))) - t0);
  const t1 = await page.evaluate(() => performance.now());
  await page.evaluate(async () => {
    const sidebar = document.querySelector(".sidebar--unbounded");
    while (document.querySelectorAll(".tree-row").length <= 1000) {
      sidebar.scrollTo(0, sidebar.scrollHeight);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    }
  });
  samples.scroll.push((await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now()))))) - t1);
  samples.search_many.push(await search(page, "example.test"));
  samples.search_one.push(await search(page, "host-7777.example"));
  await page.close();
}
await browser.close();
server.close();

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)].toFixed(1);
console.log(`tree of ${tree.resources.length} resources, ${tree.environments.length} environments, ${tree.folders.length} folders; medians of ${RUNS} runs:`);
console.log(`  first get_tree answer to painted tree: ${median(samples.first)} ms`);
console.log(`  second get_tree answer (after sync) to painted tree: ${median(samples.reload)} ms`);
console.log(`  expanding a project and its 1,000-resource environment to painted rows: ${median(samples.expand)} ms (includes two clicks; the first 200 rows of the tree and of the table)`);
console.log(`  scrolling the tree to its end, step by step, until all 1,000 rows are there: ${median(samples.scroll)} ms`);
console.log(`  search beyond the 180 ms pause, all ${tree.resources.length} resources hit: ${median(samples.search_many)} ms`);
console.log(`  search beyond the 180 ms pause, one hit: ${median(samples.search_one)} ms`);
