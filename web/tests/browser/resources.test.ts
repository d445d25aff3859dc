// @vitest-environment node
// Resources and entries in the built page, in Debian's chromium with the scripted shell.
import { describe, expect, it } from "vitest";
import type { ScopePermission, Snapshot } from "../../core/records";
import type { ScriptedAnswer } from "../support/scripted_shell";
import { entry, environment, project, remote_profile, resource, snapshot } from "../support/store_fixtures";
import { open_synced, settle, tree_row, use_built_page, wait_for_call, type AppPage, type OpenOptions } from "./app_support";

const open = use_built_page();
const A = remote_profile("AAAAAAAAAAAAAAAA", "Alpha");

const db = resource(100, 10, "db", { template_id: 1, data: { host: "10.0.0.5", port: "2222" } });
const cache = resource(101, 10, "cache", { template_id: 1, data: { host: "cache.test" } });
const ldap = resource(102, 10, "LDAP", { is_auth_source: true });
const app_resource = resource(103, 10, "app");
const entries = [
  entry(1, 100, "root", { username: "root", password: "cached-pw" }),
  entry(2, 100, "deploy", { username: "deploy" }),
  entry(3, 103, "LDAP", { auth_source_resource_id: 102 }),
  entry(4, 103, "LDAP", { auth_source_resource_id: 102 }),
  entry(5, 102, "ldap-admin", { username: "cn=admin" }),
];
const base = { projects: [project(1, "Альфа")], environments: [environment(10, 1, "prod")], resources: [db, cache, ldap, app_resource], entries };
const admin_tree = snapshot(base);
const restricted_tree = snapshot({
  ...base,
  resources: [resource(100, 10, "db", { template_id: 1, data: { host: "cached-host" } }), cache, ldap, app_resource],
  entries: entries.map((e) => ({ ...e, password: "" })),
  users: [{ id: 1, username: "alice", role: "editor" }],
  permissions: [100, 101].map((id) => ({ kind: "resource", id, access: "write" }) as unknown as ScopePermission),
});

const open_tree = (tree: Snapshot, options: OpenOptions = {}) => open_synced(open, [A], tree, options);

async function show_resource(app: AppPage, name: string): Promise<void> {
  await tree_row(app, "Альфа").click();
  await tree_row(app, "prod").click();
  await tree_row(app, name).click();
  await app.page.locator(".resource-view h1", { hasText: name }).waitFor();
}

/** The clipboard writes the page makes, logged among the shell's calls; `fail` refuses them. */
async function log_clipboard(app: AppPage, fail = false): Promise<void> {
  await app.page.evaluate((refuse) => {
    const writeText = async (text: string) => {
      window.__SCRIPTED_SHELL__!.calls.push({ operation: "clipboard", args: text, json: JSON.stringify(text) });
      if (refuse) throw new DOMException("Write permission denied.", "NotAllowedError");
    };
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  }, fail);
}

const calls_of = async (app: AppPage, operations: string[]) => (await app.calls()).filter(([op]) => operations.includes(op));

async function choose_action(app: AppPage, label: string): Promise<void> {
  await app.page.locator(".resource-heading").getByRole("button", { name: "Действия" }).click();
  await app.page.getByRole("menuitem", { name: label, exact: true }).click();
}

