// @vitest-environment node
// The resource tree of the built page: counts, expansion, moves, renames, search and the context menu.
import { describe, expect, it } from "vitest";
import { entry, environment, folder, project, project_folder, remote_profile, resource, snapshot } from "../support/store_fixtures";
import { open_synced, settle, tree_row, use_built_page, wait_for_call, type AppPage } from "./app_support";

const open = use_built_page();
const A = remote_profile("AAAAAAAAAAAAAAAA", "Alpha");

const site = resource(100, 10, "сайт", { template_id: 2, folder_id: 60, data: { url: "https://git.example.test:8443/group/repo" }, updated_at: "2025-02-01T10:00:00.123456Z" });
const tree = snapshot({
  projects: [project(1, "Альфа", "Описание альфы"), project(2, "Бета"), project(3, "Гамма")],
  project_folders: [project_folder(30, 2, "Папка Б"), project_folder(31, 2, "Вложенная", 30)],
  environments: [environment(10, 1, "prod"), environment(11, 1, "stage"), environment(20, 2, "dev"), environment(40, 3, "один")],
  folders: [folder(60, 10, "web"), folder(50, 10, "Петля А", 51), folder(51, 10, "Петля Б", 50)],
  resources: [site, resource(101, 10, "x2"), resource(102, 10, "x10"), resource(103, 10, "в петле", { folder_id: 50 })],
  entries: [entry(1, 100, "admin"), entry(2, 100, "deploy")],
  team_members: [
    { id: 1, project_id: 1, name: "Ира", role: "", email: "", telegram: "" },
    { id: 2, project_id: 1, name: "Олег", role: "", email: "", telegram: "" },
  ],
});

const open_tree = (options: { clock?: boolean } = {}) =>
  open_synced(open, [A], tree, {
    clock: options.clock,
    answers: { save_resource: { value: { cache_synced: true } }, save_tree_item: { value: { cache_synced: true } } },
  });

/** How many string objects of each text the page's heap holds after a full collection (from a heap snapshot). */
async function live_strings(app: AppPage, texts: string[]): Promise<number[]> {
  const session = await app.page.context().newCDPSession(app.page);
  await session.send("HeapProfiler.enable");
  await session.send("HeapProfiler.collectGarbage");
  const chunks: string[] = [];
  session.on("HeapProfiler.addHeapSnapshotChunk", (event: { chunk: string }) => void chunks.push(event.chunk));
  await session.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  await session.detach();
  const heap = JSON.parse(chunks.join(""));
  const fields: string[] = heap.snapshot.meta.node_fields;
  const types: string[] = heap.snapshot.meta.node_types[0];
  const [type_at, name_at] = [fields.indexOf("type"), fields.indexOf("name")];
  const counts = texts.map(() => 0);
  for (let at = 0; at < heap.nodes.length; at += fields.length) {
    if (!types[heap.nodes[at + type_at]].includes("string")) continue;
    const found = texts.indexOf(heap.strings[heap.nodes[at + name_at]]);
    if (found >= 0) counts[found] += 1;
  }
  return counts;
}

const row_count = (app: AppPage, name: string) => tree_row(app, name).locator("> .tree-count").allInnerTexts();

async function drag(app: AppPage, source: string, target: string): Promise<void> {
  await app.page.evaluate(
    ([from, to]) => {
      const row = (name: string) => [...document.querySelectorAll(".tree-row")].find((r) => r.querySelector(".tree-name")?.textContent === name)!;
      const data = new DataTransfer();
      const fire = (element: Element, type: string) => element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
      fire(row(from), "dragstart");
      fire(row(to), "dragover");
      fire(row(to), "drop");
    },
    [source, target],
  );
  await settle(app);
}

const commands = async (app: AppPage, operation: string) => (await app.calls()).filter(([op]) => op === operation).map(([, json]) => json);

