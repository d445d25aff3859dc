// @vitest-environment node
import { describe, expect, it } from "vitest";
import { unlocked } from "../support/store_fixtures";
import { use_built_page } from "./app_support";

const open = use_built_page();
const first_run = { locked: true, first_run: true, profiles: [], contours: [] };
const existing = { locked: true, first_run: false, profiles: [], contours: [] };

describe("unlock screen", () => {
  it("creates the vault on the first run with one unlock_vault carrying the untrimmed phrase", async () => {
    const app = await open({ answers: { vault_status: { value: first_run }, try_auto_unlock: { value: first_run }, unlock_vault: { value: unlocked([]) } } });
    const { page } = app;
    await page.getByLabel("Фраза-пароль").fill("  фраза  ");
    expect(await page.getByLabel("Фраза-пароль").getAttribute("placeholder")).toBe("Придумайте фразу-пароль");
    await page.getByLabel("Повторите пароль").fill("  фраза  ");
    await page.getByRole("button", { name: "Создать и войти" }).click();
    await page.waitForSelector("text=Узел не выбран");
    expect((await app.calls()).filter(([op]) => op === "unlock_vault")).toEqual([["unlock_vault", '{"passphrase":"  фраза  "}']]);
    await app.close();
  });

  it("shows the mismatch alert at once and keeps the button disabled", async () => {
    const app = await open({ answers: { vault_status: { value: first_run }, try_auto_unlock: { value: first_run } } });
    const { page } = app;
    const button = page.getByRole("button", { name: "Создать и войти" });
    await page.getByLabel("Фраза-пароль").fill("one");
    expect(await page.getByRole("alert").count()).toBe(0);
    await page.getByLabel("Повторите пароль").fill("two");
    expect(await page.getByRole("alert").innerText()).toBe("Пароли не совпадают.");
    expect(await button.isDisabled()).toBe(true);
    await page.getByLabel("Повторите пароль").press("Enter");
    expect(await app.operations()).not.toContain("unlock_vault");
    await app.close();
  });

  it("shows a wrong passphrase in Russian, keeps the phrase, and reveals only the phrase field", async () => {
    const app = await open({
      answers: { vault_status: { value: existing }, try_auto_unlock: { value: existing }, unlock_vault: { reject: "wrong passphrase or corrupt vault" } },
    });
    const { page } = app;
    await page.getByLabel("Фраза-пароль").fill("guess");
    await page.getByLabel("Фраза-пароль").press("Enter");
    await page.waitForSelector(".unlock-card .error");
    expect(await page.locator(".unlock-card .error").innerText()).toBe("Неверный пароль или повреждённое хранилище");
    expect(await page.getByLabel("Фраза-пароль").inputValue()).toBe("guess");
    await page.getByRole("button", { name: "Показать" }).click();
    expect(await page.getByLabel("Фраза-пароль").getAttribute("type")).toBe("text");
    await app.close();
  });
});
