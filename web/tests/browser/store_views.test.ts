// @vitest-environment node
// The views around the tree in the built page: expirations, the import and catalog-copy dialogs
// of the object context menu, sharing and templates, in chromium with the scripted shell.
import { describe, expect, it } from "vitest";
import type { ScriptedCall } from "../support/scripted_shell";
import { entry, environment, project, project_folder, remote_profile, resource, snapshot } from "../support/store_fixtures";
import { open_synced, settle, tree_row, use_built_page, wait_for_call, type AppPage } from "./app_support";

const open = use_built_page();
const A = remote_profile("AAAAAAAAAAAAAAAA", "Alpha", "alice");
const B = remote_profile("BBBBBBBBBBBBBBBB", "Beta", "bob");

const tree_a = snapshot({
  projects: [project(1, "Касса")],
  environments: [environment(2, 1, "prod")],
  resources: [resource(3, 2, "api")],
  entries: [entry(10, 3, "deploy", { expires_at: "2025-04-20" }), entry(11, 3, "old", { expires_at: "2025-03-01" }), entry(12, 3, "today", { expires_at: "2025-03-10" })],
  certificates: [{ resource_id: 3, cn: "api.kassa.test", san: [], not_before: "2024-01-01T00:00:00Z", not_after: "2025-04-20T12:00:00Z", fetched_at: "" }],
});
const tree_b = snapshot({
  projects: [project(1, "Склад")],
  project_folders: [project_folder(30, 1, "eu")],
  environments: [environment(77, 1, "stage-copy", 30)],
  users: [{ id: 2, username: "bob", role: "editor" }],
  permissions: [{ kind: "project_folder", id: 30, access: "write" }],
});

const calls_of = async (app: AppPage, operation: string) =>
  app.page.evaluate((name) => window.__SCRIPTED_SHELL__!.calls.filter((c: ScriptedCall) => c.operation === name).map((c) => c.json), operation);

const menu_item = async (app: AppPage, row: string, item: string) => {
  await tree_row(app, "Касса").click();
  await tree_row(app, row).click({ button: "right" });
  await app.page.getByRole("menuitem", { name: item }).click();
};

describe("expirations", () => {
  it("with today 2025-03-10 lists the rows closest first with their badges and tones", async () => {
    const app = await open_synced(open, [A], tree_a, { clock: true });
    await app.page.locator(".topbar .tab", { hasText: /^Сроки/ }).click();
    const rows = await app.page.locator(".expiry-row").evaluateAll((list) =>
      list.map((row) =>
        [...row.querySelectorAll("td")]
          .slice(0, 4)
          .map((cell) => cell.textContent)
          .concat(row.querySelector(".expiry-badge")!.className),
      ),
    );
    expect(rows).toEqual([
      ["Пароль", "Касса / prod / api / old", "2025-03-01", "просрочено на 9 дн.", "expiry-badge expired"],
      ["Пароль", "Касса / prod / api / today", "2025-03-10", "истекает сегодня", "expiry-badge soon"],
      ["Пароль", "Касса / prod / api / deploy", "2025-04-20", "через 41 дн.", "expiry-badge ok"],
      ["Сертификат", "Касса / prod / api / api.kassa.test", "2025-04-20", "через 41 дн.", "expiry-badge soon"],
    ]);
    const counts = () => app.page.locator(".sidebar .tree-row").allInnerTexts();
    const before = await counts();
    await app.page.locator(".sidebar .tree-row", { hasText: "Сертификат" }).click();
    expect(await app.page.locator(".expiry-row").count()).toBe(1);
    expect(await counts()).toEqual(before);
    await app.close();
  });
});

