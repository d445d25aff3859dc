// @vitest-environment node
// Profiles, re-authentication and the recovery from a changed node certificate in the built page.
import { describe, expect, it } from "vitest";
import { project, remote_profile, snapshot } from "../support/store_fixtures";
import type { ScriptedAnswer } from "../support/scripted_shell";
import { open_synced, settle, use_built_page, wait_for_call, type AppPage } from "./app_support";

const open = use_built_page();
const A = remote_profile("AAAAAAAAAAAAAAAA", "Alpha");
const tree = snapshot({ projects: [project(1, "P")] });

const open_app = (answers: Record<string, ScriptedAnswer | ScriptedAnswer[]> = {}) => open_synced(open, [A], tree, { answers });

const commands = async (app: AppPage, operation: string) => (await app.calls()).filter(([op]) => op === operation).map(([, json]) => json);
const nodes_tab = (app: AppPage) => app.page.locator(".topbar .tab", { hasText: "Узлы" }).click();

describe("profiles", () => {
  it("sends a blank node name as null, trimming address and user", async () => {
    const app = await open_app({ add_profile: { value: remote_profile("CCCCCCCCCCCCCCCC") } });
    const { page } = app;
    await nodes_tab(app);
    await page.getByRole("button", { name: "+ Узел" }).click();
    await page.getByLabel("Название узла (необязательно)").fill("   ");
    await page.getByLabel("Адрес сервера узла").fill(" https://10.0.0.5:7443 ");
    await page.getByLabel("Пользователь").fill(" bob ");
    await page.getByLabel("Пароль").fill(" pw ");
    await page.locator(".profile-forms").getByRole("button", { name: "Подключить", exact: true }).click();
    await wait_for_call(app, "add_profile");
    expect(await commands(app, "add_profile")).toEqual(['{"serverUrl":"https://10.0.0.5:7443","username":"bob","password":" pw ","name":null}']);
    await wait_for_call(app, "get_tree", '{"profileId":"CCCCCCCCCCCCCCCC"}');
    await app.close();
  });

  it("renames only to a changed, non-blank name", async () => {
    const app = await open_app({ rename_profile: { value: null } });
    const { page } = app;
    await nodes_tab(app);
    const rename = async (text: string) => {
      await page.getByRole("button", { name: "Переименовать узел" }).click();
      await page.getByRole("textbox", { name: "Переименовать узел" }).fill(text);
      await page.getByRole("button", { name: "Сохранить" }).click();
      await settle(app);
    };
    await rename(" Alpha ");
    await rename("   ");
    expect(await commands(app, "rename_profile")).toEqual([]);
    await rename(" Прод ");
    await wait_for_call(app, "rename_profile");
    expect(await commands(app, "rename_profile")).toEqual([`{"profileId":"${A.id}","name":"Прод"}`]);
    await app.close();
  });

  it("asks before leaving a filled server form; saving connects and leaves", async () => {
    const app = await open_app({ add_profile: { value: remote_profile("CCCCCCCCCCCCCCCC") } });
    const { page } = app;
    await nodes_tab(app);
    await page.getByRole("button", { name: "+ Узел" }).click();
    await page.getByLabel("Адрес сервера узла").fill("https://10.0.0.5:7443");
    await page.locator(".topbar .tab", { hasText: "Ресурсы" }).click();
    await page.waitForSelector("dialog[open]");
    expect(await page.locator("dialog h3").innerText()).toBe("Сохранить изменения перед переходом?");
    await page.locator("dialog").getByRole("button", { name: "Отмена" }).click();
    expect(await page.getByLabel("Адрес сервера узла").inputValue()).toBe("https://10.0.0.5:7443");
    await page.locator(".topbar .tab", { hasText: "Ресурсы" }).click();
    await page.locator("dialog").getByRole("button", { name: "Сохранить" }).click();
    // The form lacks a user and a password: it says so and the view stays.
    await page.waitForSelector(".profile-forms [role=alert]");
    expect(await page.locator(".profile-forms [role=alert]").innerText()).toBe("Проверьте обязательные поля и формат значений. Изменения остаются в форме.");
    await page.getByLabel("Пользователь").fill("bob");
    await page.getByLabel("Пароль").fill("pw");
    await page.locator(".topbar .tab", { hasText: "Ресурсы" }).click();
    await page.locator("dialog").getByRole("button", { name: "Сохранить" }).click();
    await wait_for_call(app, "add_profile");
    await page.waitForSelector(".tree");
    expect(await commands(app, "add_profile")).toHaveLength(1);
    await app.close();
  });

  it.each([
    ["server returned 401: invalid token", 1],
    ["server returned 500: job 401 failed", 0],
  ])("opens the sign-in dialog for %j: %s", async (failure, dialogs) => {
    const app = await open_app({ sync_profile: [{ value: { revision: 1, changed: false } }, { reject: failure }] });
    await app.page.locator(".statusbar button").click();
    await app.page.waitForSelector(".banner.error");
    expect(await app.page.getByRole("heading", { name: "Требуется вход" }).count()).toBe(dialogs);
    await app.close();
  });
});

