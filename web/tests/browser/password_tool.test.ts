// @vitest-environment node
// The password tool and the tools frame in the built page, in Debian's chromium with the scripted shell.
import { describe, expect, it } from "vitest";
import type { GeneratedPassword } from "../../core/records";
import { remote_profile, snapshot, unlocked } from "../support/store_fixtures";
import { open_synced, settle, use_built_page, wait_for_call, type AppPage, type OpenOptions } from "./app_support";

const open = use_built_page();
const A = remote_profile("AAAAAAAAAAAAAAAA", "Alpha");
const B = remote_profile("BBBBBBBBBBBBBBBB", "Beta");

const tools_tab = (app: AppPage) => app.page.locator(".topbar .tab", { hasText: /^Инструменты/ });

async function open_tool(history: GeneratedPassword[] = [], options: OpenOptions = {}): Promise<AppPage> {
  const app = await open_synced(open, [A, B], snapshot({ generated_passwords: history }), {
    ...options,
    answers: { save_generated_passwords: { value: { cache_synced: true } }, ...options.answers },
  });
  await app.page.evaluate(() => {
    const writeText = async () => {};
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  });
  await tools_tab(app).click();
  await app.page.getByRole("heading", { name: "Генератор паролей" }).waitFor();
  return app;
}

const first_password = (app: AppPage) => app.page.getByLabel("Результат 1").inputValue();
const copy_first = (app: AppPage) => app.page.locator(".password-output-row").first().getByRole("button", { name: "Копировать пароль" }).click();
const saves = async (app: AppPage) => (await app.calls()).filter(([op]) => op === "save_generated_passwords").map(([, json]) => JSON.parse(json));