describe("resource view", () => {
  it("drops a late private-data answer for another resource", async () => {
    const app = await open_tree(restricted_tree, {
      answers: { resource_private_data: [{ value: { host: "db-private" }, hold: "first" }, { value: { host: "cache-private" } }] },
    });
    await show_resource(app, "db");
    await expect.poll(() => app.page.locator(".resource-fields").innerText()).toContain("Загрузка закрытых полей…");
    await app.page.locator(".tree-row .tree-name", { hasText: /^cache$/ }).click();
    await expect.poll(() => app.page.locator(".resource-fields").innerText()).toContain("cache-private");
    await app.release("first");
    await settle(app);
    expect(await app.page.locator(".resource-fields").innerText()).not.toContain("db-private");
    expect(await app.page.locator(".resource-fields code").first().innerText()).toBe("cache-private");
    await app.close();
  });

  it("restricted and offline shows the cached values and the online hint", async () => {
    const app = await open({
      answers: {
        vault_status: { value: { locked: false, first_run: false, profiles: [A], contours: [] } },
        get_tree: { value: restricted_tree },
        list_personal_accounts: { value: [] },
        sync_profile: { reject: "connection refused" },
      },
    });
    await app.page.waitForSelector(".statusbar .badge.off");
    await show_resource(app, "db");
    expect(await app.page.locator(".resource-fields").innerText()).toContain("Закрытые поля доступны при подключении к узлу.");
    expect(await app.page.locator(".resource-fields code").first().innerText()).toBe("cached-host");
    expect(await app.operations()).not.toContain("resource_private_data");
    await app.close();
  });

  it("a failed icon fetch keeps the dialog with the native text", async () => {
    const app = await open_tree(admin_tree, { storage: { "quorvane.lang": "en" }, answers: { fetch_image: { reject: "image is too large (limit 2 MB)" } } });
    await tree_row(app, "Альфа").click();
    await tree_row(app, "prod").click();
    await tree_row(app, "db").click();
    await app.page.locator(".resource-heading").getByRole("button", { name: "Actions" }).click();
    await app.page.getByRole("menuitem", { name: "Set icon" }).click();
    await app.page.getByLabel("Image URL").fill("  https://img.example.test/big.png ");
    await app.page.getByRole("button", { name: "Load" }).click();
    await app.page.getByRole("alert").filter({ hasText: "image is too large (limit 2 MB)" }).waitFor();
    expect(await app.page.getByRole("dialog").isVisible()).toBe(true);
    expect(await calls_of(app, ["fetch_image", "save_resource"])).toEqual([["fetch_image", '{"url":"https://img.example.test/big.png"}']]);
    await app.close();
  });

  it("a restricted copy reads every secret before it creates the resource; one failing read creates nothing", async () => {
    const secrets = (answers: ScriptedAnswer[]) => ({
      resource_private_data: { value: { host: "db-private", port: "2222" } },
      entry_secret: answers,
      save_resource: { value: { ...db, id: 200, name: "db — копия", cache_synced: true } },
      save_entry: { value: { cache_synced: true } },
    });
    const ok = await open_tree(restricted_tree, {
      answers: secrets([{ value: { password: "root-pw", otp_secret: "", note: "n1" } }, { value: { password: "deploy-pw", otp_secret: "JBSWY3DPEHPK3PXP", note: "" } }]),
    });
    await show_resource(ok, "db");
    await choose_action(ok, "Копировать");
    await wait_for_call(ok, "save_entry");
    await expect.poll(async () => (await calls_of(ok, ["save_entry"])).length).toBe(2);
    // The fields of the shown resource read its private values; then the copy; then the new resource is shown.
    const sent = (await calls_of(ok, ["resource_private_data", "entry_secret", "save_resource", "save_entry"])).slice(0, 7);
    expect(sent.map(([op]) => op)).toEqual(["resource_private_data", "resource_private_data", "entry_secret", "entry_secret", "save_resource", "save_entry", "save_entry"]);
    expect(JSON.parse(sent[4][1])).toMatchObject({ resourceId: null, name: "db — копия", data: { host: "db-private", port: "2222" } });
    expect(JSON.parse(sent[5][1])).toMatchObject({ resourceId: 200, name: "root", password: "root-pw", note: "n1" });
    expect(JSON.parse(sent[6][1])).toMatchObject({ resourceId: 200, name: "deploy", password: "deploy-pw", otpSecret: "JBSWY3DPEHPK3PXP" });
    await ok.close();

    const refused = await open_tree(restricted_tree, { answers: secrets([{ value: { password: "root-pw", otp_secret: "", note: "" } }, { reject: "forbidden" }]) });
    await show_resource(refused, "db");
    await choose_action(refused, "Копировать");
    await refused.page.locator(".resource-card .error", { hasText: "Нет доступа" }).waitFor();
    expect(await calls_of(refused, ["save_resource", "save_entry"])).toEqual([]);
    await refused.close();
  });

  it("declining the certificate delete sends nothing", async () => {
    const tree = snapshot({
      ...base,
      certificates: [{ resource_id: 100, cn: "db.test", san: ["db.test"], not_before: "2025-01-01T00:00:00Z", not_after: "2030-01-01T00:00:00Z", fetched_at: "2025-01-02T00:00:00Z" }],
    });
    const app = await open_tree(tree, { confirm: false });
    await show_resource(app, "db");
    await app.page.locator(".resource-details summary").click();
    await app.page.getByRole("button", { name: "Удалить сертификат" }).click();
    await settle(app);
    expect(await app.operations()).not.toContain("delete_certificate");
    await app.close();
  });
});

