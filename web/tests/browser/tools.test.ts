// @vitest-environment node
// The tools in the built page, in Debian's chromium, on its own Web Cryptography.
import { describe, expect, it } from "vitest";
import { text_to_base64 } from "../../tools/base64";
import { CIPHER_MODES } from "../../tools/workbench/cipher_suite";
import { unlocked } from "../support/store_fixtures";
import { use_built_page, type AppPage, type OpenOptions } from "./app_support";

const open = use_built_page();

async function open_tool(tool: string, options: OpenOptions = {}): Promise<AppPage> {
  const app = await open({ answers: { vault_status: { value: unlocked([]) } }, ...options });
  await app.page.locator(".topbar .tab", { hasText: /^Инструменты/ }).click();
  await app.page.getByRole("button", { name: tool, exact: true }).click();
  return app;
}

const workbench = async (section: string, options: OpenOptions = {}) => {
  const app = await open_tool("Шифрование", options);
  await app.page.getByRole("heading", { name: "Криптография" }).waitFor();
  // The section buttons, not the sidebar's tool of the same name.
  await app.page.getByRole("main").getByRole("button", { name: section, exact: true }).click();
  return app;
};

describe("the cryptography workbench in chromium", () => {
  it("every cipher mode round-trips through «Перейти к расшифровке»", async () => {
    const app = await workbench("Шифрование");
    const { page } = app;
    for (const { label } of CIPHER_MODES) {
      await page.getByRole("tab", { name: "Зашифровать" }).click();
      await page.getByRole("button", { name: label, exact: true }).click();
      await page.getByLabel("Исходный текст").fill(`Текст для ${label}`);
      await page.getByRole("button", { name: "Зашифровать", exact: true }).click();
      await page.getByRole("button", { name: "Перейти к расшифровке" }).click();
      await page.getByRole("button", { name: "Расшифровать", exact: true }).click();
      expect([label, await page.getByLabel("Расшифрованный текст").inputValue()]).toEqual([label, `Текст для ${label}`]);
    }
    await app.close();
  });

  it("«abc» shows the published digests", async () => {
    const app = await workbench("Хеши");
    await app.page.getByLabel("Текст").fill("abc");
    const values = await app.page.locator(".hash-value").allInnerTexts();
    expect(values[0]).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    expect(values[3]).toBe("b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0");
    expect(values[6]).toBe("900150983cd24fb0d6963f7d28e17f72");
    expect(values[7]).toBe("a9993e364706816aba3e25717850c26c9cd0d89d");
    await app.close();
  });

  it("every exchange shows «Секреты сторон совпадают»; every signature verifies and fails after one changed character", async () => {
    const app = await workbench("Обмен ключами");
    const { page } = app;
    for (const mode of ["ECDH P-256", "X25519", "ГОСТ VKO 34.10-2012"]) {
      await page.getByRole("button", { name: mode, exact: true }).click();
      await page.getByRole("button", { name: "Создать обмен" }).click();
      expect([mode, await page.locator("p.success").innerText()]).toEqual([mode, "Секреты сторон совпадают"]);
    }
    await page.getByRole("button", { name: "Подписи", exact: true }).click();
    for (const mode of ["ECDSA P-256 / SHA-256", "Ed25519", "ГОСТ Р 34.10-2012 / Стрибог-256"]) {
      await page.getByRole("button", { name: mode, exact: true }).click();
      await page.getByLabel("Сообщение").fill("подписанный текст");
      await page.getByRole("button", { name: "Подписать" }).click();
      await page.getByLabel("Открытый ключ, Base64").waitFor();
      await page.getByRole("button", { name: "Проверить" }).click();
      expect([mode, await page.locator("p.success").innerText()]).toEqual([mode, "Подпись действительна"]);
      await page.getByLabel("Сообщение").fill("подписанный тексТ");
      await page.getByRole("button", { name: "Проверить" }).click();
      expect([mode, await page.locator("p.error").innerText()]).toEqual([mode, "Подпись недействительна"]);
    }
    await app.close();
  });

  it("a mode the web view refuses shows its failure text while the others work", async () => {
    const app = await workbench("Обмен ключами");
    await app.page.evaluate(() => {
      const generate = crypto.subtle.generateKey.bind(crypto.subtle);
      crypto.subtle.generateKey = ((algorithm: AlgorithmIdentifier, ...rest: unknown[]) => {
        const name = typeof algorithm === "string" ? algorithm : algorithm.name;
        if (name === "X25519" || name === "Ed25519") return Promise.reject(new DOMException("Unrecognized name", "NotSupportedError"));
        return (generate as (...args: unknown[]) => Promise<unknown>)(algorithm, ...rest);
      }) as typeof crypto.subtle.generateKey;
    });
    const { page } = app;
    await page.getByRole("button", { name: "X25519", exact: true }).click();
    await page.getByRole("button", { name: "Создать обмен" }).click();
    expect(await page.locator("p.error").innerText()).toBe("Не удалось выполнить обмен ключами");
    await page.getByRole("button", { name: "ECDH P-256", exact: true }).click();
    await page.getByRole("button", { name: "Создать обмен" }).click();
    expect(await page.locator("p.success").innerText()).toBe("Секреты сторон совпадают");
    await page.getByRole("button", { name: "Подписи", exact: true }).click();
    await page.getByRole("button", { name: "Ed25519", exact: true }).click();
    await page.getByRole("button", { name: "Подписать" }).click();
    expect(await page.locator("p.error").innerText()).toBe("Не удалось создать подпись");
    await page.getByRole("button", { name: "ECDSA P-256 / SHA-256", exact: true }).click();
    await page.getByRole("button", { name: "Подписать" }).click();
    await page.getByRole("button", { name: "Проверить" }).click();
    expect(await page.locator("p.success").innerText()).toBe("Подпись действительна");
    await app.close();
  });
});