describe("certificate trust", () => {
  const mismatch = `tls handshake failed: server fingerprint mismatch (${A.server_url})`;
  const proposal = {
    profile_id: A.id,
    server_url: A.server_url,
    saved_fingerprint: "ab".repeat(32),
    fingerprint: "cd".repeat(32),
    common_name: "aaaaaaaaaaaaaaaa.example.test",
    valid_from: "2025-01-01T00:00:00Z",
    valid_until: "2026-01-01T00:00:00Z",
  };

  async function changed_certificate(confirm: ScriptedAnswer | ScriptedAnswer[]): Promise<AppPage> {
    const app = await open_app({
      sync_profile: [{ value: { revision: 1, changed: false } }, { reject: mismatch }, { value: { revision: 2, changed: true } }],
      inspect_profile_certificate: { value: proposal },
      confirm_profile_certificate: confirm,
    });
    await app.page.locator(".statusbar button").click();
    await app.page.waitForSelector("dialog[open] .certificate-trust-fields");
    return app;
  }

  it("explains the change, shows both fingerprints and, once confirmed, pins the proposal and syncs", async () => {
    const app = await changed_certificate({ value: null });
    const { page } = app;
    expect(await page.locator(".banner.error").innerText()).toContain("Сертификат узла изменился. Проверьте новый сертификат, чтобы восстановить подключение.");
    expect(await page.locator(".certificate-trust-fields code").allInnerTexts()).toEqual(["ab".repeat(32), "cd".repeat(32)]);
    expect(await page.locator(".certificate-trust-address").innerText()).toBe(A.server_url);
    await page.getByRole("button", { name: "Доверять и подключиться" }).click();
    await page.waitForSelector(".banner.error", { state: "detached" });
    const calls = await app.calls();
    const confirm_at = calls.findIndex(([op]) => op === "confirm_profile_certificate");
    expect(calls[confirm_at][1]).toBe(JSON.stringify({ profileId: A.id, serverUrl: A.server_url, savedFingerprint: "ab".repeat(32), acceptedFingerprint: "cd".repeat(32) }));
    expect(calls.slice(confirm_at + 1).map(([op]) => op)).toContain("sync_profile");
    await app.close();
  });

  it("drops the proposal after a failed confirmation until checked again", async () => {
    const app = await changed_certificate([{ reject: "server certificate changed during confirmation" }, { value: null }]);
    const { page } = app;
    const trust = page.getByRole("button", { name: "Доверять и подключиться" });
    await trust.click();
    await page.waitForSelector("dialog [role=alert]");
    expect(await page.locator("dialog [role=alert]").innerText()).toBe("Сертификат снова изменился. Выполните проверку заново перед подтверждением");
    expect(await page.locator(".certificate-trust-fields").count()).toBe(0);
    expect(await trust.isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Проверить снова" }).click();
    await page.waitForSelector(".certificate-trust-fields");
    expect(await trust.isDisabled()).toBe(false);
    expect(await commands(app, "inspect_profile_certificate")).toHaveLength(2);
    await app.close();
  });
});
