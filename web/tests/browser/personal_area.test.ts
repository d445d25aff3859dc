// @vitest-environment node
// Personal sites, two-factor codes, access teams and users in the built page, in Debian's chromium
// with the scripted shell; the page's clock is Playwright's, so no test waits for real seconds.
import { describe, expect, it } from "vitest";
import type { AccessTeam, AuthenticatorCode, ScopePermission, Site, SitePage, Snapshot, User } from "../../core/records";
import type { ScriptedAnswer } from "../support/scripted_shell";
import { environment, local_profile, project, project_folder, remote_profile, snapshot } from "../support/store_fixtures";
import { open_synced, settle, use_built_page, wait_for_call, type AppPage, type OpenOptions } from "./app_support";

declare global {
  interface Window {
    /** The addresses of the site rows a keystroke's first frame shows, and whether they reach the window's bottom. */
    __FIRST_FRAME__?: { addresses: (string | null)[]; filled: boolean };
  }
}

const open = use_built_page();
const A = remote_profile("AAAAAAAAAAAAAAAA", "Alpha");
const L = local_profile("LLLLLLLLLLLLLLLL", "Мой узел");
const NOW = Date.parse("2025-03-10T09:00:00Z") / 1000;

const ALICE: User = { id: 7, username: "alice", role: "admin" };
const admin_tree = snapshot({
  projects: [project(1, "Альфа"), project(2, "Бета")],
  project_folders: [project_folder(5, 1, "Группа")],
  environments: [environment(10, 1, "prod"), environment(11, 1, "stage", 5), environment(20, 2, "dev")],
  users: [ALICE, { id: 8, username: "bob", role: "viewer" }, { id: 9, username: "Radmila", role: "admin" }, { id: 10, username: "carol", role: "editor" }],
});

const site = (id: number, url = `https://site${id}.test/login`, username = `user${id}`): Site => ({
  id,
  url,
  username,
  created_at: "2025-01-01T00:00:00Z",
  updated_at: `2025-01-02T00:00:0${id % 10}Z`,
});
const site_page = (sites: Site[], total: number, extra: Partial<SitePage> = {}): ScriptedAnswer => ({
  value: { sites, total, can_write: true, can_transfer: true, scope: "personal", ...extra },
});
const range = (from: number, count: number) => Array.from({ length: count }, (_, i) => site(from + i));

const open_view = async (tab: string, options: OpenOptions = {}, tree: Snapshot = admin_tree, profile = A): Promise<AppPage> => {
  const app = await open_synced(open, [profile], tree, options);
  await app.page.locator(".topbar button.tab", { hasText: tab }).click();
  return app;
};

/** The clipboard writes the page makes, logged among the shell's calls. */
async function log_clipboard(app: AppPage): Promise<void> {
  await app.page.evaluate(() => {
    const writeText = async (text: string) => {
      window.__SCRIPTED_SHELL__!.calls.push({ operation: "clipboard", args: text, json: JSON.stringify(text) });
    };
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  });
}

const calls_of = async (app: AppPage, operation: string) => (await app.calls()).filter(([op]) => op === operation).map(([, json]) => json);
const text_of = (app: AppPage, selector: string) => app.page.locator(selector).innerText();
const site_rows = (app: AppPage) => app.page.locator(".sites-view tbody tr:not(.reveal-more)");

async function site_menu(app: AppPage, row: number, item: string): Promise<void> {
  await site_rows(app).nth(row).getByRole("button", { name: "Действия" }).click();
  await app.page.getByRole("menuitem", { name: item, exact: true }).click();
}

