// @vitest-environment node
import { readdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { install_scripted_shell, type ScriptedShell } from "../support/scripted_shell";
import { build_page, launch_chromium, serve, temporary_dir, WEB_ROOT } from "./browser_support";

let browser: Browser;
let page_dir: string;
let page_url: string;
let harness_url: string;
const closers: (() => Promise<void>)[] = [];
const folders: string[] = [];

beforeAll(async () => {
  page_dir = temporary_dir("quorvane-page-");
  const harness_dir = temporary_dir("quorvane-harness-");
  folders.push(page_dir, harness_dir);
  await build_page(page_dir);
  await build_page(harness_dir, join(WEB_ROOT, "tests/browser/harness.html"));
  const page_server = await serve(page_dir);
  const harness_server = await serve(harness_dir, "tests/browser/harness.html");
  closers.push(page_server.close, harness_server.close);
  page_url = page_server.url;
  harness_url = `${harness_server.url}/tests/browser/harness.html`;
  browser = await launch_chromium();
});

afterAll(async () => {
  await browser?.close();
  for (const close of closers) await close();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

async function open(url: string, storage: Record<string, string> = url.includes("harness") ? { "quorvane.lang": "ru" } : {}): Promise<Page> {
  const page = await browser.newPage();
  await page.addInitScript(install_scripted_shell, {});
  await page.addInitScript((items: Record<string, string>) => {
    for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
  }, storage);
  await page.goto(url);
  return page;
}

describe("the built page", () => {
  it("has the document, fonts, favicon and licence notice", () => {
    const html = readFileSync(join(page_dir, "index.html"), "utf8");
    expect(html).toMatch(/^<!doctype html>\s*<html lang="ru">/i);
    expect(html).toContain('<div id="root"></div>');
    expect(html).toMatch(/<script type="module" crossorigin src="\/assets\/index-[\w-]{8}\.js"><\/script>/);
    expect(html).toMatch(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]{8}\.css">/);
    expect(html).toContain('<link rel="icon" type="image/png" href="/favicon.png" />');
    expect(html).toContain("<title>Quorvane</title>");
    const assets = readdirSync(join(page_dir, "assets"));
    expect(assets.filter((name) => /^inter-.*-wght-normal-[\w-]{8}\.woff2$/.test(name))).toHaveLength(7);
    expect(assets.filter((name) => /^jetbrains-mono-.*-(400|700)-normal-[\w-]{8}\.woff2?$/.test(name))).toHaveLength(18);
    expect(readFileSync(join(page_dir, "favicon.png"))).toEqual(readFileSync(join(WEB_ROOT, "public/favicon.png")));
    expect(readFileSync(join(page_dir, "licenses/bcryptjs.txt"), "utf8")).toMatch(/Redistribution and use in source and binary forms/);
  });

  it("runs in the browser: language on the document and the tray, compact density, the crypto interface", async () => {
    const page = await open(page_url);
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.waitForSelector(".unlock-logo");
    // The update schedule's first tick asks for the version, then for an offer.
    await page.waitForFunction(() => (window.__SCRIPTED_SHELL__ as ScriptedShell).calls.some((c) => c.operation === "plugin:updater|check"));
    const state = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      density: document.documentElement.dataset.density,
      body_size: getComputedStyle(document.body).fontSize,
      subtle: typeof crypto.subtle?.importKey === "function",
      calls: (window.__SCRIPTED_SHELL__ as ScriptedShell).calls.filter((c) => !c.operation.startsWith("plugin:")).map((c) => [c.operation, c.json]),
      updater: (window.__SCRIPTED_SHELL__ as ScriptedShell).calls.filter((c) => c.operation.startsWith("plugin:")).map((c) => [c.operation, c.json]),
      logo: (document.querySelector(".unlock-logo") as HTMLImageElement).naturalWidth,
    }));
    expect(state).toEqual({
      lang: "en",
      density: "compact",
      body_size: "13px",
      subtle: true,
      calls: [
        ["set_ui_language", '{"language":"en"}'],
        ["vault_status", "{}"],
        ["try_auto_unlock", "{}"],
      ],
      updater: [
        ["plugin:app|version", "{}"],
        ["plugin:updater|check", '{"timeout":30000}'],
      ],
      logo: 512,
    });
    expect(errors).toEqual([]);
    await page.close();
  });

  it("follows the stored language and density", async () => {
    const page = await open(page_url, { "quorvane.lang": "ru", "quorvane.density": "comfortable" });
    await page.waitForSelector(".unlock-logo");
    expect(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dataset.density, getComputedStyle(document.body).fontSize])).toEqual(["ru", "comfortable", "15px"]);
    await page.close();
  });
});