describe("entries", () => {
  async function edit_entry(app: AppPage, secret: string): Promise<void> {
    await show_resource(app, "db");
    await app.page.locator(".account-name", { hasText: "deploy" }).click();
    await app.page.getByRole("button", { name: "Редактировать" }).click();
    await app.page.getByLabel("2FA: секретный ключ (необязательно)").fill(secret);
    await app.page.getByRole("button", { name: "Сохранить", exact: true }).click();
  }

  it("an otpauth link is saved as its bare upper-case secret; a SHA256 link is refused before anything is sent", async () => {
    const app = await open_tree(admin_tree, { answers: { save_entry: { value: { cache_synced: true } }, quick_actions: { value: [] } } });
    await edit_entry(app, "otpauth://totp/Acme:deploy?secret=jbsw y3dp ehpk 3pxp&issuer=Acme");
    await wait_for_call(app, "save_entry");
    const [[, json]] = await calls_of(app, ["save_entry"]);
    expect(JSON.parse(json)).toMatchObject({ entryId: 2, otpSecret: "JBSWY3DPEHPK3PXP", expectedUpdatedAt: "2025-01-01T00:00:00Z" });
    await app.close();

    const refused = await open_tree(admin_tree, { answers: { quick_actions: { value: [] } } });
    await edit_entry(refused, "otpauth://totp/Acme:deploy?secret=JBSWY3DPEHPK3PXP&algorithm=SHA256");
    await refused.page.locator(".form-card .error", { hasText: "Для профилей поддерживается TOTP" }).waitFor();
    expect(await refused.operations()).not.toContain("save_entry");
    await refused.close();
  });

  it("a failed quick_actions shows the empty menu", async () => {
    const app = await open_tree(admin_tree, { answers: { quick_actions: { reject: "запись не найдена" } } });
    await show_resource(app, "db");
    await app.page.locator(".account-name", { hasText: "root" }).click();
    await wait_for_call(app, "quick_actions", '{"profileId":"AAAAAAAAAAAAAAAA","entryId":1}');
    await app.page.getByRole("button", { name: "Быстрые действия" }).click();
    expect(await app.page.locator(".menu").innerText()).toBe("Нет быстрых действий");
    await app.close();
  });
});