describe("sites", () => {
  it("gathers 450 sites at offsets 0, 200 and 400 and filters them by a trimmed, case-blind query", async () => {
    const sites = [...range(1, 199), site(200, "https://www.example.com/signin", "Dana"), ...range(201, 250)];
    const app = await open_view("Сайты", {
      answers: { list_sites: [site_page(sites.slice(0, 200), 450), site_page(sites.slice(200, 400), 450), site_page(sites.slice(400), 450)] },
    });
    // long lists show 200 rows and the next 200 as their end comes near
    await expect.poll(() => site_rows(app).count()).toBe(200);
    while ((await site_rows(app).count()) < 450) {
      await app.page.evaluate(() => document.querySelector(".sites-view tr.reveal-more")?.scrollIntoView());
      await settle(app);
    }
    expect(await site_rows(app).count()).toBe(450);
    expect(await site_rows(app).last().locator("td").first().innerText()).toBe("https://site450.test/login");
    expect((await calls_of(app, "list_sites")).map((json) => JSON.parse(json).offset)).toEqual([0, 200, 400]);
    await app.page.getByLabel("Поиск по сайту или логину").fill(" ExAmple ");
    await expect.poll(() => site_rows(app).count()).toBe(1);
    expect(await site_rows(app).first().locator("td").first().innerText()).toBe("https://www.example.com/signin");
    await app.close();
  });

  it("a keystroke from one long set of hits to another shows every new hit and no earlier row", async () => {
    const app = await open_view("Сайты", { answers: { list_sites: site_page(range(1, 200), 200) } });
    await expect.poll(() => site_rows(app).count()).toBe(200);
    await app.page.getByLabel("Поиск по сайту или логину").fill("site1");
    // site1, site10 to site19 and site100 to site199, in the node's order
    await expect.poll(() => site_rows(app).count()).toBe(111);
    const shown = await site_rows(app).evaluateAll((rows) => rows.map((row) => [(row as HTMLElement).hidden, row.querySelector("td")!.textContent]));
    expect(shown.filter(([hidden]) => hidden)).toEqual([]);
    expect([shown[0][1], shown[10][1], shown[110][1]]).toEqual(["https://site1.test/login", "https://site19.test/login", "https://site199.test/login"]);
    await app.close();
  });

  it("paints a keystroke's first frame with its own first hits down to the window's bottom and no earlier row", async () => {
    const app = await open_view("Сайты", { answers: { list_sites: site_page(range(1, 200), 200) } });
    await expect.poll(() => site_rows(app).count()).toBe(200);
    const search = app.page.getByLabel("Поиск по сайту или логину");
    // more hits, then fewer: 111 sites, then site19 and site190 to site199
    for (const [query, hits] of [
      ["site1", 111],
      ["site19", 11],
    ] as const) {
      await app.page.evaluate(() =>
        document.addEventListener(
          "input",
          () =>
            requestAnimationFrame(() => {
              const shown = [...document.querySelectorAll(".sites-view tbody tr:not(.reveal-more)")].filter((row) => row.querySelector("td")!.checkVisibility());
              const bottom = shown.length > 0 ? shown[shown.length - 1].getBoundingClientRect().bottom : 0;
              window.__FIRST_FRAME__ = { addresses: shown.map((row) => row.querySelector("td")!.textContent), filled: bottom >= window.innerHeight };
            }),
          { capture: true, once: true },
        ),
      );
      await search.fill(query);
      await app.page.waitForFunction(() => window.__FIRST_FRAME__ !== undefined);
      const frame = await app.page.evaluate(() => window.__FIRST_FRAME__!);
      await app.page.evaluate(() => delete window.__FIRST_FRAME__);
      const wanted = range(1, 200)
        .filter((one) => one.url.includes(query))
        .map((one) => one.url);
      expect(frame.addresses).toEqual(wanted.slice(0, frame.addresses.length));
      expect(frame.filled || frame.addresses.length === hits).toBe(true);
      await expect.poll(() => site_rows(app).count()).toBe(hits);
    }
    await app.close();
  });

  it("closes a row's open menu when a keystroke shows another site in that row, and keeps it closed when the site comes back", async () => {
    const app = await open_view("Сайты", { answers: { list_sites: site_page(range(1, 30), 30) } });
    await expect.poll(() => site_rows(app).count()).toBe(30);
    const first_address = () => site_rows(app).first().locator("td").first().innerText();
    await site_rows(app).first().getByRole("button", { name: "Действия" }).click();
    await app.page.getByRole("menuitem", { name: "Удалить", exact: true }).waitFor();
    // typed without a click, so that nothing outside the menu closes it
    const search = app.page.getByLabel("Поиск по сайту или логину");
    await search.fill("site2");
    await expect.poll(first_address).toBe("https://site2.test/login");
    expect(await app.page.getByRole("menu").count()).toBe(0);
    await search.fill("");
    await expect.poll(first_address).toBe("https://site1.test/login");
    expect(await app.page.getByRole("menu").count()).toBe(0);
    await app.close();
  });

  it("shows the empty text for a total of 0, and none for a query that hides every row", async () => {
    const empty = await open_view("Сайты", { answers: { list_sites: site_page([], 0) } });
    await empty.page.getByText("Пока нет сайтов. Сохраните аккаунт через расширение после регистрации.").waitFor();
    await empty.close();
    const app = await open_view("Сайты", { answers: { list_sites: site_page([site(1)], 1) } });
    await expect.poll(() => site_rows(app).count()).toBe(1);
    await app.page.getByLabel("Поиск по сайту или логину").fill("(nothing[");
    await expect.poll(() => site_rows(app).count()).toBe(0);
    expect(await text_of(app, ".sites-view")).not.toContain("Пока нет сайтов");
    await app.close();
  });

  it("hides a shown password after 30 s and when the window loses focus", async () => {
    const app = await open_view("Сайты", {
      clock: true,
      paused: true,
      answers: { list_sites: site_page([site(1)], 1), site_credentials: { value: { username: "user1", password: "s3cret!" } } },
    });
    const password = site_rows(app).first().locator(".sites-password");
    await expect.poll(() => password.innerText()).toBe("••••••••");
    await site_rows(app).first().getByRole("button", { name: "Показать" }).click();
    await expect.poll(() => password.innerText()).toBe("s3cret!");
    await app.page.clock.runFor(29_000);
    expect(await password.innerText()).toBe("s3cret!");
    await app.page.clock.runFor(1_000);
    await expect.poll(() => password.innerText()).toBe("••••••••");
    await site_rows(app).first().getByRole("button", { name: "Показать" }).click();
    await expect.poll(() => password.innerText()).toBe("s3cret!");
    await app.page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await expect.poll(() => password.innerText()).toBe("••••••••");
    await app.close();
  });

  it("sends no password for an empty password field and warns of a stale cache", async () => {
    const app = await open_view("Сайты", {
      answers: { list_sites: site_page([site(1)], 1), update_site: { value: { saved: true, cache_synced: false } } },
    });
    await expect.poll(() => site_rows(app).count()).toBe(1);
    await site_menu(app, 0, "Изменить");
    await app.page.locator(".sites-view .form-card").getByLabel("Логин").fill("renamed");
    await app.page.getByRole("button", { name: "Сохранить" }).click();
    await app.page.getByText("Сохранено на сервере, но кэш Desktop не обновлён. Выполните синхронизацию.").waitFor();
    expect(await calls_of(app, "update_site")).toEqual([
      JSON.stringify({ profileId: A.id, id: 1, input: { url: "https://site1.test/login", username: "renamed", updated_at: "2025-01-02T00:00:01Z" } }),
    ]);
    await wait_for_call(app, "sync_profile");
    // no page-wide banner: the view tells it itself
    expect(await app.page.locator(".clipboard-notice.error").count()).toBe(0);
    await app.close();
  });

  it("reports a failed reload after a delete and does not synchronise", async () => {
    const app = await open_view("Сайты", {
      answers: {
        list_sites: [site_page([site(1)], 1), { reject: "network error: connection refused" }],
        delete_site: { value: { saved: true, cache_synced: true } },
      },
    });
    await expect.poll(() => site_rows(app).count()).toBe(1);
    const syncs = (await calls_of(app, "sync_profile")).length;
    await site_menu(app, 0, "Удалить");
    await app.page.getByText("Запись сохранена, но список обновить не удалось. Нажмите «Обновить список».").waitFor();
    expect(await text_of(app, ".sites-view")).toContain("Сохранено на сервере.");
    await settle(app);
    expect((await calls_of(app, "sync_profile")).length).toBe(syncs);
    await app.close();
  });

  it("moves a site with the environment id as a number; a project change clears the environment", async () => {
    const app = await open_view("Сайты", {
      answers: { list_sites: site_page([site(3)], 1), transfer_site: { value: { saved: true, cache_synced: true } } },
    });
    await expect.poll(() => site_rows(app).count()).toBe(1);
    await site_menu(app, 0, "В общий каталог");
    const form = app.page.locator(".sites-view .form-card");
    expect(await form.getByLabel("Название ресурса").inputValue()).toBe("https://site3.test/login");
    await form.getByLabel("Проект").selectOption({ label: "Альфа" });
    expect(await form.getByLabel("Стенд").locator("option").allInnerTexts()).toEqual(["Выберите…", "prod", "stage"]);
    await form.getByLabel("Стенд").selectOption({ label: "stage" });
    await form.getByLabel("Проект").selectOption({ label: "Бета" });
    expect(await form.getByLabel("Стенд").inputValue()).toBe("");
    await form.getByLabel("Стенд").selectOption({ label: "dev" });
    await form.getByRole("button", { name: "В общий каталог" }).click();
    await wait_for_call(app, "transfer_site");
    expect(await calls_of(app, "transfer_site")).toEqual([
      JSON.stringify({ profileId: A.id, id: 3, input: { environment_id: 20, name: "https://site3.test/login", updated_at: "2025-01-02T00:00:03Z" } }),
    ]);
    await app.page.getByText("Сохранено на сервере.").waitFor();
    await app.close();
  });

  it("shows a cached page read-only, and a hostile address as plain text", async () => {
    const app = await open_view("Сайты", {
      answers: { list_sites: site_page([site(1, "javascript:alert(1)", "<b>x</b>")], 1, { cached: true, can_write: false, can_transfer: false }) },
    });
    await app.page.getByText("Офлайн-кэш · только чтение. Изменения доступны после подключения к серверу.").waitFor();
    expect(await site_rows(app).first().getByRole("button", { name: "Действия" }).count()).toBe(0);
    expect(await site_rows(app).first().getByRole("button", { name: "Показать" }).count()).toBe(1);
    expect(await site_rows(app).first().locator("a, b").count()).toBe(0);
    expect(await site_rows(app).first().innerText()).toContain("javascript:alert(1)");
    await app.close();
  });

  it("shows the native error in the user's language", async () => {
    const app = await open_view("Sites", { storage: { "quorvane.lang": "en" }, answers: { list_sites: { reject: "Нет кэша узла" } } });
    await app.page.locator(".sites-view p.error").getByText("No cached node data").waitFor();
    await app.close();
  });

  it("calls nothing for a local profile", async () => {
    const app = await open_view("Сайты", {}, admin_tree, L);
    await app.page.getByText("Личные Сайты доступны в серверных узлах. Выберите подключённый узел.").waitFor();
    await settle(app);
    expect(await calls_of(app, "list_sites")).toEqual([]);
    await app.close();
  });
});

