// @vitest-environment node
// What a user sees when a view or a dialog opens in the built page, in Debian's chromium: every view
// starts at its top, a required template field carries one mark on its name's line, and a dialog
// takes the focus where its user starts, never on its close button.
import { describe, expect, it } from "vitest";
import type { Template } from "../../core/records";
import { entry, environment, project, remote_profile, resource, snapshot } from "../support/store_fixtures";
import { open_synced, settle, tree_row, use_built_page, type AppPage } from "./app_support";

const open = use_built_page();
const A = remote_profile("AAAAAAAAAAAAAAAA", "Alpha");

const server_template: Template = {
  id: 7,
  slug: "server",
  name: "Server",
  kind: "custom",
  schema_json: [
    { name: "host", type: "host", required: true },
    { name: "port", type: "port" },
  ],
  instructions_md: "",
};

// A resource with sixty accounts and an environment with sixty resources: both views are far longer
// than the window; the project and the other resources are short.
const long_accounts = Array.from({ length: 60 }, (_, i) => entry(i + 1, 100, `account-${i + 1}`, { username: `user${i + 1}` }));
const many_resources = Array.from({ length: 60 }, (_, i) => resource(200 + i, 11, `node-${String(i + 1).padStart(2, "0")}`));
const tree = snapshot({
  projects: [project(1, "Альфа", "Короткое описание")],
  environments: [environment(10, 1, "prod"), environment(11, 1, "stage")],
  resources: [resource(100, 10, "db", { template_id: 7, data: { host: "10.0.0.5" } }), resource(101, 10, "cache"), ...many_resources],
  entries: long_accounts,
  templates: [server_template],
});

const open_tree = () => open_synced(open, [A], tree, { viewport: { width: 1280, height: 640 } });

const content = (app: AppPage) => app.page.locator("main.content");
const scroll_top = (app: AppPage) => content(app).evaluate((element) => element.scrollTop);

/** Scrolls the content area to its end and answers how far it went (more than a window's height). */
async function scroll_to_end(app: AppPage): Promise<number> {
  const top = await content(app).evaluate((element) => {
    element.scrollTop = element.scrollHeight;
    return element.scrollTop;
  });
  expect(top).toBeGreaterThan(640);
  return top;
}

/** Whether the element's top edge lies inside the content area's visible part. */
const shown_from_top = (app: AppPage, selector: string) =>
  app.page.evaluate((css) => {
    const pane = document.querySelector("main.content")!.getBoundingClientRect();
    const box = document.querySelector(css)!.getBoundingClientRect();
    return box.top >= pane.top && box.top < pane.bottom;
  }, selector);

async function show_resource(app: AppPage, name: string): Promise<void> {
  await tree_row(app, name).click();
  await app.page.locator(".resource-view h1", { hasText: name }).waitFor();
}

/** The project's environment "prod" open and the resource's form opened from its actions menu. */
async function edit_db(app: AppPage): Promise<void> {
  await tree_row(app, "Альфа").click();
  await tree_row(app, "prod").click();
  await show_resource(app, "db");
  await app.page.locator(".resource-heading").getByRole("button", { name: "Действия" }).click();
  await app.page.getByRole("menuitem", { name: "Редактировать", exact: true }).click();
}

const focused = (app: AppPage) =>
  app.page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    const label = element?.closest("label")?.childNodes[0]?.textContent ?? null;
    return { tag: element?.tagName ?? null, text: element?.tagName === "BUTTON" ? element.textContent : null, label, in_dialog: element?.closest("dialog[open]") !== null };
  });

