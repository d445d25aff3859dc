// @vitest-environment node
// The update state, the release notes and the help dialog in the built page, in chromium with the
// scripted shell and Playwright's clock (no test waits for real minutes).
import { describe, expect, it } from "vitest";
import type { ScriptedCall } from "../support/scripted_shell";
import { remote_profile, snapshot } from "../support/store_fixtures";
import { open_synced, use_built_page, wait_for_call, type AppPage } from "./app_support";

const open = use_built_page();
const A = remote_profile("AAAAAAAAAAAAAAAA", "Alpha", "alice");
const offer = (version: string, rid: number, body = `# Quorvane Desktop ${version}\nFixes of ${version}.\n`) => ({
  value: { rid, currentVersion: "1.7.47", version, date: "2025-03-09", body, rawJson: {} },
});

const plugin_calls = (app: AppPage) => app.page.evaluate(() => window.__SCRIPTED_SHELL__!.calls.filter((c: ScriptedCall) => c.operation.startsWith("plugin:updater")).map((c) => c.operation));

describe("updates in the built page", () => {
  it("checks at start; focus every minute checks nothing more within the hour", async () => {
    const app = await open({ clock: true, answers: { "plugin:updater|check": { value: null } } });
    await app.page.waitForSelector(".unlock-logo");
    await wait_for_call(app, "plugin:updater|check", '{"timeout":30000}');
    for (let minute = 1; minute <= 59; minute++) {
      await app.page.clock.runFor(60_000);
      await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    }
    expect(await plugin_calls(app)).toEqual(["plugin:updater|check"]);
    await app.page.clock.runFor(60_000);
    await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => plugin_calls(app)).toEqual(["plugin:updater|check", "plugin:updater|check"]);
    await app.close();
  });

  it("confirming after the feed moved on shows the new offer and sends no download", async () => {
    const app = await open({ answers: { "plugin:updater|check": [offer("1.7.48", 1), offer("1.7.49", 2)], "plugin:resources|close": { value: null } } });
    await app.page.locator(".update-button").click();
    await app.page.getByRole("button", { name: "Обновить", exact: true }).click();
    await app.page.getByRole("button", { name: "Установить и перезапустить" }).click();
    await app.page.getByText("Вышла другая версия. Проверьте обновлённый список изменений и подтвердите установку.").waitFor();
    expect(await app.page.getByText("Доступна версия 1.7.49").count()).toBe(1);
    expect(await app.page.locator(".update-markdown").innerText()).toBe("Quorvane Desktop 1.7.49\n\nFixes of 1.7.49.");
    expect(await plugin_calls(app)).toEqual(["plugin:updater|check", "plugin:updater|check"]);
    await app.close();
  });

  it("shows the download progress from the channel; after a failed install the button reads Обновления and no tick checks", async () => {
    const app = await open({
      clock: true,
      answers: {
        "plugin:updater|check": offer("1.7.48", 1),
        "plugin:resources|close": { value: null },
        "plugin:updater|download_and_install": { reject: "signature verification failed", hold: "install" },
      },
    });
    await app.page.locator(".update-button").click();
    await app.page.getByRole("button", { name: "Обновить", exact: true }).click();
    await app.page.getByRole("button", { name: "Установить и перезапустить" }).click();
    await wait_for_call(app, "plugin:updater|download_and_install");
    const send = (index: number, message: unknown) =>
      app.page.evaluate(
        ([at, body]) => {
          const call = window.__SCRIPTED_SHELL__!.calls.find((c: ScriptedCall) => c.operation === "plugin:updater|download_and_install")!;
          const channel = Number(String((call.args as { onEvent: string }).onEvent).split(":")[1]);
          window.__QUORVANE_CALLBACK__!(channel, { index: at, message: body });
        },
        [index, message] as const,
      );
    await send(0, { event: "Started", data: { contentLength: 0 } });
    expect(await app.page.locator("progress").evaluate((bar) => (bar as HTMLProgressElement).position)).toBe(-1);
    await send(1, { event: "Progress", data: { chunkLength: 1024 * 1024 } });
    await send(2, { event: "Progress", data: { chunkLength: 512 * 1024 } });
    expect(await app.page.getByRole("status").filter({ hasText: "Загружаем" }).innerText()).toBe("Загружаем: 1.5 МБ");
    await app.release("install");
    await app.page.getByText("Обновление не выполнено. Проверьте соединение и повторите проверку.").waitFor();
    expect(await app.page.locator(".update-button").innerText()).toBe("Обновления 1.7.48");
    await app.page.clock.runFor(2 * 3_600_000);
    await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    expect(await plugin_calls(app)).toEqual(["plugin:updater|check", "plugin:updater|check", "plugin:updater|download_and_install"]);
    await app.close();
  });

  it("on the unlock screen a failed install keeps the offer's button and shows the updater's text translated", async () => {
    const app = await open({
      answers: {
        "plugin:updater|check": offer("1.7.48", 1),
        "plugin:resources|close": { value: null },
        "plugin:updater|download_and_install": { reject: "the update package does not match its signature" },
      },
    });
    await app.page.locator(".unlock-screen .update-button").click();
    const dialog = app.page.locator("dialog[open]");
    await dialog.getByRole("button", { name: "Обновить", exact: true }).click();
    await dialog.getByRole("button", { name: "Установить и перезапустить" }).click();
    await dialog.getByText("Обновление не выполнено. Проверьте соединение и повторите проверку.").waitFor();
    await dialog.getByText("Подробности ошибки").click();
    expect(await dialog.locator("details pre.update-notes").innerText()).toBe("Пакет обновления не совпадает со своей подписью");
    expect(await app.page.locator(".unlock-screen .update-button").innerText()).toBe("Обновления 1.7.48");
    expect(await app.page.locator(".unlock-screen input[type=password]").first().inputValue()).toBe("");
    await app.close();
  });

  it("notes with markup, a javascript: link and a relative link create no element and run nothing; an http link calls open_url", async () => {
    const body = [
      "# Quorvane Desktop 1.7.48",
      '<img src=x onerror="window.__ran = 1">',
      "",
      'Text with <b onmouseover="window.__ran = 2">markup</b>, [bad](javascript:window.__ran=3), [rel](notes.html) and [good](https://quorvane.test/notes).',
    ].join("\n");
    const app = await open({ answers: { "plugin:updater|check": offer("1.7.48", 1, body), open_url: { value: null } } });
    await app.page.locator(".update-button").click();
    const notes = app.page.locator(".update-markdown");
    await notes.waitFor();
    expect(await notes.locator("img, b, script").count()).toBe(0);
    expect(await notes.locator("a").count()).toBe(1);
    await notes.getByText("bad").click();
    await notes.getByText("rel").click();
    await notes.getByText("good").click();
    await wait_for_call(app, "open_url", '{"url":"https://quorvane.test/notes"}');
    expect(await app.page.evaluate(() => (window as { __ran?: number }).__ran ?? null)).toBeNull();
    expect(await app.page.evaluate(() => location.pathname)).toBe("/");
    expect(await notes.innerText()).toContain('<img src=x onerror="window.__ran = 1">');
    expect((await app.operations()).filter((op) => op === "open_url")).toHaveLength(1);
    await app.close();
  });
});