const code = (id: number, value: string, valid_until: number, name = `Site ${id}`): AuthenticatorCode => ({
  id,
  name,
  url: `https://c${id}.test`,
  code: value,
  valid_until,
  profile_id: A.id,
  profile_name: "Alpha",
});
const codes = (...records: AuthenticatorCode[]): ScriptedAnswer => ({ value: { records, now: NOW } });
const code_rows = (app: AppPage) => app.page.locator(".desktop-authenticator-row");

describe("two-factor codes", () => {
  it("shows codes in two groups of three, masks a code whose step ended and copies the fresh poll's code", async () => {
    const app = await open_view("2FA", {
      clock: true,
      paused: true,
      answers: { list_authenticator_codes: [codes(code(1, "123456", NOW + 1), code(2, "999999", NOW)), codes(code(1, "654321", NOW + 30), code(2, "999999", NOW + 30))] },
    });
    await log_clipboard(app);
    await expect.poll(() => code_rows(app).count()).toBe(2);
    expect(await code_rows(app).nth(0).locator("code").innerText()).toBe("123 456");
    expect(await code_rows(app).nth(1).locator("code").innerText()).toBe("••• •••");
    expect(await code_rows(app).nth(1).getByRole("button", { name: "Скопировать" }).isDisabled()).toBe(true);
    await code_rows(app).nth(0).getByRole("button", { name: "Скопировать" }).click();
    await app.page.getByText("Код скопирован.").waitFor();
    expect(await calls_of(app, "clipboard")).toEqual(['"654321"']);
    await app.close();
  });

  it("reports a code the fresh poll no longer lists with the copy text", async () => {
    const app = await open_view("2FA", { clock: true, answers: { list_authenticator_codes: [codes(code(1, "123456", NOW + 20)), codes()] } });
    await log_clipboard(app);
    await code_rows(app).nth(0).getByRole("button", { name: "Скопировать" }).click();
    await app.page.getByText("Не удалось скопировать код. Проверьте Desktop и повторите.").waitFor();
    expect(await calls_of(app, "clipboard")).toEqual([]);
    await app.close();
  });

  it("keeps a deleted code hidden when a poll started before the delete still lists it", async () => {
    const both = codes(code(1, "111111", NOW + 20), code(2, "222222", NOW + 20));
    const app = await open_view("2FA", {
      clock: true,
      answers: {
        list_authenticator_codes: [both, { ...both, hold: "late" }, both],
        delete_authenticator: { value: { deleted: true, cache_removed: true, cache_synced: true } },
      },
    });
    await expect.poll(() => code_rows(app).count()).toBe(2);
    await app.page.clock.runFor(1_000); // the poll that will answer late
    await expect.poll(async () => (await calls_of(app, "list_authenticator_codes")).length).toBe(2);
    await app.page.clock.runFor(3_000); // ticks while it is outstanding send nothing
    expect((await calls_of(app, "list_authenticator_codes")).length).toBe(2);
    await code_rows(app).nth(0).getByRole("button", { name: "Удалить код Site 1" }).click();
    await app.page.getByText("Код удалён.").waitFor();
    await app.release("late");
    await app.page.clock.runFor(1_000);
    await expect.poll(async () => (await calls_of(app, "list_authenticator_codes")).length).toBe(3);
    await settle(app);
    expect(await code_rows(app).locator("strong").allInnerTexts()).toEqual(["Site 2"]);
    await app.close();
  });

  it("refuses a delete offline without sending anything", async () => {
    const app = await open({
      answers: {
        vault_status: { value: { locked: false, first_run: false, profiles: [A], contours: [] } },
        get_tree: { value: admin_tree },
        list_personal_accounts: { value: [] },
        sync_profile: { reject: "network error: connection refused" },
        list_authenticator_codes: codes(code(1, "111111", NOW + 20)),
      },
    });
    await app.page.waitForSelector(".statusbar .badge.off");
    await app.page.locator(".topbar button.tab", { hasText: "2FA" }).click();
    await expect.poll(() => code_rows(app).count()).toBe(1);
    expect(await app.page.getByRole("button", { name: "+ Добавить код" }).isDisabled()).toBe(true);
    await code_rows(app).nth(0).getByRole("button", { name: "Удалить код Site 1" }).click();
    await app.page.getByText("Для удаления подключитесь к узлу.").waitFor();
    expect(await calls_of(app, "delete_authenticator")).toEqual([]);
    await app.close();
  });

  it("keeps the add dialog and its values when a save is unconfirmed or a poll fails", async () => {
    const broken = "Некорректный ключ 2FA в кэше. Обновите синхронизацию Desktop.";
    // The clock stands still: each poll is the test's own runFor, never one of a slow machine's real seconds.
    const app = await open_view("2FA", {
      clock: true,
      paused: true,
      answers: {
        list_authenticator_codes: [codes(code(1, "111111", NOW + 20)), { reject: broken }, codes(code(1, "111111", NOW + 20))],
        save_authenticator: { value: { saved: false } },
      },
    });
    await app.page.getByRole("button", { name: "+ Добавить код" }).click();
    const dialog = app.page.locator("dialog");
    await dialog.getByLabel("Сайт").fill("https://github.test/login");
    await dialog.getByLabel("Название").fill("GitHub");
    await dialog.getByLabel("Секретный ключ").fill("JBSWY3DPEHPK3PXP");
    await dialog.getByRole("button", { name: "Сохранить" }).click();
    await dialog.getByText("Сохранение не подтверждено. Проверьте список перед повтором.").waitFor();
    await app.page.clock.runFor(1_000);
    await app.page.locator(".desktop-authenticators > p.error").getByText(broken).waitFor();
    expect(await dialog.isVisible()).toBe(true);
    expect([await dialog.getByLabel("Сайт").inputValue(), await dialog.getByLabel("Название").inputValue(), await dialog.getByLabel("Секретный ключ").inputValue()]).toEqual([
      "https://github.test/login",
      "GitHub",
      "JBSWY3DPEHPK3PXP",
    ]);
    await app.page.clock.runFor(1_000);
    await expect.poll(() => app.page.locator(".desktop-authenticators > p.error").count()).toBe(0);
    expect(await dialog.getByLabel("Секретный ключ").inputValue()).toBe("JBSWY3DPEHPK3PXP");
    expect(await calls_of(app, "save_authenticator")).toEqual([JSON.stringify({ profileId: A.id, input: { url: "https://github.test/login", name: "GitHub", secret: "JBSWY3DPEHPK3PXP" } })]);
    await app.close();
  });

  it("asks nothing for a local profile", async () => {
    const app = await open_view("2FA", { clock: true, paused: true }, admin_tree, L);
    await app.page.getByText("Выберите серверный узел, чтобы хранить личные коды 2FA.").waitFor();
    await app.page.clock.runFor(3_000);
    expect(await calls_of(app, "list_authenticator_codes")).toEqual([]);
    expect(await app.page.getByRole("button", { name: "+ Добавить код" }).isDisabled()).toBe(true);
    await app.close();
  });
});

