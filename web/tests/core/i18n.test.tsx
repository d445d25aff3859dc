import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DICTIONARY_ENTRIES } from "../../core/dictionary_entries";
import { DICTIONARIES, format_datetime, format_relative_time, I18nProvider, initial_language, lookup_text, template_display_name, useI18n } from "../../core/i18n";
import { LanguageSync } from "../../core/language_sync";
import { install_scripted_shell } from "../support/scripted_shell";

const PLACEHOLDER_NAMES = ["name", "username", "days", "date", "time", "version", "from", "to", "size", "scope", "suffix", "limit", "count", "error"];
const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z_][A-Za-z0-9_]*)\}/g)].map((m) => m[1]).sort();

describe("dictionaries", () => {
  it("hold the same 926 keys in both languages, each with a text", () => {
    const keys = DICTIONARY_ENTRIES.map(([key]) => key);
    expect(keys.length).toBe(926);
    expect(new Set(keys).size).toBe(926);
    expect([...DICTIONARIES.ru.keys()]).toEqual(keys);
    expect([...DICTIONARIES.en.keys()]).toEqual(keys);
    for (const [key, ru, en] of DICTIONARY_ENTRIES) {
      expect(key).toMatch(/^[a-z][A-Za-z0-9]*(\.[A-Za-z0-9_]+){1,2}$/);
      expect(ru.length, key).toBeGreaterThan(0);
      expect(en.length, key).toBeGreaterThan(0);
    }
  });

  it("use the same known placeholders in both languages and each language's quotation marks", () => {
    for (const [key, ru, en] of DICTIONARY_ENTRIES) {
      expect(placeholders(ru), key).toEqual(placeholders(en));
      for (const name of placeholders(ru)) if (key !== "import.objectRequired") expect(PLACEHOLDER_NAMES, key).toContain(name);
      expect(ru, key).not.toMatch(/[“”]/);
      expect(en, key).not.toMatch(/[«»]/);
    }
  });
});

describe("lookup_text", () => {
  it.each([
    ["ru", "env.name", undefined, "Имя"],
    ["en", "env.name", undefined, "Name"],
    ["ru", "no.such.key", undefined, "no.such.key"],
    ["ru", "copy.numberedName", { name: "Прод" }, "Прод — копия {suffix}"],
    ["en", "copy.numberedName", { name: "Prod", suffix: 2 }, "Prod — copy 2"],
    ["ru", "entry.periodDaysValue", { days: 0 }, "0 дн."],
    ["en", "users.newPassword", { username: "" }, "New password for :"],
    ["en", "confirm.deleteItem", { name: null }, "Delete “null”?"],
    ["ru", "confirm.deleteItem", { toString: "x" }, "Удалить «{name}»?"],
    ["ru", "confirm.deleteItem", undefined, "Удалить «{name}»?"],
  ] as const)("%s %s %j → %j", (language, key, parameters, expected) => {
    expect(lookup_text(language, key, parameters)).toBe(expected);
  });
});

describe("initial_language", () => {
  const navigator_language = vi.spyOn(navigator, "language", "get");
  beforeEach(() => localStorage.clear());
  afterEach(() => navigator_language.mockReset());

  it.each([
    ["en", "de-DE", "en"],
    ["ru", "en-US", "ru"],
    ["EN", "de-DE", "ru"],
    ["fr", "en-GB", "en"],
    [null, "EN-US", "en"],
    [null, "de-DE", "ru"],
    [null, "", "ru"],
  ])("stored %j with navigator %j → %s", (stored, navigator_value, expected) => {
    if (stored !== null) localStorage.setItem("quorvane.lang", stored);
    navigator_language.mockReturnValue(navigator_value);
    expect(initial_language()).toBe(expected);
  });

  it("falls back to the navigator when local storage throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("no storage");
    });
    navigator_language.mockReturnValue("en-GB");
    expect(initial_language()).toBe("en");
    vi.mocked(Storage.prototype.getItem).mockRestore();
  });
});

