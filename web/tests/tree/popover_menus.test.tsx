import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { ActionsMenu } from "../../core/actions_menu";
import { I18nProvider } from "../../core/i18n";
import { QuickActionsMenu } from "../../tree/quick_actions_menu";
import { install_scripted_shell } from "../support/scripted_shell";

// Each popover menu of the page: its button's name, the menu it opens and its items.
const menus: [string, string, () => ReactNode, string[]][] = [
  ["the actions menu", "Действия", () => <ActionsMenu items={[{ label: "Редактировать", onSelect: () => {} }]} />, ["Редактировать"]],
  ["the quick-actions menu", "Быстрые действия", () => <QuickActionsMenu profileId="AAAAAAAAAAAAAAAA" entryId={1} />, ["SSH-команда"]],
];

describe("popover menus", () => {
  it.each(menus)("%s closes on Escape and on a press outside it", async (_, name, menu, items) => {
    install_scripted_shell({ answers: { quick_actions: { value: [{ kind: "ssh_command", label: "SSH-команда", value: "ssh root@10.0.0.5" }] } } });
    render(
      <I18nProvider initialLanguage="ru">
        <p>снаружи</p>
        {menu()}
      </I18nProvider>,
    );
    const button = screen.getByRole("button", { name });
    for (const close of [() => fireEvent.keyDown(window, { key: "Escape" }), () => fireEvent.mouseDown(screen.getByText("снаружи"))]) {
      fireEvent.click(button);
      await waitFor(() => expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(items));
      expect(button.getAttribute("aria-expanded")).toBe("true");
      close();
      expect(screen.queryByRole("menu")).toBeNull();
      expect(button.getAttribute("aria-expanded")).toBe("false");
    }
  });
});