describe("help dialog", () => {
  it("shows the port, the token masked until Показать, and Скопировано after a copy", async () => {
    const app = await open_synced(open, [A], snapshot(), { answers: { bridge_settings: { value: { port: 39627, token: "tok-<i>en</i>_value" } } } });
    await app.page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await app.page.getByRole("button", { name: "Помощь" }).click();
    const codes = app.page.locator(".bridge-code");
    await codes.first().waitFor();
    expect(await codes.allInnerTexts()).toEqual(["39627", "••••••••"]);
    await app.page.getByRole("button", { name: "Копировать токен" }).click();
    await app.page.getByRole("button", { name: "Скопировано" }).waitFor();
    expect(await app.page.evaluate(() => navigator.clipboard.readText())).toBe("tok-<i>en</i>_value");
    await app.page.locator(".help").getByRole("button", { name: "Показать" }).click();
    expect(await codes.allInnerTexts()).toEqual(["39627", "tok-<i>en</i>_value"]);
    expect(await app.page.locator(".help i").count()).toBe(0);
    await app.close();
  });

  it("a failed copy keeps the port and token and shows the copy error", async () => {
    const app = await open_synced(open, [A], snapshot(), { answers: { bridge_settings: { value: { port: 39627, token: "tok" } } } });
    await app.page.evaluate(() => Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new Error("denied")) } }));
    await app.page.getByRole("button", { name: "Помощь" }).click();
    await app.page.getByRole("button", { name: "Копировать токен" }).click();
    await app.page.getByText("Не удалось скопировать. Выделите значение и скопируйте вручную.").waitFor();
    expect(await app.page.locator(".bridge-code").allInnerTexts()).toEqual(["39627", "••••••••"]);
    await app.close();
  });
});