// A team administrator who is no node administrator: the "users" tab shows for a "manage" grant.
const editor_tree = snapshot({
  ...admin_tree,
  users: [
    { ...ALICE, role: "editor" },
    { id: 8, username: "bob", role: "viewer" },
  ],
  permissions: [{ kind: "project", id: 1, access: "manage" } as unknown as ScopePermission],
});
const team = (id: number, name: string, role: string, user_ids: number[]) => ({ id, name, role, user_ids }) as unknown as AccessTeam;
const recipients = {
  value: [
    { kind: "user", id: 7, name: "alice" },
    { kind: "user", id: 8, name: "bob" },
    { kind: "team", id: 1, name: "Ops", role: "administrator" },
  ],
};

describe("access teams", () => {
  it("lets a team administrator change only the members of the teams they administer", async () => {
    const teams = [team(1, "Ops", "administrator", [7, 8, 99]), team(2, "Audit", "administrator", [8]), team(3, "Readers", "owner", [7])];
    const app = await open_view(
      "Доступ",
      {
        answers: {
          access_teams: [{ value: teams }, { value: [team(1, "Ops", "administrator", [7, 99]), teams[1]] }],
          share_recipients: recipients,
          set_access_team_user: { value: null },
        },
      },
      editor_tree,
    );
    expect(await app.page.locator(".access-management-tabs [role=tab]").allInnerTexts()).toEqual(["Команды"]);
    await app.page.locator(".access-team-item", { hasText: "Readers" }).locator("small").getByText("Наблюдатели · 1 чел.").waitFor();
    await app.page.locator(".access-team-item", { hasText: "Ops" }).click();
    const detail = app.page.locator(".access-team-detail");
    expect(await detail.getByLabel("Название").isDisabled()).toBe(true);
    expect(await detail.getByLabel("Роль").isDisabled()).toBe(true);
    expect(await detail.locator("button[type=submit]").count()).toBe(0);
    expect(await detail.locator(".access-team-users label").allInnerTexts()).toEqual(["alice", "bob"]);
    await detail.getByLabel("bob").uncheck();
    await detail.getByText("Состав команды сохранён.").waitFor();
    expect(await calls_of(app, "set_access_team_user")).toEqual([JSON.stringify({ profileId: A.id, teamId: 1, userId: 8, include: false })]);
    await app.page.locator(".access-team-item", { hasText: "Audit" }).click();
    expect(await detail.getByLabel("bob").isDisabled()).toBe(true);
    await detail.getByText("Изменять состав могут администраторы команды или узла.").waitFor();
    await app.close();
  });

  it("deselects a team gone after a reload", async () => {
    const app = await open_view("Доступ", {
      answers: {
        access_teams: [{ value: [team(1, "Ops", "administrator", [7])] }, { value: [] }],
        share_recipients: recipients,
        set_access_team_user: { value: null },
      },
    });
    await app.page.locator(".access-management-tabs [role=tab]", { hasText: "Команды" }).click();
    await app.page.locator(".access-team-item", { hasText: "Ops" }).click();
    await app.page.locator(".access-team-detail").getByLabel("bob").click();
    await app.page.locator(".access-team-detail h2", { hasText: "Выберите команду" }).waitFor();
    await app.close();
  });

  it("explains a 403 load", async () => {
    const app = await open_view("Доступ", { answers: { access_teams: { reject: "server returned 403: admin required" }, share_recipients: recipients } }, editor_tree);
    await app.page.getByText("Не удалось загрузить команды: нужны права администратора этого узла.").waitFor();
    await app.close();
  });
});

