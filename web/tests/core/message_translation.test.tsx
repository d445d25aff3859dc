import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { I18nProvider, useI18n } from "../../core/i18n";
import { DICTIONARY_ENTRIES } from "../../core/dictionary_entries";
import { NATIVE_MESSAGES, translate_message, TranslatedText } from "../../core/message_translation";

const SHARING_LOAD_FAILED_RU = "Не удалось загрузить доступы";
const SHARING_NETWORK_RU = ": нет связи с узлом.";

describe("translate_message", () => {
  it.each([
    ["vault is locked", "ru", "Хранилище заблокировано"],
    ["vault is locked", "en", "vault is locked"],
    ["Хранилище заблокировано", "en", "vault is locked"],
    // a later row ("Storage is busy") takes "Хранилище занято" over from the "vault is busy" row, while
    // "vault is busy" keeps its own row's pair
    ["Хранилище занято", "en", "Storage is busy"],
    ["Хранилище занято", "ru", "Хранилище занято"],
    ["Storage is busy", "ru", "Хранилище занято"],
    ["Storage is busy", "en", "Storage is busy"],
    ["vault is busy", "en", "vault is busy"],
    ["vault is busy", "ru", "Хранилище занято"],
    ["Требуется авторизация", "en", "authentication required"],
    ["origin обязателен", "ru", "origin обязателен"],
    ["origin обязателен", "en", "Page origin is required"],
    ["контур не найден", "en", "Node not found"],
    ["Node not found", "ru", "Узел не найден"],
    // page errors: "Error: " stripped up to three nested levels
    ["Error: Error: vault is locked", "ru", "Хранилище заблокировано"],
    ["Error: Error: Error: Error: Error: vault is locked", "ru", "Error: vault is locked"],
    ["Error: картинка больше 2 МБ", "en", "image exceeds 2 MB"],
    // templates, the detail translated in turn
    ["network error: vault is locked", "ru", "Ошибка сети: Хранилище заблокировано"],
    ["Ошибка сети: Хранилище заблокировано", "en", "network error: vault is locked"],
    ["server returned 500: forbidden", "ru", "Сервер вернул HTTP 500: Нет доступа"],
    ["server returned HTTP 502 instead of JSON", "ru", "Сервер вернул HTTP 502 вместо JSON"],
    ["profile abc123 not found", "ru", "Профиль abc123 не найден"],
    ["Некорректный JSON: строка 3, столбец 14", "en", "Invalid JSON: line 3, column 14"],
    ["server returned 404: some detail\nsecond line", "ru", "Сервер вернул HTTP 404: some detail\nsecond line"],
    ["Destination node: server returned 404: entry not found", "ru", "Узел назначения: Сервер вернул HTTP 404: Учётка не найдена"],
    // the prefix rule of the team and sharing errors
    [SHARING_LOAD_FAILED_RU + SHARING_NETWORK_RU, "en", "Could not load access grants: cannot reach the node."],
    ["Could not save the team: session expired. Reconnect to the node.", "ru", "Не удалось сохранить команду: сессия истекла. Подключитесь к узлу заново."],
    [SHARING_LOAD_FAILED_RU + ": ошибка узла HTTP 500.", "en", SHARING_LOAD_FAILED_RU + ": ошибка узла HTTP 500."],
    // the self-updater's texts, in the updates section's error details
    ["Could not fetch a valid release JSON from the remote", "ru", "Не удалось получить корректный JSON выпуска с сервера"],
    ["updater is disabled in this build", "ru", "Обновление отключено в этой сборке"],
    ["the `url` field was not set on the updater response", "ru", "В ответе сервера обновлений не задано поле `url`"],
    ["the update package does not match its signature", "ru", "Пакет обновления не совпадает со своей подписью"],
    ["the update package could not be downloaded: HTTP 404", "ru", "Не удалось загрузить пакет обновления: HTTP 404"],
    ["cannot write the update: No space left on device", "ru", "Не удалось записать обновление: No space left on device"],
    ["Error: an update is already being installed", "ru", "Обновление уже устанавливается"],
    ["resource id 7 is invalid", "ru", "Недействительный идентификатор ресурса 7"],
    ["Недействительный идентификатор ресурса 7", "en", "resource id 7 is invalid"],
    // dictionary texts translate too; unknown texts stay as they came
    ["Отмена", "en", "Cancel"],
    ["something else entirely", "ru", "something else entirely"],
    ["", "en", ""],
  ] as const)("%j in %s → %j", (text, language, expected) => {
    expect(translate_message(text, language)).toBe(expected);
  });
});