describe("resource tree", () => {
  it("shows counts only from 2, keeps an expanded row open on a click and closes it by the chevron", async () => {
    const app = await open_tree();
    expect(await row_count(app, "Альфа")).toEqual(["2"]);
    expect(await row_count(app, "Бета")).toEqual(["2"]);
    expect(await row_count(app, "Гамма")).toEqual([]);
    // Projects carry the briefcase (a case with a handle), project folders and folders the folder.
    const icon = (name: string) => tree_row(app, name).locator(".tree-icon svg").last().innerHTML();
    expect(await icon("Альфа")).toMatch(/^<rect x="3" y="7" width="18" height="13"/);
    await tree_row(app, "Альфа").click();
    expect(await row_count(app, "Контакты")).toEqual(["2"]);
    await tree_row(app, "Альфа").click();
    expect(await tree_row(app, "prod").count()).toBe(1);
    expect(await tree_row(app, "Альфа").getAttribute("class")).toContain("selected");
    await tree_row(app, "Альфа").locator(".tree-icon").click();
    expect(await tree_row(app, "prod").count()).toBe(0);
    expect(await tree_row(app, "Альфа").getAttribute("class")).toContain("selected");
    await tree_row(app, "Бета").click();
    expect(await icon("Папка Б")).toMatch(/^<path d="M3 7.5A1.5/);
    await app.close();
  });

  it("lists an environment's folders, then its resources in stored order; looping folders stay out", async () => {
    const app = await open_tree();
    await tree_row(app, "Альфа").click();
    await tree_row(app, "prod").click();
    const names = await tree_row(app, "prod").locator("xpath=..").locator("> .tree-node > .tree-row .tree-name").allInnerTexts();
    expect(names).toEqual(["web", "x2", "x10"]);
    expect(await row_count(app, "prod")).toEqual(["4"]);
    await app.close();
  });

  it("moves a resource dropped on its environment out of its folder, with the time it was read", async () => {
    const app = await open_tree();
    await tree_row(app, "Альфа").click();
    await tree_row(app, "prod").click();
    await tree_row(app, "web").click();
    await drag(app, "сайт", "prod");
    await wait_for_call(app, "save_resource");
    expect(await commands(app, "save_resource")).toEqual([
      JSON.stringify({
        profileId: A.id,
        resourceId: 100,
        expectedUpdatedAt: "2025-02-01T10:00:00.123456Z",
        environmentId: 10,
        name: "сайт",
        templateId: 2,
        folderId: null,
        isAuthSource: false,
        data: { url: "https://git.example.test:8443/group/repo" },
        iconB64: "",
      }),
    ]);
    await app.close();
  });

  it("moves an environment only into a project folder of its own project", async () => {
    const app = await open_tree();
    await tree_row(app, "Альфа").click();
    await tree_row(app, "Бета").click();
    await drag(app, "prod", "Папка Б");
    expect(await commands(app, "save_tree_item")).toEqual([]);
    await drag(app, "dev", "Папка Б");
    expect(await commands(app, "save_tree_item")).toEqual([JSON.stringify({ profileId: A.id, kind: "environment", itemId: 20, parentId: 2, parentFolderId: 30, moveToRoot: false, name: "dev" })]);
    await app.close();
  });

  it("renames in place: blanks send nothing, a project keeps its description, a nested project folder its parent", async () => {
    const app = await open_tree();
    const rename = async (name: string, text: string) => {
      await tree_row(app, name).locator(".tree-name").dblclick();
      await app.page.locator(".tree-rename").fill(text);
      await app.page.locator(".tree-rename").press("Enter");
      await settle(app);
    };
    await rename("Альфа", "   ");
    expect(await commands(app, "save_tree_item")).toEqual([]);
    await rename("Альфа", "  Альфа-2 ");
    await tree_row(app, "Бета").click();
    await tree_row(app, "Папка Б").click();
    await rename("Вложенная", "Глубже");
    expect(await commands(app, "save_tree_item")).toEqual([
      JSON.stringify({ profileId: A.id, kind: "project", itemId: 1, parentId: 0, name: "Альфа-2", description: "Описание альфы" }),
      JSON.stringify({ profileId: A.id, kind: "project_folder", itemId: 31, parentId: 2, parentFolderId: 30, name: "Глубже", description: null }),
    ]);
    await app.close();
  });

  it("searches after a pause of 180 ms: a url by its host and port, never by its path; paths stop at loops", async () => {
    const app = await open_tree({ clock: true });
    const { page } = app;
    await page.clock.pauseAt(new Date("2025-03-10T10:00:00Z"));
    const search = page.getByLabel("Поиск ресурсов…");
    const results = () => page.locator(".search-result").allInnerTexts();
    await search.fill("git.example.test:8443");
    expect(await page.locator(".search-results [role=status]").innerText()).toBe("Ищем…");
    await page.clock.runFor(179);
    expect(await results()).toEqual([]);
    await page.clock.runFor(1);
    await page.waitForSelector(".search-result");
    expect(await results()).toEqual(["сайт\nhttps://git.example.test:8443\nАльфа / prod / web / сайт"]);
    await search.fill("group/repo");
    await page.clock.runFor(180);
    await page.waitForSelector("text=Ничего не найдено");
    await search.fill("в петле");
    await page.clock.runFor(180);
    await page.waitForSelector(".search-result");
    expect(await page.locator(".search-path").allInnerTexts()).toEqual(["Альфа / prod / Петля Б / Петля А / в петле"]);
    await search.fill("   ");
    expect(await tree_row(app, "Альфа").count()).toBe(1);
    await app.close();
  });

  it("keeps the context menu 4 px inside the window near the bottom right corner", async () => {
    const app = await open_tree();
    const { page } = app;
    await page.evaluate(() => {
      const row = [...document.querySelectorAll(".tree-row")].find((r) => r.querySelector(".tree-name")?.textContent === "Альфа")!;
      row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: innerWidth - 2, clientY: innerHeight - 2 }));
    });
    const menu = page.getByRole("menu");
    expect(await menu.getByRole("menuitem").allInnerTexts()).toEqual(["Добавить папку", "Добавить стенд", "Переименовать", "Поделиться"]);
    const box = await menu.evaluate((element) => {
      const rect = element.getBoundingClientRect();
      return { right: innerWidth - rect.right, bottom: innerHeight - rect.bottom };
    });
    expect(box).toEqual({ right: 4, bottom: 4 });
    await page.keyboard.press("Escape");
    expect(await menu.count()).toBe(0);
    await app.close();
  });
  it("lays out a long list of projects in steps of 200 as the sidebar is scrolled, the last one marked last", async () => {
    const many = snapshot({ projects: Array.from({ length: 450 }, (_, i) => project(1000 + i, `п${i}`)) });
    const app = await open_synced(open, [A], many);
    const rows = () => app.page.locator(".tree > .tree-node > .tree-row .tree-name").allInnerTexts();
    expect(await rows()).toEqual(Array.from({ length: 200 }, (_, i) => `п${i}`));
    await app.page.evaluate(async () => {
      const sidebar = document.querySelector("aside.sidebar")!;
      while (document.querySelector(".tree > .reveal-more")) {
        sidebar.scrollTo(0, sidebar.scrollHeight);
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
      }
    });
    expect(await rows()).toEqual(Array.from({ length: 450 }, (_, i) => `п${i}`));
    expect(await app.page.locator(".tree > .tree-node--last .tree-name").allInnerTexts()).toEqual(["п449"]);
    await app.close();
  });

  it("lays out the project of a search hit chosen far down the list, and the rows before it", async () => {
    const many = snapshot({
      projects: Array.from({ length: 450 }, (_, i) => project(1000 + i, `п${i}`)),
      environments: [environment(10, 1320, "prod")],
      resources: [resource(100, 10, "цель")],
    });
    const app = await open_synced(open, [A], many, { clock: true });
    const { page } = app;
    await page.clock.pauseAt(new Date("2025-03-10T10:00:00Z"));
    await page.getByLabel("Поиск ресурсов…").fill("цель");
    await page.clock.runFor(180);
    await page.locator(".search-result").click();
    await tree_row(app, "цель").waitFor();
    expect(await tree_row(app, "цель").getAttribute("class")).toContain("selected");
    expect((await app.page.locator(".tree > .tree-node > .tree-row .tree-name").allInnerTexts()).slice(-2)).toEqual(["п319", "п320"]);
    await app.close();
  });

  it("keeps no part of the first tree once the reloaded one is shown", async () => {
    const marked = (marker: string) => snapshot({ ...tree, entries: [entry(1, 100, "admin", { note: marker })] });
    const app = await open_synced(open, [A], marked("первое дерево"), { answers: { get_tree: [{ value: marked("первое дерево") }, { value: marked("второе дерево") }] } });
    await wait_for_call(app, "vault_status", "{}");
    await settle(app);
    expect(await live_strings(app, ["первое дерево", "второе дерево"])).toEqual([0, 2]);
    await app.close();
  });
});
