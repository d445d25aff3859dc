import { fireEvent, render, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { UnlockScreen } from "../../app/unlock_screen";
import { I18nProvider, useI18n } from "../../core/i18n";
import { install_scripted_shell } from "../support/scripted_shell";

function English() {
  const { setLang } = useI18n();
  return <button onClick={() => setLang("en")}>EN</button>;
}

describe("UnlockScreen", () => {
  it("keeps a failure as the native text, so that it follows a switch to English", async () => {
    install_scripted_shell({ answers: { unlock_vault: { reject: "wrong passphrase or corrupt vault" } } });
    const view = render(
      <I18nProvider initialLanguage="ru">
        <English />
        <UnlockScreen onUnlocked={() => {}} startupError={null} firstRun={false} />
      </I18nProvider>,
    );
    fireEvent.change(view.getByLabelText("Фраза-пароль"), { target: { value: "x" } });
    fireEvent.click(view.getByRole("button", { name: "Разблокировать" }));
    await waitFor(() => expect(view.container.querySelector(".error")?.textContent).toBe("Неверный пароль или повреждённое хранилище"));
    fireEvent.click(view.getByText("EN"));
    expect(view.container.querySelector(".error")?.textContent).toBe("wrong passphrase or corrupt vault");
    expect(view.getByRole("button", { name: "Unlock" })).toBeTruthy();
  });
});