describe("resource import", () => {
  it("after a time-out Проверить результат resends the identical request; the schema is saved under the slug", async () => {
    const app = await open_synced(open, [A], tree_a, {
      answers: {
        import_resources: [{ reject: "Импорт не подтверждён. Повторите проверку результата" }, { value: { operation_id: "x", resource_ids: [41], revision: 2, cache_synced: true } }],
        save_binary_file: { value: null },
      },
    });
    await menu_item(app, "prod", "Импорт ресурсов");
    const dialog = app.page.locator(".resource-import-dialog");
    await dialog.getByRole("button", { name: "Скачать JSON-схему" }).click();
    await wait_for_call(app, "save_binary_file");
    expect(JSON.parse((await calls_of(app, "save_binary_file"))[0]).defaultName).toBe("web-import.schema.json");
    await dialog.getByLabel("JSON с ресурсами").fill('{"resources":[{"name":"app-01","data":{"host":"192.0.2.1"}}]}');
    await dialog.getByRole("button", { name: "Импортировать" }).click();
    await dialog.getByRole("button", { name: "Проверить результат" }).click();
    await dialog.getByText("Импортировано ресурсов: 1.").waitFor();
    const sent = (await calls_of(app, "import_resources")).map((json) => JSON.parse(json).requestJson);
    expect(sent).toHaveLength(2);
    expect(sent[0]).toBe(sent[1]);
    await app.close();
  });
});

describe("catalog copy", () => {
  it("a failed copy locks both lists, the check repeats the operation id, Открыть копию switches profile and selects the copy", async () => {
    const app = await open_synced(open, [A, B], tree_a, {
      answers: {
        [`get_tree ${B.id}`]: { value: tree_b },
        copy_catalog: [{ reject: "Копирование не подтверждено. Повторите проверку результата" }, { value: { operation_id: "x", kind: "environment", id: 77, revision: 5, cache_synced: true } }],
      },
    });
    await menu_item(app, "prod", "Копировать в другой узел");
    const dialog = app.page.locator(".share-dialog");
    await dialog.getByRole("option", { name: "Склад / eu" }).waitFor({ state: "attached" });
    await dialog.getByRole("button", { name: "Скопировать" }).click();
    await dialog.getByRole("button", { name: "Проверить результат" }).waitFor();
    expect(await dialog.locator("select").evaluateAll((lists) => lists.map((list) => (list as HTMLSelectElement).disabled))).toEqual([true, true]);
    await dialog.getByRole("button", { name: "Проверить результат" }).click();
    await dialog.getByRole("button", { name: "Открыть копию" }).click();
    await app.page.locator(".statusbar", { hasText: "Beta" }).waitFor();
    await app.page.locator(".content h2", { hasText: "stage-copy" }).waitFor();
    const sent = (await calls_of(app, "copy_catalog")).map((json) => JSON.parse(json).request);
    expect(sent[0]).toEqual(sent[1]);
    expect(sent[0]).toMatchObject({ sourceProfileId: A.id, destinationProfileId: B.id, kind: "environment", id: 2, destinationKind: "project_folder", destinationId: 30 });
    await app.close();
  });
});

describe("sharing", () => {
  it("a grant at a local time sends its UTC instant with milliseconds and Z; inherited grants have no revoke button", async () => {
    const app = await open_synced(open, [A], tree_a, {
      answers: {
        scope_grants: {
          value: [
            { id: 1, target_kind: "project", target_id: 1, recipient_kind: "team", recipient_id: 9, recipient_name: "Ops", expires_at: null, inherited: true },
            { id: 2, target_kind: "environment", target_id: 2, recipient_kind: "user", recipient_id: 4, recipient_name: "dana", expires_at: null, inherited: false },
          ],
        },
        share_recipients: { value: [{ kind: "user", id: 4, name: "dana" }] },
        put_scope_grant: { value: null },
      },
    });
    await menu_item(app, "prod", "Поделиться");
    const dialog = app.page.locator(".share-dialog");
    await dialog.locator(".grant-row strong", { hasText: "dana" }).waitFor();
    expect(await dialog.getByRole("button", { name: "Отозвать" }).count()).toBe(1);
    await dialog.getByLabel("Кому").selectOption("user:4");
    await dialog.getByLabel(/До какого времени/).fill("2025-03-10T14:30");
    await dialog.getByRole("button", { name: "Выдать доступ" }).click();
    await wait_for_call(app, "put_scope_grant");
    const expected = await app.page.evaluate(() => new Date(2025, 2, 10, 14, 30).toISOString());
    expect(JSON.parse((await calls_of(app, "put_scope_grant"))[0])).toEqual({ profileId: A.id, kind: "environment", id: 2, recipientKind: "user", recipientId: 4, expiresAt: expected });
    expect(expected).toMatch(/^2025-03-10T\d\d:30:00\.000Z$/);
    await app.close();
  });
});

