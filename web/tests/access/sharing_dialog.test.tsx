import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../core/i18n";
import type { ScopeGrant } from "../../core/records";
import { local_time_to_utc, SharingDialog } from "../../access/sharing_dialog";
import { sharing_error_text } from "../../access/sharing_errors";
import { install_scripted_shell, type ScriptedShell } from "../support/scripted_shell";

let shell: ScriptedShell;
beforeEach(() => localStorage.setItem("quorvane.lang", "ru"));

const calls = (operation: string) => shell.calls.filter((call) => call.operation === operation);
const ru = (node: React.ReactNode) => <I18nProvider initialLanguage="ru">{node}</I18nProvider>;

describe("SharingDialog", () => {
  const grant = (id: number, extra: Partial<ScopeGrant>): ScopeGrant => ({
    id,
    target_kind: "environment",
    target_id: 5,
    recipient_kind: "user",
    recipient_id: id,
    recipient_name: `user${id}`,
    expires_at: null,
    inherited: false,
    ...extra,
  });
  const grants = [
    grant(1, { recipient_name: "<img src=x onerror=alert(1)>" }),
    grant(2, { recipient_kind: "team", recipient_name: "Ops", expires_at: "2000-01-01T00:00:00.000Z" }),
    grant(3, { inherited: true, target_kind: "project", expires_at: "not a date" }),
  ];
  const recipients = [
    { kind: "user", id: 4, name: "dana" },
    { kind: "team", id: 9, name: "Ops", role: "editor" },
    { kind: "team", id: 10, name: "Odd", role: "auditors" },
  ];
  beforeEach(() => {
    shell = install_scripted_shell({
      answers: { scope_grants: { value: grants }, share_recipients: { value: recipients }, put_scope_grant: { value: null }, delete_scope_grant: { value: null } },
    });
  });
  const show = (changed = vi.fn()) => {
    render(ru(<SharingDialog profileId="A" target={{ kind: "environment", id: 5, name: "prod" }} onClose={() => {}} onChanged={changed} />));
    return changed;
  };

  it("lists direct grants with revoke buttons and inherited ones without; names stay plain text", async () => {
    show();
    await screen.findByText("user3");
    const items = screen.getAllByRole("listitem").map((item) => [item.querySelector("strong")!.textContent, item.querySelector(".muted")!.textContent, item.querySelectorAll("button").length]);
    expect(items).toEqual([
      ["<img src=x onerror=alert(1)>", "Пользователь", 1],
      ["Ops", "Команда · истёк", 1],
      ["user3", "Пользователь · через Проект · до not a date", 0],
    ]);
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Выберите получателя", "dana", "Ops · Редакторы", "Odd · auditors"]);
  });

  it("grants at a local time as its UTC instant with milliseconds and Z, then empties the choice and keeps the time", async () => {
    const changed = show();
    await screen.findByText("user3");
    fireEvent.change(screen.getByLabelText("Кому"), { target: { value: "team:9" } });
    fireEvent.change(screen.getByLabelText(/До какого времени/), { target: { value: "2025-03-10T14:30" } });
    fireEvent.click(screen.getByText("Выдать доступ"));
    await waitFor(() => expect(changed).toHaveBeenCalledTimes(1));
    expect(calls("put_scope_grant").map((c) => c.json)).toEqual([
      `{"profileId":"A","kind":"environment","id":5,"recipientKind":"team","recipientId":9,"expiresAt":"${new Date(2025, 2, 10, 14, 30).toISOString()}"}`,
    ]);
    expect(calls("put_scope_grant")[0].json).toMatch(/"expiresAt":"2025-03-10T\d\d:30:00\.000Z"/);
    expect((screen.getByLabelText("Кому") as HTMLSelectElement).value).toBe("");
    expect((screen.getByLabelText(/До какого времени/) as HTMLInputElement).value).toBe("2025-03-10T14:30");
    expect(calls("scope_grants")).toHaveLength(2);
  });

  it("revokes without a confirmation; a refused grant keeps the form and explains the status", async () => {
    const confirm = vi.fn(() => true);
    Object.assign(window, { confirm });
    shell.answers.put_scope_grant = { reject: "server returned 403 Forbidden: admin required" };
    show();
    await screen.findByText("user3");
    fireEvent.click(screen.getAllByText("Отозвать")[0]);
    await waitFor(() => expect(calls("delete_scope_grant").map((c) => c.json)).toEqual(['{"profileId":"A","kind":"environment","id":5,"grantId":1}']));
    expect(confirm).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText("Кому"), { target: { value: "user:4" } });
    fireEvent.click(screen.getByText("Выдать доступ"));
    expect((await screen.findByRole("alert")).textContent).toBe("Не удалось выдать доступ: нужны права администратора этого узла.");
    expect((screen.getByLabelText("Кому") as HTMLSelectElement).value).toBe("user:4");
    expect(calls("put_scope_grant")[0].args).toMatchObject({ expiresAt: null });
  });

  it("a failed load shows the lead and the route text and leaves the form usable", async () => {
    shell.answers.scope_grants = { reject: "server returned 404 Not Found" };
    show();
    expect((await screen.findByRole("alert")).textContent).toBe("Не удалось загрузить доступы: маршрут не найден. Возможно, server API узла не обновлён.");
    expect(screen.queryByText("Загружаем доступы…")).toBeNull();
    expect(screen.queryByText("Унаследован от родителя")).toBeNull();
  });

  it.each([
    ["server returned 403: admin required", "Не удалось выдать доступ: нужны права администратора этого узла."],
    ["server returned 500: boom", "Не удалось выдать доступ: ошибка узла HTTP 500."],
  ])("sharing_error_text for %s", (text, expected) => {
    expect(sharing_error_text("Не удалось выдать доступ", text)).toBe(expected);
  });
});

describe("local_time_to_utc", () => {
  it.each([
    ["", null],
    ["2025-03-10T14:30", new Date(2025, 2, 10, 14, 30).toISOString()],
    ["not a time", undefined],
  ])("%j", (value, expected) => {
    expect(local_time_to_utc(value)).toBe(expected);
  });
});