describe("a view that opens", () => {
  it("starts at its top after a long view was scrolled: project, resource, environment and entry", async () => {
    const app = await open_tree();
    await tree_row(app, "Альфа").click();
    await tree_row(app, "prod").click();
    await show_resource(app, "db");
    await scroll_to_end(app);

    // The short project view: its breadcrumb, heading and buttons at the top, not scrolled away.
    await tree_row(app, "Альфа").click();
    await app.page.locator("main.content h2", { hasText: "Альфа" }).waitFor();
    expect(await scroll_top(app)).toBe(0);
    expect(await shown_from_top(app, "main.content .breadcrumbs")).toBe(true);

    // A long environment, scrolled, then one of its resources.
    await tree_row(app, "stage").click();
    await app.page.locator("main.content h2", { hasText: "stage" }).waitFor();
    expect(await scroll_top(app)).toBe(0);
    await scroll_to_end(app);
    await tree_row(app, "node-01").click();
    await app.page.locator(".resource-view h1", { hasText: "node-01" }).waitFor();
    expect(await scroll_top(app)).toBe(0);

    // The long resource, scrolled to its last account, which opens as an entry view at the top.
    await show_resource(app, "db");
    expect(await scroll_top(app)).toBe(0);
    // The table adds accounts as its end comes near: the last is read once every one is there.
    await scroll_to_end(app);
    await app.page
      .locator(".account-name-label")
      .nth(long_accounts.length - 1)
      .waitFor();
    await scroll_to_end(app);
    const last = app.page.locator(".account-name-label").last();
    const name = await last.innerText();
    await last.click();
    await app.page.locator("main.content > .detail > button[aria-label='Назад']").waitFor();
    expect(await app.page.locator("main.content .account-name-label").count()).toBe(0);
    expect(await app.page.locator("main.content").getByText(name, { exact: true }).count()).toBeGreaterThan(0);
    expect(await scroll_top(app)).toBe(0);
    await app.close();
  });

  it("keeps its scroll when the same item renders again (a synchronisation)", async () => {
    const app = await open_tree();
    await tree_row(app, "Альфа").click();
    await tree_row(app, "prod").click();
    await show_resource(app, "db");
    const top = await scroll_to_end(app);
    const syncs = (await app.operations()).filter((operation) => operation === "get_tree").length;
    await app.page.locator(".statusbar").getByRole("button", { name: "Синхронизировать" }).click();
    await app.page.waitForFunction((before) => window.__SCRIPTED_SHELL__!.calls.filter((c) => c.operation === "get_tree").length > before, syncs);
    await app.page.waitForSelector(".statusbar .badge.ok");
    await settle(app);
    expect(await scroll_top(app)).toBe(top);
    await app.close();
  });
});

describe("the resource form", () => {
  it("marks a required field once, right after its name on the same line", async () => {
    const app = await open_tree();
    await edit_db(app);
    const host = app.page.locator("form.form-card label", { has: app.page.locator("textarea") }).filter({ hasText: /^host/ });
    const port = app.page.locator("form.form-card label", { has: app.page.locator("textarea") }).filter({ hasText: /^port/ });
    expect(await host.innerText()).toBe("host *");
    expect(await port.innerText()).toBe("port");
    expect(await host.locator(".required").evaluate((mark) => getComputedStyle(mark, "::after").content)).toBe("none");
    // The name and the mark share one line box, above the text area.
    const boxes = await host.evaluate((label) => {
      const range = document.createRange();
      range.selectNodeContents(label.firstChild!);
      const name = range.getBoundingClientRect();
      const mark = label.querySelector(".required")!.getBoundingClientRect();
      const field = label.querySelector("textarea")!.getBoundingClientRect();
      return { same_line: Math.abs(name.top - mark.top) < 1 && mark.left >= name.right - 1, field_below: field.top >= name.bottom };
    });
    expect(boxes).toEqual({ same_line: true, field_below: true });
    await app.close();
  });
});

describe("a dialog that opens", () => {
  it("focuses the first field of the new tree item dialog, where typing goes", async () => {
    const app = await open_tree();
    await app.page.locator("aside.sidebar").click({ button: "right", position: { x: 40, y: 400 } });
    await app.page.getByRole("menuitem", { name: "+ Проект" }).click();
    await app.page.waitForSelector("dialog[open]");
    expect(await focused(app)).toEqual({ tag: "INPUT", text: null, label: "Название", in_dialog: true });
    await app.page.keyboard.type("Бета");
    expect(await app.page.locator("dialog[open] input").first().inputValue()).toBe("Бета");
    await app.close();
  });

  it("focuses the safe choice of the unsaved-changes question", async () => {
    const app = await open_tree();
    await edit_db(app);
    await app.page.getByLabel("Название").fill("db2");
    await tree_row(app, "cache").click();
    await app.page.locator("dialog[open] h3", { hasText: "Сохранить изменения перед переходом?" }).waitFor();
    expect(await focused(app)).toEqual({ tag: "BUTTON", text: "Отмена", label: null, in_dialog: true });
    await app.page.keyboard.press("Enter");
    await app.page.waitForSelector("dialog", { state: "detached" });
    expect(await app.page.getByLabel("Название").inputValue()).toBe("db2");
    await app.close();
  });

  it("puts the help dialog's focus on the dialog itself, at its start", async () => {
    const app = await open_tree();
    await app.page.getByRole("button", { name: "Помощь" }).click();
    await app.page.waitForSelector("dialog[open]");
    expect(await focused(app)).toEqual({ tag: "DIALOG", text: null, label: null, in_dialog: true });
    await app.page.keyboard.press("Tab");
    expect(await app.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Закрыть");
    await app.close();
  });

  it("focuses the field the resource import names, past the template choice", async () => {
    const app = await open_tree();
    await tree_row(app, "Альфа").click();
    await tree_row(app, "prod").click({ button: "right" });
    await app.page.getByRole("menuitem", { name: "Импорт ресурсов" }).click();
    await app.page.waitForSelector("dialog[open] textarea");
    expect(await focused(app)).toMatchObject({ tag: "TEXTAREA", label: "JSON с ресурсами", in_dialog: true });
    await app.close();
  });
});
