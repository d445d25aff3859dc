import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { I18nProvider } from "../../core/i18n";
import { text_to_base64 } from "../../tools/base64";
import { Base64Tool } from "../../tools/base64_tool";
import { GuidTool } from "../../tools/guid_tool";
import { HtpasswdTool } from "../../tools/htpasswd_tool";
import { JsonTool } from "../../tools/json_tool";
import { RandomStringTool } from "../../tools/random_string_tool";
import { ToolsView } from "../../tools/tools_view";
import { UrlTool } from "../../tools/url_tool";
import { install_scripted_shell } from "../support/scripted_shell";

beforeEach(() => localStorage.clear());

const show = (element: React.ReactElement, lang: "ru" | "en" = "ru") => render(<I18nProvider initialLanguage={lang}>{element}</I18nProvider>);
const result_lines = (label: string) => (screen.getByLabelText(label) as HTMLTextAreaElement).value.split("\n");
const type_into = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("the tools view", () => {
  it("lists the tools, opens the first and forgets what a tool held when another is chosen", () => {
    show(<ToolsView />);
    const names = screen.getAllByRole("button", { pressed: false }).map((button) => button.textContent);
    expect(names).toEqual(["Apache htpasswd", "Случайные строки", "Base64", "URL Encoder / Decoder", "GUID", "JSON", "Шифрование"]);
    expect(screen.getByRole("button", { pressed: true }).textContent).toBe("Пароли");
    fireEvent.click(screen.getByRole("button", { name: "JSON" }));
    type_into("Ввод", "[1]");
    fireEvent.click(screen.getByRole("button", { name: "GUID" }));
    fireEvent.click(screen.getByRole("button", { name: "JSON" }));
    expect((screen.getByLabelText("Ввод") as HTMLTextAreaElement).value).toBe("");
  });

  it("loads the workbench on first use", async () => {
    show(<ToolsView />);
    fireEvent.click(screen.getByRole("button", { name: "Шифрование" }));
    expect(await screen.findByRole("heading", { name: "Криптография" }, { timeout: 20_000 })).toBeTruthy();
  });
});

describe("random strings", () => {
  it.each([
    ["Количество", "25", 20],
    ["Количество", "0", 1],
    ["Длина", "0", 32],
    ["Длина", "", 32],
    ["Длина", "2000", 1024],
    ["Длина", "2.7", 2],
  ])("%s %j shows %d", (label, typed, shown) => {
    show(<RandomStringTool />);
    type_into(label, typed);
    expect((screen.getByLabelText(label) as HTMLInputElement).value).toBe(String(shown));
  });

  it("starts with one 32-letter string; a length change waits for Refresh, a format makes new strings at once", () => {
    show(<RandomStringTool />);
    const first = result_lines("Результат");
    expect(first).toHaveLength(1);
    expect(first[0]).toMatch(/^[A-Za-z0-9]{32}$/);
    type_into("Длина", "64");
    type_into("Количество", "3");
    expect(result_lines("Результат")).toEqual(first);
    fireEvent.click(screen.getByRole("button", { name: "Обновить" }));
    expect(result_lines("Результат").map((line) => line.length)).toEqual([64, 64, 64]);
    fireEvent.click(screen.getByRole("button", { name: "Hex" }));
    expect(result_lines("Результат").every((line) => /^[0-9a-f]{64}$/.test(line))).toBe(true);
  });
});

describe("GUIDs", () => {
  it("a count change makes new GUIDs; upper case keeps them", () => {
    show(<GuidTool />);
    type_into("Количество", "3");
    const three = result_lines("Результат");
    expect(three).toHaveLength(3);
    type_into("Количество", "5");
    const five = result_lines("Результат");
    expect(five).toHaveLength(5);
    expect(five.some((guid) => three.includes(guid))).toBe(false);
    fireEvent.click(screen.getByLabelText("Верхний регистр"));
    expect(result_lines("Результат")).toEqual(five.map((guid) => guid.toUpperCase()));
    fireEvent.click(screen.getByRole("button", { name: "v7 (сортируемый)" }));
    expect(result_lines("Результат").every((guid) => /^[0-9A-F]{8}-[0-9A-F]{4}-7/.test(guid))).toBe(true);
    type_into("Количество", "");
    expect(result_lines("Результат")).toHaveLength(1);
  });
});