describe("resource form", () => {
  it("a stale save shows the native text and stays in edit mode", async () => {
    const app = await open_tree(admin_tree, { answers: { save_resource: { reject: "Данные изменились. Обновите форму перед сохранением." } } });
    await show_resource(app, "db");
    await choose_action(app, "Редактировать");
    await app.page.getByLabel("Название").fill("db2");
    await app.page.getByRole("button", { name: "Сохранить", exact: true }).click();
    await app.page.locator(".form-card .error", { hasText: "Данные изменились. Обновите форму перед сохранением." }).waitFor();
    expect(await app.page.getByLabel("Название").inputValue()).toBe("db2");
    const [[, json]] = await calls_of(app, ["save_resource"]);
    expect(JSON.parse(json)).toMatchObject({ resourceId: 100, expectedUpdatedAt: db.updated_at, name: "db2", data: { host: "10.0.0.5", port: "2222" } });
    await app.close();
  });

  it("unbinding a source with two link entries deletes them one after another and synchronises once", async () => {
    const app = await open_tree(admin_tree, { answers: { delete_entry: [{ value: { cache_synced: true }, hold: "first" }, { value: { cache_synced: true } }] } });
    await tree_row(app, "Альфа").click();
    await tree_row(app, "prod").click();
    await tree_row(app, "app").click();
    await choose_action(app, "Редактировать");
    await app.page.locator(".auth-source-bind").getByRole("button", { name: "Отвязать" }).click();
    await wait_for_call(app, "delete_entry");
    const syncs_before = (await app.operations()).filter((op) => op === "sync_profile").length;
    expect(await calls_of(app, ["delete_entry"])).toEqual([["delete_entry", '{"profileId":"AAAAAAAAAAAAAAAA","entryId":3}']]);
    await app.release("first");
    await expect.poll(async () => (await app.operations()).filter((op) => op === "sync_profile").length).toBe(syncs_before + 1);
    expect(await calls_of(app, ["delete_entry"])).toEqual([
      ["delete_entry", '{"profileId":"AAAAAAAAAAAAAAAA","entryId":3}'],
      ["delete_entry", '{"profileId":"AAAAAAAAAAAAAAAA","entryId":4}'],
    ]);
    const after = await app.operations();
    expect(after.slice(after.lastIndexOf("delete_entry") + 1).filter((op) => op === "sync_profile")).toEqual(["sync_profile"]);
    await app.close();
  });
});

describe("SSH", () => {
  it("Connect reads the secret, copies it, then opens the terminal", async () => {
    const app = await open_tree(admin_tree, { answers: { entry_secret: { value: { password: "root-pw", otp_secret: "", note: "" } }, open_ssh: { value: null } } });
    await show_resource(app, "db");
    await log_clipboard(app);
    const item = app.page.locator(".ssh-account", { hasText: "root" });
    expect(await item.locator(".ssh-command").innerText()).toBe("ssh -p 2222 root@10.0.0.5");
    await item.getByRole("button", { name: "Подключиться" }).click();
    await item.locator(".ssh-feedback", { hasText: "Терминал открыт. Пароль выбранной учётки скопирован." }).waitFor();
    expect(await calls_of(app, ["entry_secret", "clipboard", "open_ssh"])).toEqual([
      ["entry_secret", '{"profileId":"AAAAAAAAAAAAAAAA","entryId":1}'],
      ["clipboard", '"root-pw"'],
      ["open_ssh", '{"profileId":"AAAAAAAAAAAAAAAA","connection":{"host":"10.0.0.5","port":2222,"jumpHost":"","username":"root"}}'],
    ]);
    await app.close();
  });

  it("a clipboard failure launches nothing", async () => {
    const app = await open_tree(admin_tree, { answers: { entry_secret: { value: { password: "root-pw", otp_secret: "", note: "" } }, open_ssh: { value: null } } });
    await show_resource(app, "db");
    await log_clipboard(app, true);
    const item = app.page.locator(".ssh-account", { hasText: "root" });
    await item.getByRole("button", { name: "Подключиться" }).click();
    const alert = item.getByRole("alert");
    await alert.waitFor();
    expect(await alert.innerText()).toBe("Не удалось запустить подключение. Не удалось скопировать пароль. Подключение не запущено. Повторите попытку.");
    expect(await app.operations()).not.toContain("open_ssh");
    await app.close();
  });
});