describe("image_file_to_icon", () => {
  it.each([
    [3000, 1500, { width: 256, height: 128 }],
    [100, 40, { width: 100, height: 40 }],
    [1, 600, { width: 1, height: 256 }],
  ])("turns a %i×%i picture into %j", async (width, height, expected) => {
    const page = await open(harness_url);
    expect(await page.evaluate(([w, h]) => window.harness.icon_of_picture(w, h), [width, height])).toEqual(expected);
    await page.close();
  });

  it("accepts exactly 2 MiB and refuses one byte more", async () => {
    const page = await open(harness_url);
    const limit = 2 * 1024 * 1024;
    expect(await page.evaluate((size) => window.harness.icon_of_picture(40, 20, size), limit)).toEqual({ width: 40, height: 20 });
    expect(await page.evaluate((size) => window.harness.icon_of_bytes(size), limit + 1)).toBe("Error: картинка больше 2 МБ");
    expect(await page.evaluate(() => window.harness.icon_of_bytes(10))).toBe("Error: не удалось прочитать изображение");
    await page.close();
  });
});

describe("ModalDialog", () => {
  it("leaves the dialog open on Escape when it cannot close", async () => {
    const page = await open(`${harness_url}?scene=modal&canClose=false`);
    await page.waitForSelector("dialog[open]");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    expect(await page.locator("dialog[open]").count()).toBe(1);
    expect(await page.textContent("#requests")).toBe("0");
    expect(await page.locator("dialog .modal-header button").isDisabled()).toBe(true);
    await page.close();
  });

  it("asks its owner to close on Escape when it can, and is labelled by its title", async () => {
    const page = await open(`${harness_url}?scene=modal`);
    await page.waitForSelector("dialog[open]");
    const label = await page.evaluate(() => {
      const dialog = document.querySelector("dialog")!;
      return [dialog.className, document.getElementById(dialog.getAttribute("aria-labelledby")!)?.textContent];
    });
    expect(label).toEqual(["modal native-modal", "Dialog"]);
    await page.keyboard.press("Escape");
    await page.waitForSelector("dialog", { state: "detached" });
    expect(await page.textContent("#requests")).toBe("1");
    await page.close();
  });
});

describe("unsaved-changes guard", () => {
  async function two_dirty_forms(fail: string): Promise<Page> {
    const page = await open(`${harness_url}?scene=guard&fail=${fail}`);
    await page.fill('input[aria-label="A"]', "a");
    await page.fill('input[aria-label="B"]', "b");
    await page.fill('input[aria-label="A"]', "aa"); // A changed last: it saves last
    await page.click("#leave");
    await page.waitForSelector("dialog[open]");
    expect(await page.textContent("dialog h3")).toBe("Сохранить изменения перед переходом?");
    expect(await page.locator("dialog .row.end button").allTextContents()).toEqual(["Отмена", "Отказаться от изменений", "Сохранить"]);
    await page.getByRole("button", { name: "Сохранить", exact: true }).click();
    await page.waitForSelector("dialog", { state: "detached" });
    return page;
  }

  it("runs the savers in the order of their last change and leaves when all succeed", async () => {
    const page = await two_dirty_forms("");
    expect(await page.evaluate(() => window.harness.saver_log)).toEqual(["B", "A"]);
    expect(await page.textContent("#left")).toBe("left");
    await page.close();
  });

  it("stops at the first failing saver and stays", async () => {
    const page = await two_dirty_forms("B");
    expect(await page.evaluate(() => window.harness.saver_log)).toEqual(["B"]);
    expect(await page.textContent("#left")).toBe("stayed");
    await page.close();
  });

  it("asks nothing when a form was changed and changed back", async () => {
    const page = await open(`${harness_url}?scene=guard`);
    await page.fill('input[aria-label="A"]', "x");
    await page.fill('input[aria-label="A"]', "");
    await page.click("#leave");
    await page.waitForFunction(() => document.getElementById("left")?.textContent === "left");
    expect(await page.locator("dialog").count()).toBe(0);
    await page.close();
  });
});