describe("Base64", () => {
  const decode = (input: string) => {
    type_into("Ввод", input);
    fireEvent.click(screen.getByRole("button", { name: "Декодировать" }));
  };

  it.each([
    ["SGVsbG8=", "Hello"],
    ["SGVs bG8", "Hello"],
    ["TUI=", "MB"],
  ])("decodes %j to the text %j", (input, text) => {
    show(<Base64Tool />);
    decode(input);
    expect(document.querySelector("pre.tool-output")?.textContent).toBe(text);
  });

  it("shows the two bytes BM as a bitmap: the preview and decoded.bmp, no text", async () => {
    const shell = install_scripted_shell({ answers: { save_binary_file: { value: null } } });
    show(<Base64Tool />);
    decode("Qk0=");
    expect((screen.getByAltText("Предпросмотр изображения") as HTMLImageElement).src).toBe("data:image/bmp;base64,Qk0=");
    expect(screen.getByText("Бинарные данные, 2 байт")).toBeTruthy();
    expect((screen.getByLabelText("Имя файла") as HTMLInputElement).value).toBe("decoded.bmp");
    expect(document.querySelector("pre.tool-output")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Скачать" }));
    await waitFor(() => expect(shell.calls.find((call) => call.operation === "save_binary_file")?.args).toEqual({ defaultName: "decoded.bmp", dataB64: "Qk0=" }));
  });

  it.each(["SGVsbG8==", "SGV-bG8="])("%j shows the decode error", (input) => {
    show(<Base64Tool />);
    decode(input);
    expect(screen.getByRole("alert").textContent).toBe("Не удалось декодировать: некорректный base64");
  });

  it("previews an SVG data address in an image and offers decoded.svg; a cancelled save shows nothing", async () => {
    const shell = install_scripted_shell({ answers: { save_binary_file: { reject: "отменено пользователем" } } });
    show(<Base64Tool />);
    const svg = "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>";
    decode(`data:image/svg+xml;base64,${text_to_base64(svg)}`);
    expect((screen.getByAltText("Предпросмотр изображения") as HTMLImageElement).src).toBe(`data:image/svg+xml;base64,${text_to_base64(svg)}`);
    expect((screen.getByLabelText("Имя файла") as HTMLInputElement).value).toBe("decoded.svg");
    type_into("Имя файла", "  ");
    fireEvent.click(screen.getByRole("button", { name: "Скачать" }));
    await waitFor(() => expect(shell.calls.some((call) => call.operation === "save_binary_file")).toBe(true));
    expect(shell.calls.find((call) => call.operation === "save_binary_file")?.args).toEqual({ defaultName: "decoded.bin", dataB64: text_to_base64(svg) });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows another save failure in the user's language", async () => {
    install_scripted_shell({ answers: { save_binary_file: { reject: "disk full" } } });
    show(<Base64Tool />);
    decode(text_to_base64("nul\0"));
    expect(screen.getByText("Бинарные данные, 4 байт")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Скачать" }));
    expect((await screen.findByRole("alert")).textContent).toBe("disk full");
  });

  it.each([
    [1_048_576, null],
    [1_048_577, "Файл больше 1 МиБ"],
  ])("a file of %d bytes: %s", async (size, error) => {
    show(<Base64Tool />);
    const picker = document.querySelectorAll<HTMLInputElement>("input[type=file]")[1];
    await act(async () => {
      fireEvent.change(picker, { target: { files: [new File([new Uint8Array(size)], "zeros.bin")] } });
    });
    await waitFor(() => expect(screen.queryByRole("alert")?.textContent ?? null).toBe(error));
    if (!error) await waitFor(() => expect(document.querySelector("pre.tool-output")?.textContent?.length).toBe(4 * Math.ceil(size / 3)));
  });
});

describe("URL", () => {
  it.each([
    ["Кодировать", "a b+/é", "a%20b%2B%2F%C3%A9", null],
    ["Декодировать", "a+b%20c%2F", "a+b c/", null],
    ["Декодировать", "%E0%A4%A", "", "Не удалось декодировать: проверьте последовательности %XX и кодировку UTF-8."],
    ["Кодировать", "\ud800", "", "Не удалось кодировать: текст содержит некорректный символ Unicode."],
  ])("%s %j", (button, input, output, error) => {
    show(<UrlTool />);
    type_into("Ввод", input);
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect((screen.getByLabelText("Результат") as HTMLTextAreaElement).value).toBe(output);
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(error);
    type_into("Ввод", "x");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("JSON", () => {
  it("formats in place with input-only on; Tree then shows the tree and switches input-only off for later", () => {
    localStorage.setItem("quorvane.tools.json.inputOnly", "true");
    show(<JsonTool />);
    type_into("Ввод", '{"b":1,"2":2,"a":3,"1":4}');
    fireEvent.click(screen.getByRole("button", { name: "Форматировать" }));
    expect((screen.getByLabelText("Ввод") as HTMLTextAreaElement).value).toBe('{\n  "1": 4,\n  "2": 2,\n  "b": 1,\n  "a": 3\n}');
    fireEvent.click(screen.getByRole("button", { name: "Дерево" }));
    expect(localStorage.getItem("quorvane.tools.json.inputOnly")).toBe("false");
    const labels = Array.from(document.querySelectorAll(".json-tree-leaf")).map((leaf) => leaf.textContent);
    expect(labels).toEqual(["1 4", "2 2", "b 1", "a 3"]);
    expect(document.querySelector(".json-tree-node > summary code")?.textContent).toBe("{4}");
  });

  it("tables with the Value heading, and the reader's fault in the error", () => {
    show(<JsonTool />, "en");
    type_into("Input", '[1,"x",[2]]');
    fireEvent.click(screen.getByRole("button", { name: "Table" }));
    const table = document.querySelector("table.json-table") as HTMLTableElement;
    expect(
      within(table)
        .getAllByRole("columnheader")
        .map((cell) => cell.textContent),
    ).toEqual(["Value"]);
    expect(
      within(table)
        .getAllByRole("cell")
        .map((cell) => cell.textContent),
    ).toEqual(["1", "x", "[2]"]);
    type_into("Input", "1e400");
    fireEvent.click(screen.getByRole("button", { name: "Format" }));
    expect(screen.getByRole("alert").textContent).toBe("Invalid JSON: a number is out of the range of double values");
    expect(document.querySelector("table.json-table")).toBeTruthy();
  });

  it.each([
    [127, null],
    [128, "Невалидный JSON: the document is nested too deeply"],
  ])("a tree nested %d deep: %s", (depth, error) => {
    show(<JsonTool />);
    type_into("Ввод", "[".repeat(depth) + "]".repeat(depth));
    fireEvent.click(screen.getByRole("button", { name: "Дерево" }));
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(error);
    expect(document.querySelectorAll(".json-tree-node")).toHaveLength(error ? 0 : depth - 1);
  });

  it("refuses a tree nested 100,000 deep without overflowing", () => {
    show(<JsonTool />);
    type_into("Ввод", "[".repeat(100_000) + "]".repeat(100_000));
    fireEvent.click(screen.getByRole("button", { name: "Дерево" }));
    expect(screen.getByRole("alert").textContent).toBe("Невалидный JSON: the document is nested too deeply");
  });
});

describe("htpasswd", () => {
  const create = (username: string, password: string) => {
    type_into("Логин", username);
    type_into("Пароль", password);
    fireEvent.click(screen.getByRole("button", { name: "Создать строку" }));
  };

  it.each([
    ["", "", "Введите логин до 255 байт без двоеточия, управляющих символов и пробелов по краям."],
    ["user", "a\u0000b", "Введите пароль без нулевого символа и переносов строки."],
    ["user", "ж".repeat(37), "Пароль длиннее 72 байт в UTF-8. Сократите его: bcrypt обрезает более длинные значения."],
  ])("%j / %j: %s", (username, password, error) => {
    show(<HtpasswdTool />);
    create(username, password);
    expect(screen.getByRole("alert").textContent).toBe(error);
  });

  it("makes a line, saves it as .htpasswd with one line feed, shows a cancelled dialog, and an edit clears the line", async () => {
    const shell = install_scripted_shell({ answers: { save_binary_file: [{ value: null }, { reject: "отменено пользователем" }] } });
    show(<HtpasswdTool />);
    create("admin", "secret");
    expect(screen.getByRole("status").textContent).toBe("Вычисление bcrypt…");
    // The result block is made anew with each line, so it is looked up each time.
    const line = () => (screen.getByLabelText("Строка для .htpasswd") as HTMLTextAreaElement).value;
    await waitFor(() => expect(line()).toMatch(/^admin:\$2y\$10\$.{53}$/), { timeout: 20_000 });
    fireEvent.click(screen.getByRole("button", { name: "Скачать .htpasswd" }));
    await waitFor(() => expect(shell.calls.filter((call) => call.operation === "save_binary_file")).toHaveLength(1));
    expect(shell.calls.find((call) => call.operation === "save_binary_file")?.args).toEqual({ defaultName: ".htpasswd", dataB64: text_to_base64(`${line()}\n`) });
    fireEvent.click(screen.getByRole("button", { name: "Скачать .htpasswd" }));
    expect((await screen.findByRole("alert")).textContent).toBe("отменено пользователем");
    type_into("Пароль", "other");
    expect(line()).toBe("");
    expect((screen.getByRole("button", { name: "Копировать" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("JSON tables of many columns", () => {
  it("paint 10,000 distinct keys two rows at a time", () => {
    show(<JsonTool />);
    type_into("Ввод", JSON.stringify(Array.from({ length: 10_000 }, (_, i) => ({ [`k${i}`]: i }))));
    fireEvent.click(screen.getByRole("button", { name: "Таблица" }));
    expect(document.querySelectorAll(".json-table th")).toHaveLength(10_000);
    expect(document.querySelectorAll(".json-table tbody tr")).toHaveLength(2);
  });
});