describe("the text tools in chromium", () => {
  it("an SVG data address previews in an image element and runs no script", async () => {
    const app = await open_tool("Base64");
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" onload="window.parent.svg_ran=true"><script>window.svg_ran = true; top.svg_ran = true;</script><rect width="10" height="10"/></svg>`;
    await app.page.getByLabel("Ввод").fill(`data:image/svg+xml;base64,${text_to_base64(svg)}`);
    await app.page.getByRole("button", { name: "Декодировать" }).click();
    const image = app.page.getByAltText("Предпросмотр изображения");
    await image.waitFor();
    expect(await image.evaluate((element) => element.tagName)).toBe("IMG");
    await app.page.waitForFunction(() => (document.querySelector("img.base64-preview") as HTMLImageElement).complete);
    expect(await image.evaluate((element: HTMLImageElement) => element.naturalWidth)).toBe(10);
    expect(await app.page.evaluate(() => (window as { svg_ran?: boolean }).svg_ran ?? false)).toBe(false);
    expect(await app.page.getByLabel("Имя файла").inputValue()).toBe("decoded.svg");
    await app.close();
  });

  it("the two bytes BM decode as a bitmap: its preview and decoded.bmp are offered instead of the text", async () => {
    const app = await open_tool("Base64");
    await app.page.getByLabel("Ввод").fill("Qk0=");
    await app.page.getByRole("button", { name: "Декодировать" }).click();
    const image = app.page.getByAltText("Предпросмотр изображения");
    await image.waitFor();
    expect(await image.getAttribute("src")).toBe("data:image/bmp;base64,Qk0=");
    expect(await app.page.locator(".binary-download .muted").innerText()).toBe("Бинарные данные, 2 байт");
    expect(await app.page.getByLabel("Имя файла").inputValue()).toBe("decoded.bmp");
    expect(await app.page.getByRole("button", { name: "Скачать" }).isVisible()).toBe(true);
    expect(await app.page.locator("pre.tool-output").count()).toBe(0);
    await app.close();
  });

  it("the page keeps running timers while bcrypt hashes (the longest slice is measured by the benchmark)", async () => {
    const app = await open_tool("Apache htpasswd");
    const { page } = app;
    await page.evaluate(() => {
      const record = window as { timer_runs?: number };
      record.timer_runs = 0;
      // Counts the timer callbacks that run while the busy status is shown, until a line is there.
      const tick = () => {
        if (document.querySelector("[role=status]")) record.timer_runs = (record.timer_runs ?? 0) + 1;
        const result = document.getElementById("htpasswd-result") as HTMLTextAreaElement | null;
        if (!result || result.value === "") setTimeout(tick, 0);
      };
      setTimeout(tick, 0);
    });
    await page.getByLabel("Логин").fill("admin");
    await page.getByLabel("Пароль", { exact: true }).fill("пароль");
    await page.getByRole("button", { name: "Создать строку" }).click();
    // The busy status may come and go before a locator sees it: the ticks above count while it is shown.
    await page.waitForFunction(() => (document.getElementById("htpasswd-result") as HTMLTextAreaElement).value !== "");
    // Timers ran while the status was shown: the hashing gave the page back control between its slices.
    expect(await page.evaluate(() => (window as { timer_runs?: number }).timer_runs ?? 0)).toBeGreaterThan(1);
    expect(await page.locator("#htpasswd-result").inputValue()).toMatch(/^admin:\$2y\$10\$[./A-Za-z0-9]{53}$/);
    await app.close();
  });
});