describe("templates", () => {
  it("a profile switch with an open editor shows the new profile's list", async () => {
    const with_template = (name: string) => snapshot({ templates: [{ id: 40, slug: `custom-${name}`, name, kind: "custom", schema_json: [{ name: "url", type: "url" }], instructions_md: "" }] });
    const app = await open_synced(open, [A, B], with_template("Шаблон A"), {
      answers: { [`get_tree ${B.id}`]: { value: { ...with_template("Шаблон B"), users: [{ id: 2, username: "bob", role: "admin" }] } } },
    });
    await app.page.locator(".topbar .tab", { hasText: /^Шаблоны/ }).click();
    await app.page.getByRole("button", { name: "Редактировать" }).click();
    await app.page.getByLabel("Название").waitFor();
    await app.page.locator(".topbar .tab", { hasText: /^Узлы/ }).click();
    await app.page.locator(".tree-row", { hasText: "Beta" }).getByRole("button", { name: "Подключить" }).click();
    await settle(app);
    await app.page.locator(".statusbar", { hasText: "Beta" }).waitFor();
    await app.page.locator(".topbar .tab", { hasText: /^Шаблоны/ }).click();
    await app.page.getByRole("cell", { name: "Шаблон B" }).waitFor();
    expect(await app.page.getByRole("cell", { name: "Шаблон A" }).count()).toBe(0);
    expect(await app.page.getByLabel("Название").count()).toBe(0);
    await app.close();
  });
});

describe("project contacts", () => {
  it("a new member's save closes the card, an existing one's returns to view mode, cancel restores the stored values", async () => {
    const anna = { id: 7, project_id: 1, name: "Анна", role: "QA", email: "anna@kassa.test", telegram: "@anna" };
    const app = await open_synced(open, [A], { ...tree_a, team_members: [anna] }, { answers: { save_member: { value: { cache_synced: true } } } });
    await tree_row(app, "Касса").click();
    await app.page.locator(".child-card", { hasText: "Контакты" }).click();
    await app.page.getByRole("button", { name: "+ Добавить" }).click();
    await app.page.getByLabel("Имя участника").fill("Вера");
    await app.page.getByRole("button", { name: "Сохранить" }).click();
    await app.page.getByRole("heading", { name: "Контакты проекта" }).waitFor();
    await wait_for_call(app, "save_member", `{"profileId":"${A.id}","memberId":null,"projectId":1,"name":"Вера","role":"","email":"","telegram":""}`);

    await app.page.locator(".member-table").getByRole("button", { name: "Анна" }).click();
    await app.page.getByRole("button", { name: "Редактировать" }).click();
    await app.page.getByLabel("Email").fill("changed@kassa.test");
    await app.page.getByRole("button", { name: "Отмена" }).click();
    await app.page.getByRole("button", { name: "Отказаться от изменений" }).click();
    await app.page.getByText("anna@kassa.test").waitFor();
    await app.page.getByRole("button", { name: "Редактировать" }).click();
    await app.page.getByLabel("Telegram").fill("@anna_new");
    await app.page.getByRole("button", { name: "Сохранить" }).click();
    await app.page.getByRole("button", { name: "Назад" }).waitFor();
    expect(await app.page.getByRole("heading", { name: "Анна" }).count()).toBe(1);
    expect((await calls_of(app, "save_member")).map((json) => JSON.parse(json).telegram)).toEqual(["", "@anna_new"]);
    await app.close();
  });
});