describe("in a 1200 × 800 window", () => {
  const window_size = { width: 1200, height: 800 };
  const quick = [
    { kind: "ssh_command", label: "SSH-команда", value: "ssh -p 2222 root@10.0.0.5" },
    { kind: "ssh_jump_command", label: "SSH через jump-host", value: "ssh -J ops@bastion.test -p 2222 root@10.0.0.5" },
    { kind: "copy_secret", label: "key", value: "secret" },
  ];
  /** The open menu's items and where its box lies against the window's edges (negative: past it). */
  const open_menu_layout = (app: AppPage) =>
    app.page.getByRole("menu").evaluate((menu) => {
      const box = menu.getBoundingClientRect();
      return {
        items: [...menu.querySelectorAll("[role=menuitem]")].map((item) => item.textContent),
        inside: { left: box.left >= 0, top: box.top >= 0, right: box.right <= innerWidth, bottom: box.bottom <= innerHeight },
      };
    });
  const inside = { left: true, top: true, right: true, bottom: true };

  it("opens the actions and quick-actions menus inside the window, and Escape closes each", async () => {
    const app = await open_tree(admin_tree, { viewport: window_size, answers: { quick_actions: { value: quick } } });
    await show_resource(app, "db");
    await app.page.locator(".resource-heading").getByRole("button", { name: "Действия" }).click();
    expect(await open_menu_layout(app)).toEqual({ items: ["Установить иконку", "Редактировать", "Копировать", "Удалить ресурс"], inside });
    await app.page.keyboard.press("Escape");
    expect(await app.page.getByRole("menu").count()).toBe(0);

    await app.page.locator(".account-name", { hasText: "root" }).click();
    await wait_for_call(app, "quick_actions", '{"profileId":"AAAAAAAAAAAAAAAA","entryId":1}');
    await app.page.getByRole("button", { name: "Быстрые действия" }).click();
    await expect.poll(() => open_menu_layout(app)).toEqual({ items: ["SSH-команда", "SSH через jump-host", "key"], inside });
    await app.page.keyboard.press("Escape");
    expect(await app.page.getByRole("menu").count()).toBe(0);
    await app.close();
  });

  it("opens a menu upward from a button near the content area's lower edge, inside the area", async () => {
    const app = await open_tree(admin_tree, { viewport: window_size });
    await show_resource(app, "db");
    const button = app.page.locator(".resource-heading").getByRole("button", { name: "Действия" });
    // The content area's top padding grown until the button's lower edge is 8 px above the area's.
    await button.evaluate((element) => {
      const pane = document.querySelector<HTMLElement>("main.content")!;
      const padding = parseFloat(getComputedStyle(pane).paddingTop);
      pane.style.paddingTop = `${padding + pane.getBoundingClientRect().bottom - 8 - element.getBoundingClientRect().bottom}px`;
    });
    await button.click();
    const placed = await app.page.getByRole("menu").evaluate((menu) => {
      const box = menu.getBoundingClientRect();
      const anchor = document.querySelector(".resource-heading .actions-menu button")!.getBoundingClientRect();
      const pane = document.querySelector("main.content")!.getBoundingClientRect();
      return { above: box.bottom <= anchor.top, left: box.right <= anchor.right, inside: box.top >= pane.top && box.bottom <= pane.bottom && box.right <= pane.right };
    });
    expect(placed).toEqual({ above: true, left: true, inside: true });
    expect(await app.page.locator("main.content").evaluate((pane) => pane.scrollTop)).toBe(0);
    await app.close();
  });

  it("shows the SSH commands of a section that starts just below the window without scrolling", async () => {
    // Five accounts put the section's top a little below the content area's lower edge, which clips it.
    const logins = Array.from({ length: 5 }, (_, i) => `user${String(i + 1).padStart(2, "0")}`);
    const web = resource(104, 10, "web", { template_id: 1, data: { host: "10.0.0.9" } });
    const tree = snapshot({ ...base, resources: [...base.resources, web], entries: [...entries, ...logins.map((login, i) => entry(10 + i, 104, login, { username: login }))] });
    const app = await open_tree(tree, { viewport: window_size });
    await show_resource(app, "web");
    const below = await app.page.locator(".ssh-connections").evaluate((section) => {
      const pane = document.querySelector("main.content")!;
      const top = section.getBoundingClientRect().top - pane.getBoundingClientRect().bottom;
      return { hidden: top > 0, within: top < 300, scrolled: pane.scrollTop };
    });
    expect(below).toEqual({ hidden: true, within: true, scrolled: 0 });
    await expect.poll(() => app.page.locator(".ssh-connections .ssh-command").allInnerTexts()).toEqual(logins.map((login) => `ssh ${login}@10.0.0.9`));
    await app.close();
  });
});