describe("users", () => {
  const open_users = (answers: OpenOptions["answers"] = {}) => open_view("Доступ", { answers: { save_user: { value: { saved: true, cache_synced: true } }, ...answers } });
  const sidebar = (app: AppPage) => app.page.locator(".access-management .sidebar");
  const form = (app: AppPage) => app.page.locator(".admin-form");

  it("opens on the current user, without a delete button for oneself, and filters by name and role", async () => {
    const app = await open_users();
    await app.page.locator(".access-management h1", { hasText: "alice" }).waitFor();
    expect(await app.page.getByRole("button", { name: "Удалить пользователя" }).count()).toBe(0);
    expect(await form(app).getByRole("button", { name: "Сохранить" }).isDisabled()).toBe(true);
    await sidebar(app).getByLabel("Поиск пользователя").fill("ad");
    await sidebar(app).getByLabel("Роль").selectOption("admin");
    expect(await sidebar(app).locator(".row-button > span:first-child").allInnerTexts()).toEqual(["Radmila"]);
    await sidebar(app).getByLabel("Роль").selectOption("viewer");
    await sidebar(app).getByText("Пользователи не найдены. Измените поиск или фильтр.").waitFor();
    await app.close();
  });

  it("asks before a promotion; a cancel sends nothing", async () => {
    const app = await open_users();
    await sidebar(app).getByRole("button", { name: /^bob/ }).click();
    await form(app).locator(".role-select select").selectOption("admin");
    await form(app).getByRole("button", { name: "Сохранить" }).click();
    const question = app.page.locator("dialog", { hasText: "Пользователь сможет управлять всеми пользователями и шаблонами этого узла. Подтвердите повышение прав." });
    await question.getByRole("button", { name: "Отмена" }).click();
    await settle(app);
    expect(await calls_of(app, "save_user")).toEqual([]);
    await form(app).getByRole("button", { name: "Сохранить" }).click();
    await question.getByRole("button", { name: "Выдать права администратора" }).click();
    await app.page.getByText("Изменения сохранены.").waitFor();
    expect(await calls_of(app, "save_user")).toEqual([JSON.stringify({ profileId: A.id, userId: 8, username: "bob", role: "admin" })]);
    await app.close();
  });

  it("creates users: 7 characters refused, an editor without a question, an admin with one", async () => {
    const app = await open_users();
    await sidebar(app).getByRole("button", { name: "+ Новый пользователь" }).click();
    await form(app).getByLabel("Логин").fill(" dave ");
    await form(app).getByLabel("пароль (мин. 8)").fill("1234567");
    await form(app).locator(".role-select select").selectOption("editor");
    await form(app).getByRole("button", { name: "Создать пользователя" }).click();
    await app.page.getByText("Проверьте обязательные поля и формат значений. Изменения остаются в форме.").waitFor();
    expect(await calls_of(app, "save_user")).toEqual([]);
    await form(app).getByLabel("пароль (мин. 8)").fill("12345678");
    await form(app).getByRole("button", { name: "Создать пользователя" }).click();
    await app.page.getByText("Пользователь создан. Передайте ему адрес узла и данные входа защищённым способом.").waitFor();
    expect(await app.page.locator("dialog").count()).toBe(0);
    expect(await calls_of(app, "save_user")).toEqual([JSON.stringify({ profileId: A.id, userId: null, username: "dave", role: "editor", password: "12345678" })]);
    await sidebar(app).getByRole("button", { name: "+ Новый пользователь" }).click();
    await form(app).getByLabel("Логин").fill("erin");
    await form(app).getByLabel("пароль (мин. 8)").fill("abcdefgh");
    await form(app).locator(".role-select select").selectOption("admin");
    await form(app).getByRole("button", { name: "Создать пользователя" }).click();
    await app.page.locator("dialog", { hasText: "Выдать права администратора" }).waitFor();
    await app.close();
  });

  it("enables the password dialog's save only for two equal values of 8 or more", async () => {
    const app = await open_users();
    await sidebar(app).getByRole("button", { name: /^bob/ }).click();
    await app.page.getByRole("button", { name: "Задать пароль" }).click();
    const dialog = app.page.locator("dialog");
    const save = dialog.getByRole("button", { name: "Сохранить" });
    await dialog.getByLabel("пароль (мин. 8)").fill("1234567");
    await dialog.getByLabel("Повторите пароль").fill("1234567");
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByLabel("пароль (мин. 8)").fill("12345678");
    await dialog.getByText("Пароли не совпадают.").waitFor();
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByLabel("Повторите пароль").fill("12345678");
    expect(await dialog.getByText("Пароли не совпадают.").count()).toBe(0);
    await save.click();
    await app.page.getByText("Новый пароль задан.").waitFor();
    expect(await calls_of(app, "save_user")).toEqual([JSON.stringify({ profileId: A.id, userId: 8, username: "bob", password: "12345678" })]);
    await app.close();
  });
});
