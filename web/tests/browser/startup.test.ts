// @vitest-environment node
// Start-up, unlocking and profile selection of the built page, with answers held and released by the test.
import { describe, expect, it } from "vitest";
import { project, remote_profile, snapshot, unlocked } from "../support/store_fixtures";
import { use_built_page, wait_for_call, type OpenOptions } from "./app_support";

const open = use_built_page();

const A = remote_profile("AAAAAAAAAAAAAAAA", "Alpha");
const B = remote_profile("BBBBBBBBBBBBBBBB", "Beta");
const tree_named = (name: string) => snapshot({ projects: [project(1, name)] });
const sync_ok = { value: { revision: 3, changed: true } };
const status_ab = unlocked([A, B]);
const locked_status = { locked: true, first_run: false, profiles: [], contours: [] };

const tree_text = (page: import("playwright-core").Page) => page.locator(".tree").innerText();

describe("start-up", () => {
  it("checks the vault, unlocks automatically, then loads, syncs and reloads the stored profile", async () => {
    const app = await open({
      answers: {
        vault_status: [{ value: locked_status }, { value: status_ab }],
        try_auto_unlock: { value: status_ab },
        get_tree: { value: tree_named("Первый") },
        list_personal_accounts: { value: [] },
        sync_profile: sync_ok,
      },
      storage: { "quorvane.profileId": B.id },
    });
    await app.page.waitForSelector(".statusbar .badge.ok");
    expect(await app.calls()).toEqual([
      ["vault_status", "{}"],
      ["try_auto_unlock", "{}"],
      ["get_tree", `{"profileId":"${B.id}"}`],
      ["list_personal_accounts", `{"profileId":"${B.id}"}`],
      ["sync_profile", `{"profileId":"${B.id}"}`],
      ["get_tree", `{"profileId":"${B.id}"}`],
      ["list_personal_accounts", `{"profileId":"${B.id}"}`],
      ["vault_status", "{}"],
    ]);
    expect(await tree_text(app.page)).toBe("Первый");
    await app.close();
  });

  it("falls back to the first profile when the stored id names a removed one", async () => {
    const app = await open({
      answers: { vault_status: { value: status_ab }, get_tree: { value: tree_named("P") }, list_personal_accounts: { value: [] }, sync_profile: sync_ok },
      storage: { "quorvane.profileId": "gone-gone-gone-1" },
    });
    await wait_for_call(app, "vault_status", "{}");
    await app.page.waitForSelector(".statusbar .badge.ok");
    const trees = (await app.calls()).filter(([operation]) => operation === "get_tree");
    expect(trees).toEqual([
      ["get_tree", `{"profileId":"${A.id}"}`],
      ["get_tree", `{"profileId":"${A.id}"}`],
    ]);
    expect(await app.page.evaluate(() => localStorage.getItem("quorvane.profileId"))).toBe(A.id);
    await app.close();
  });

  it("shows a profile without cached data in the banner and syncs it, instead of locking an unlocked vault", async () => {
    const missing = `no synced data for profile ${A.id}`;
    const app = await open({
      answers: {
        vault_status: { value: unlocked([A]) },
        get_tree: [{ reject: missing }, { value: tree_named("Синхронизирован") }],
        list_personal_accounts: { value: [] },
        sync_profile: { ...sync_ok, hold: "sync" },
      },
    });
    await app.page.waitForSelector(".banner.error");
    expect(await app.page.locator(".banner.error").innerText()).toBe(missing);
    expect(await app.page.locator(".unlock-screen").count()).toBe(0);
    await app.release("sync");
    await app.page.waitForSelector(".banner.error", { state: "detached" });
    expect(await tree_text(app.page)).toBe("Синхронизирован");
    expect(await app.page.locator(".statusbar .badge.ok").count()).toBe(1);
    await app.close();
  });

  it("shows a failed start-up on the unlock screen", async () => {
    const app = await open({ answers: { vault_status: { reject: "cannot access vault file: Permission denied" } } });
    await app.page.waitForSelector(".unlock-screen .error");
    expect(await app.page.locator(".unlock-screen .error").innerText()).toBe("Нет доступа к файлу хранилища: Permission denied");
    await app.close();
  });
});

describe("profile selection", () => {
  async function on_profiles_view(answers: OpenOptions["answers"]) {
    const app = await open({ answers, storage: { "quorvane.profileId": A.id } });
    await wait_for_call(app, "sync_profile", `{"profileId":"${A.id}"}`);
    await app.page.getByRole("button", { name: "Узлы", exact: true }).click();
    return app;
  }

  it("keeps B's tree when A's held answers arrive after the switch", async () => {
    const app = await on_profiles_view({
      vault_status: { value: status_ab },
      [`get_tree ${A.id}`]: { value: tree_named("Проект А") },
      [`get_tree ${B.id}`]: { value: tree_named("Проект Б") },
      list_personal_accounts: { value: [] },
      [`sync_profile ${A.id}`]: { ...sync_ok, hold: "A" },
      [`sync_profile ${B.id}`]: sync_ok,
    });
    await app.page.getByRole("button", { name: "Подключить", exact: true }).first().click();
    await app.page.waitForSelector(".statusbar .badge.ok");
    expect(await tree_text(app.page)).toBe("Проект Б");
    await app.release("A");
    await app.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    const a_trees = (await app.calls()).filter(([op, json]) => op === "get_tree" && json.includes(A.id));
    expect(a_trees).toHaveLength(1);
    expect(await tree_text(app.page)).toBe("Проект Б");
    expect(await app.page.locator(".statusbar").innerText()).toContain("Beta");
    await app.close();
  });

  it("drops the answers of the first of two selections of the same profile", async () => {
    const app = await on_profiles_view({
      vault_status: { value: status_ab },
      [`get_tree ${A.id}`]: { value: tree_named("Проект А") },
      [`get_tree ${B.id}`]: [{ value: tree_named("Старый"), hold: "first" }, { value: tree_named("Новый") }],
      list_personal_accounts: { value: [] },
      sync_profile: sync_ok,
      add_profile: { value: B },
    });
    await app.page.getByRole("button", { name: "Подключить", exact: true }).first().click();
    await wait_for_call(app, "get_tree", `{"profileId":"${B.id}"}`);
    // The node answers the added profile with B's summary: B is selected a second time.
    await app.page.getByRole("button", { name: "Узлы", exact: true }).click();
    await app.page.getByRole("button", { name: "+ Узел" }).click();
    await app.page.getByLabel("Адрес сервера узла").fill(B.server_url);
    await app.page.getByLabel("Пользователь").fill("alice");
    await app.page.getByLabel("Пароль").fill("secret");
    await app.page.locator(".profile-forms").getByRole("button", { name: "Подключить", exact: true }).click();
    await app.page.waitForSelector(".statusbar .badge.ok");
    expect(await tree_text(app.page)).toBe("Новый");
    await app.release("first");
    await wait_for_call(app, "vault_status");
    await app.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(await tree_text(app.page)).toBe("Новый");
    await app.close();
  });
});