describe("password tool", () => {
  it("copying twice saves twice", async () => {
    const app = await open_tool();
    const password = await first_password(app);
    expect(password).toMatch(/^[A-Za-z2-9_.+]{16}$/);
    await copy_first(app);
    await copy_first(app);
    await expect.poll(async () => (await saves(app)).length).toBe(2);
    expect(await saves(app)).toEqual([
      { profileId: A.id, passwords: [password], comment: null },
      { profileId: A.id, passwords: [password], comment: null },
    ]);
    await app.close();
  });

  it("recent saves keep their order while the first is held, and a manual save waits for them", async () => {
    const app = await open_tool([], {
      answers: { save_generated_passwords: [{ value: { cache_synced: true }, hold: "first" }, { value: { cache_synced: true } }] },
    });
    await app.page.getByLabel("Вариантов").fill("3");
    await app.page.getByRole("button", { name: "Сгенерировать" }).click();
    const values = await Promise.all([1, 2, 3].map((n) => app.page.getByLabel(`Результат ${n}`).inputValue()));
    const rows = app.page.locator(".password-output-row");
    await rows.nth(0).getByRole("button", { name: "Копировать пароль" }).click();
    await rows.nth(1).getByRole("button", { name: "Копировать пароль" }).click();
    await rows.nth(2).getByRole("button", { name: "Сохранить" }).click();
    await app.page.getByLabel("Комментарий").fill("  db root  ");
    await app.page.getByRole("dialog").getByRole("button", { name: "Сохранить" }).click();
    await wait_for_call(app, "save_generated_passwords");
    await settle(app);
    expect(await saves(app)).toEqual([{ profileId: A.id, passwords: [values[0]], comment: null }]);
    await app.release("first");
    await expect.poll(async () => (await saves(app)).length).toBe(3);
    expect(await saves(app)).toEqual([
      { profileId: A.id, passwords: [values[0]], comment: null },
      { profileId: A.id, passwords: [values[1]], comment: null },
      { profileId: A.id, passwords: [values[2]], comment: "db root" },
    ]);
    await app.page.getByRole("dialog").waitFor({ state: "detached" });
    await app.close();
  });

  it("Save is disabled only for a password saved with a comment", async () => {
    const app = await open_tool();
    const password = await first_password(app);
    // The next tree holds the shown password twice: once recent, once with a comment.
    const history = (comment: string | null) => [{ id: 1, password, comment, created_at: "2025-03-01T10:00:00Z" }];
    const resync = async (records: GeneratedPassword[]) => {
      await app.page.evaluate(
        (tree) => {
          window.__SCRIPTED_SHELL__!.answers.get_tree = { value: tree };
        },
        snapshot({ generated_passwords: records }),
      );
      await app.page.locator(".statusbar").getByRole("button", { name: "Синхронизировать" }).click();
      await app.page.locator(".statusbar .badge.ok").waitFor();
      await settle(app);
    };
    const save = app.page.locator(".password-output-row").first().getByRole("button", { name: "Сохранить" });
    await resync(history(null));
    await app.page.locator(".password-history-row").first().waitFor();
    expect([await save.isDisabled(), await save.getAttribute("title")]).toEqual([false, "Сохранить"]);
    await resync(history("db root"));
    await app.page.locator(".password-history-row strong", { hasText: "db root" }).waitFor();
    expect([await save.isDisabled(), await save.getAttribute("title")]).toEqual([true, "Пароль уже сохранён с комментарием"]);
    await app.close();
  });

  it("a profile switch starts with the ssh preset again", async () => {
    const app = await open_tool();
    await app.page.getByRole("button", { name: "Простой" }).click();
    await app.page.getByLabel("Длина").fill("30");
    expect(await app.page.locator(".tool-presets .active").count()).toBe(0);
    await app.page.locator(".topbar .tab", { hasText: /^Узлы/ }).click();
    await app.page.locator(".tree-row", { hasText: "Beta" }).getByRole("button", { name: "Подключить" }).click();
    await app.page.locator(".statusbar", { hasText: "Beta" }).waitFor();
    await tools_tab(app).click();
    expect(await app.page.locator(".tool-presets .active").innerText()).toBe("SSH/терминал");
    expect(await app.page.getByLabel("Длина").inputValue()).toBe("16");
    expect(await first_password(app)).toHaveLength(16);
    await app.close();
  });

  it("without a profile the history hint asks for a server node and copying saves nothing", async () => {
    const app = await open({ answers: { vault_status: { value: unlocked([]) } } });
    await tools_tab(app).click();
    expect(await app.page.locator(".password-history-hint").innerText()).toBe("Выберите серверный узел, чтобы сохранять историю.");
    expect(await app.page.locator(".password-output-row").first().getByRole("button", { name: "Сохранить" }).isDisabled()).toBe(true);
    expect(await app.page.locator(".password-history").count()).toBe(0);
    await app.page.evaluate(() => Object.defineProperty(navigator, "clipboard", { value: { writeText: async () => {} }, configurable: true }));
    await copy_first(app);
    await settle(app);
    expect(await saves(app)).toEqual([]);
    await app.close();
  });
});

describe("tools frame", () => {
  const sidebar_width = (app: AppPage) => app.page.locator(".tools-sidebar").evaluate((element) => element.getBoundingClientRect().width);

  it.each(["200", "400", "x"])("a stored width of %j gives 260", async (stored) => {
    const app = await open({ answers: { vault_status: { value: unlocked([]) } }, storage: { "quorvane.sidebar.tools": stored } });
    await tools_tab(app).click();
    expect(await sidebar_width(app)).toBe(260);
    await app.close();
  });

  it.each([
    ["left", -300, "240"],
    ["right", 300, "320"],
  ])("a drag to the %s stops at the bound and stores it", async (_side, travel, stored) => {
    const app = await open({ answers: { vault_status: { value: unlocked([]) } } });
    await tools_tab(app).click();
    const handle = (await app.page.locator(".sidebar-resizer").boundingBox())!;
    await app.page.mouse.move(handle.x + 2, handle.y + 100);
    await app.page.mouse.down();
    await app.page.mouse.move(handle.x + 2 + travel, handle.y + 100);
    await app.page.mouse.up();
    expect([await sidebar_width(app), await app.page.evaluate(() => localStorage.getItem("quorvane.sidebar.tools"))]).toEqual([Number(stored), stored]);
    await app.close();
  });

  it("an emptied length field shows 16", async () => {
    const app = await open({ answers: { vault_status: { value: unlocked([]) } } });
    await tools_tab(app).click();
    await app.page.getByLabel("Длина").fill("");
    expect(await app.page.getByLabel("Длина").inputValue()).toBe("16");
    await app.close();
  });
});