describe("the native message table", () => {
  it("gives a Russian text one English form, but for the busy store and the node's two sign-in texts", () => {
    const forms = new Map<string, string[]>();
    for (const [ru, en] of NATIVE_MESSAGES) forms.set(ru, [...(forms.get(ru) ?? []), en]);
    const several = [...forms].filter(([, english]) => english.length > 1);
    expect(several).toEqual([
      ["Хранилище занято", ["vault is busy", "Storage is busy"]],
      ["Требуется авторизация", ["unauthorized", "authentication required"]],
    ]);
  });
});

// Every row in the order the exact map is filled: the dictionary's keys, then the native table's rows.
const ROWS: readonly { row: string; ru: string; en: string }[] = [
  ...DICTIONARY_ENTRIES.map(([key, ru, en]) => ({ row: key, ru, en })),
  ...NATIVE_MESSAGES.map(([ru, en], index) => ({ row: `native row ${index + 1}`, ru, en })),
];

function rows_holding(text: string) {
  return ROWS.filter((row) => row.ru === text || row.en === text);
}

const SHARED_TEXTS = [...new Set(ROWS.flatMap((row) => [row.ru, row.en]))].filter((text) => rows_holding(text).length > 1);

describe("a text that stands in more than one row", () => {
  it("is found in the dictionary and the native table alike", () => {
    expect(SHARED_TEXTS).toEqual(expect.arrayContaining(["Хранилище занято", "Требуется авторизация", "Node not found", "Отмена", "Edit"]));
  });

  it.each(SHARED_TEXTS)("%j reads as the pair of the last row that holds it", (text) => {
    const last = rows_holding(text).at(-1)!;
    expect([translate_message(text, "ru"), translate_message(text, "en")], last.row).toEqual([last.ru, last.en]);
  });

  it.each([
    ["Хранилище занято", "Хранилище занято", "Storage is busy"],
    ["Требуется авторизация", "Требуется авторизация", "authentication required"],
    ["Node not found", "Узел не найден", "Node not found"],
    ["контур не найден", "контур не найден", "Node not found"],
    ["Edit", "Изменить", "Edit"],
    ["Редактировать", "Редактировать", "Edit"],
  ] as const)("%j reads %j in Russian and %j in English", (text, ru, en) => {
    expect([translate_message(text, "ru"), translate_message(text, "en")]).toEqual([ru, en]);
  });
});

function Switcher() {
  const { setLang } = useI18n();
  return <button onClick={() => setLang("en")}>switch</button>;
}

describe("TranslatedText", () => {
  it("follows a language switch and renders nothing for an absent value", () => {
    const view = render(
      <I18nProvider initialLanguage="ru">
        <p className="error">
          <TranslatedText value="vault is locked" />
        </p>
        <span data-testid="empty">
          <TranslatedText />
        </span>
        <Switcher />
      </I18nProvider>,
    );
    expect(view.container.querySelector("p.error")?.textContent).toBe("Хранилище заблокировано");
    expect(view.getByTestId("empty").textContent).toBe("");
    act(() => view.getByText("switch").click());
    expect(view.container.querySelector("p.error")?.textContent).toBe("vault is locked");
  });
});
