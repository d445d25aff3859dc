// @vitest-environment node
// The frame of the built page: tabs without a profile, the access tab, sidebar widths, resource lists.
import { describe, expect, it } from "vitest";
import type { ScopePermission } from "../../core/records";
import { environment, folder, project, remote_profile, resource, snapshot, unlocked } from "../support/store_fixtures";
import { open_synced, tree_row, use_built_page, type AppPage } from "./app_support";

const open = use_built_page();
const A = remote_profile("AAAAAAAAAAAAAAAA", "Alpha", "bob");

const open_with = (tree: ReturnType<typeof snapshot>, storage: Record<string, string> = {}) => open_synced(open, [A], tree, { storage });

const tab = (app: AppPage, label: string) => app.page.locator(".topbar .tab", { hasText: new RegExp(`^${label}`) });

describe("frame", () => {
  it("shows the no-node card on every tab but the nodes and the tools", async () => {
    const app = await open({ answers: { vault_status: { value: unlocked([]) } } });
    await app.page.waitForSelector(".topbar");
    const seen: Record<string, boolean> = {};
    for (const label of ["Ресурсы", "Сайты", "Узлы", "2FA", "Сроки", "Инструменты", "Шаблоны"]) {
      await tab(app, label).click();
      seen[label] = (await app.page.getByRole("heading", { name: "Узел не выбран" }).count()) === 1;
    }
    expect(seen).toEqual({ Ресурсы: true, Сайты: true, Узлы: false, "2FA": true, Сроки: true, Инструменты: false, Шаблоны: true });
    expect(await app.page.locator(".statusbar").innerText()).toBe("Офлайн · только чтение\nУзел не выбран");
    await app.page.getByRole("button", { name: "Выбрать узел" }).click();
    expect(await app.page.getByText("Нет узлов").count()).toBe(1);
    await app.close();
  });

  it.each([
    ["manage on one project", [{ kind: "project", id: 1, access: "manage" }], 1],
    ["write only", [{ kind: "project", id: 1, access: "write" }], 0],
  ] as const)("offers the access tab to a viewer with %s: %s tab", async (_, permissions, count) => {
    const tree = snapshot({ projects: [project(1, "P")], users: [{ id: 7, username: "bob", role: "viewer" }], permissions: [...permissions] as ScopePermission[] });
    const app = await open_with(tree);
    expect(await tab(app, "Доступ").count()).toBe(count);
    expect(await app.page.locator(".topbar-avatar").innerText()).toBe("B");
    await app.close();
  });

  it.each([
    ["quorvane.sidebar.profiles", "500", "Узлы", ".profiles-sidebar", 260],
    ["quorvane.sidebar.profiles", "abc", "Узлы", ".profiles-sidebar", 260],
    ["quorvane.sidebar.profiles", "300", "Узлы", ".profiles-sidebar", 300],
    ["quorvane.sidebar.tree", "500", "Ресурсы", ".sidebar--unbounded", 500],
    ["quorvane.sidebar.tree", "239", "Ресурсы", ".sidebar--unbounded", 260],
  ])("reads %s = %s as a width of the sidebar (%s) of %s px", async (key, stored, view, selector, width) => {
    const app = await open_with(snapshot({ projects: [project(1, "P")] }), { [key]: stored });
    await tab(app, view).click();
    expect(await app.page.locator(selector).evaluate((element) => element.getBoundingClientRect().width)).toBe(width);
    await app.close();
  });

  it("stops a dragged profiles sidebar at 240 and stores it", async () => {
    const app = await open_with(snapshot());
    await tab(app, "Узлы").click();
    const handle = await app.page.locator(".sidebar-resizer").boundingBox();
    await app.page.mouse.move(handle!.x + 2, handle!.y + 100);
    await app.page.mouse.down();
    await app.page.mouse.move(handle!.x - 200, handle!.y + 100);
    await app.page.mouse.up();
    expect(await app.page.evaluate(() => localStorage.getItem("quorvane.sidebar.profiles"))).toBe("240");
    await app.close();
  });
});

describe("resource lists", () => {
  const base = {
    projects: [project(1, "P")],
    environments: [environment(10, 1, "prod"), environment(11, 1, "single")],
    folders: [folder(60, 10, "web")],
  };

  async function environment_view(tree: ReturnType<typeof snapshot>, name: string): Promise<AppPage> {
    const app = await open_with(tree);
    await tree_row(app, "P").click();
    await tree_row(app, name).click();
    await app.page.waitForSelector(".resource-table, .env-section .empty");
    return app;
  }

  it("sorts digit runs as numbers and offers filter chips with two templates", async () => {
    const tree = snapshot({
      ...base,
      resources: [
        resource(1, 10, "x10", { template_id: 1, data: { host: "a\nsecond" } }),
        resource(2, 10, "x2", { template_id: 2, folder_id: 60, data: { url: "https://b.example.test" } }),
        resource(3, 10, "x1", { template_id: 1 }),
      ],
    });
    const app = await environment_view(tree, "prod");
    const { page } = app;
    expect(await page.locator(".env-filter").allInnerTexts()).toEqual(["Все 3", "Web-интерфейс 1", "SSH 2"]);
    await page.getByLabel("Группировка").selectOption("none");
    expect(await page.locator(".resource-table tbody tr .resource-name-text").allInnerTexts()).toEqual(["x1", "x2", "x10"]);
    expect(await page.locator(".resource-name-meta").allInnerTexts()).toEqual(["Без папки", "web", "Без папки"]);
    await page.getByLabel("Группировка").selectOption("folder");
    expect(await page.locator(".resource-group-row").allInnerTexts()).toEqual(["Без папки 2", "web 1"]);
    await page.locator(".env-filter", { hasText: "SSH" }).click();
    expect(await page.locator(".env-section-count").innerText()).toBe("2 / 3");
    expect(await page.locator(".resource-address code").allInnerTexts()).toEqual(["a"]);
    await app.close();
  });

  it("shows no filter chips with one template", async () => {
    const tree = snapshot({ ...base, resources: [resource(1, 11, "a", { template_id: 1 }), resource(2, 11, "b", { template_id: 1 })] });
    const app = await environment_view(tree, "single");
    expect(await app.page.locator(".env-filter").count()).toBe(0);
    expect(await app.page.locator(".resource-table tbody tr").count()).toBe(2);
    await app.close();
  });

  it("renders a long list in steps of 200 rows as it is scrolled, until every row is there", async () => {
    const many = Array.from({ length: 450 }, (_, i) => resource(1000 + i, 11, `r${i}`, { template_id: 1 }));
    const app = await environment_view(snapshot({ ...base, resources: many }), "single");
    const rows = () => app.page.locator(".resource-table tbody tr:not(.reveal-more)").count();
    expect(await rows()).toBe(200);
    expect(await app.page.locator(".env-section-count").innerText()).toBe("450 / 450");
    await app.page.evaluate(async () => {
      const content = document.querySelector("main.content")!;
      while (document.querySelector(".resource-table .reveal-more")) {
        content.scrollTo(0, content.scrollHeight);
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
      }
    });
    expect(await rows()).toBe(450);
    await app.close();
  });
});