describe("format_datetime and format_relative_time", () => {
  const NOW = Date.parse("2024-03-15T12:00:00Z");
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());
  // ICU versions differ in the space before "PM" (U+0020 or U+202F).
  const plain = (text: string) => text.replace(/\u202f/g, " ");
  const at = (offset_ms: number) => new Date(NOW + offset_ms).toISOString();
  const S = 1000;
  const M = 60 * S;
  const H = 60 * M;
  const D = 24 * H;

  it.each([
    ["ru", "2024-03-15T14:05:09Z", "15.03.2024, 14:05:09"],
    ["en", "2024-03-15T14:05:09Z", "3/15/2024, 2:05:09 PM"],
    ["ru", "not a date", "not a date"],
  ] as const)("format_datetime %s %s → %j", (language, value, expected) => {
    expect(plain(format_datetime(language, value))).toBe(expected);
  });

  it.each([
    ["en", at(-10 * S), "10 seconds ago"],
    ["en", at(0), "now"],
    ["en", at(-89 * S), "1 minute ago"],
    ["ru", at(-89 * S), "1 минуту назад"],
    ["en", at(59 * M + 40 * S), "in 1 hour"],
    ["ru", at(59 * M + 40 * S), "через 1 час"],
    ["en", at(-D), "yesterday"],
    ["ru", at(D), "завтра"],
    ["en", at(-(29 * D + 11 * H)), "29 days ago"],
    ["ru", at(-(29 * D + 11 * H)), "29 дней назад"],
    ["en", at(-(29 * D + 13 * H)), "2/14/2024, 11:00:00 PM"],
    ["ru", at(-(29 * D + 13 * H)), "14.02.2024, 23:00:00"],
    ["ru", "garbage", "garbage"],
  ] as const)("format_relative_time %s %s → %j", (language, value, expected) => {
    expect(plain(format_relative_time(language, value))).toBe(expected);
  });
});

describe("template_display_name", () => {
  const t = (key: string) => lookup_text("en", key);
  it.each([
    [{ slug: "ssh", name: "My SSH", kind: "custom" }, "SSH"],
    [{ slug: "s3", name: "whatever", kind: "builtin" }, "S3 storage"],
    [{ slug: "mine", name: "My template", kind: "custom" }, "My template"],
    [{ slug: "SSH", name: "Upper", kind: "custom" }, "Upper"],
  ])("%j → %s", (template, expected) => {
    expect(template_display_name(template, t)).toBe(expected);
  });
});

function LanguageButtons() {
  const { lang, t, setLang } = useI18n();
  return (
    <div>
      <span data-testid="text">{t("common.save")}</span>
      <span data-testid="lang">{lang}</span>
      <button onClick={() => setLang("en")}>EN</button>
      <button onClick={() => setLang("ru")}>RU</button>
    </div>
  );
}

describe("I18nProvider with LanguageSync", () => {
  beforeEach(() => localStorage.clear());

  it("stores the choice, renders again, mirrors it on the document and tells the shell in order", async () => {
    const shell = install_scripted_shell();
    const view = render(
      <I18nProvider>
        <LanguageSync />
        <LanguageButtons />
      </I18nProvider>,
    );
    expect(view.getByTestId("text").textContent).toBe("Save"); // happy-dom's navigator says en-US
    await act(async () => view.getByText("RU").click());
    await act(async () => view.getByText("EN").click());
    expect(localStorage.getItem("quorvane.lang")).toBe("en");
    expect(document.documentElement.lang).toBe("en");
    expect(shell.calls.filter((c) => c.operation === "set_ui_language").map((c) => c.json)).toEqual(['{"language":"en"}', '{"language":"ru"}', '{"language":"en"}']);
  });

  it("outside the shell tells nothing and a refusal only logs the console line", async () => {
    const shell = install_scripted_shell({ marker: false });
    render(
      <I18nProvider initialLanguage="ru">
        <LanguageSync />
      </I18nProvider>,
    );
    expect(shell.calls).toEqual([]);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    install_scripted_shell({ answers: { set_ui_language: { reject: "tray is unavailable" } } });
    await act(async () => {
      render(
        <I18nProvider initialLanguage="en">
          <LanguageSync />
        </I18nProvider>,
      );
    });
    expect(warn).toHaveBeenCalledWith("Quorvane: could not update tray language");
    warn.mockRestore();
  });

  it("outside any provider the context returns keys", () => {
    const view = render(<LanguageButtons />);
    expect(view.getByTestId("text").textContent).toBe("common.save");
    expect(view.getByTestId("lang").textContent).toBe("ru");
  });
});
