import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ExtensionPairing } from "../../app/help_dialog";
import { I18nProvider } from "../../core/i18n";
import { install_scripted_shell, type ScriptedShell } from "../support/scripted_shell";

const token = "<b>kT9_tokenValueOfFortyThreeCharacters-xyz12</b>";
let shell: ScriptedShell;
beforeEach(() => {
  shell = install_scripted_shell({ answers: { bridge_settings: { value: { port: 39627, token } } } });
});

function show() {
  return render(
    <I18nProvider initialLanguage="ru">
      <ExtensionPairing />
    </I18nProvider>,
  );
}

const codes = () => [...document.querySelectorAll(".bridge-code")].map((code) => code.textContent);

function clipboard(write: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn(write) }, configurable: true });
  return navigator.clipboard.writeText as ReturnType<typeof vi.fn>;
}

describe("ExtensionPairing", () => {
  it("masks the token until shown, as plain text; the copy works masked and then reads Скопировано", async () => {
    const write = clipboard(async () => {});
    show();
    await screen.findByText("39627");
    expect(codes()).toEqual(["39627", "••••••••"]);
    fireEvent.click(screen.getByText("Копировать токен"));
    await screen.findByText("Скопировано");
    expect(write).toHaveBeenCalledWith(token);
    fireEvent.click(screen.getByText("Показать"));
    expect(codes()).toEqual(["39627", token]);
    expect(document.querySelector("b")).toBeNull();
    expect(screen.getByText("Скопировано")).toBeTruthy();
  });

  it("a failed copy shows the copy error beside the port and token", async () => {
    clipboard(async () => {
      throw new Error("denied");
    });
    show();
    await screen.findByText("39627");
    fireEvent.click(screen.getByText("Копировать токен"));
    expect((await screen.findByRole("alert")).textContent).toBe("Не удалось скопировать. Выделите значение и скопируйте вручную.");
    expect(codes()).toEqual(["39627", "••••••••"]);
    expect(screen.getByText("Копировать токен")).toBeTruthy();
  });

  it("a bridge that is not ready shows its translated text instead of the values", async () => {
    shell.answers.bridge_settings = { reject: "мост не готов: перезапустите клиент" };
    show();
    await waitFor(() => expect(document.querySelector(".muted")?.textContent).toBe("мост не готов: перезапустите клиент"));
    expect(codes()).toEqual([]);
  });
});
