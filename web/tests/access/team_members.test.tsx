import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../core/i18n";
import type { TeamMember } from "../../core/records";
import { UnsavedChangesGuard } from "../../core/unsaved_changes_guard";
import { MemberCard, TeamView, type MemberCardProps } from "../../access/team_members";
import { install_scripted_shell, type ScriptedShell } from "../support/scripted_shell";

const anna: TeamMember = { id: 7, project_id: 3, name: "Анна", role: "QA", email: "anna@kassa.test", telegram: "@anna" };
const bare: TeamMember = { id: 8, project_id: 3, name: "<b>Борис</b>", role: "", email: "", telegram: "" };

let shell: ScriptedShell;
beforeEach(() => {
  shell = install_scripted_shell({ answers: { save_member: { value: { cache_synced: true } }, delete_member: { value: { cache_synced: true } } } });
});

const wrap = (node: React.ReactNode) => (
  <I18nProvider initialLanguage="ru">
    <UnsavedChangesGuard>{node}</UnsavedChangesGuard>
  </I18nProvider>
);

describe("TeamView", () => {
  it("says there are no members in both modes", () => {
    render(wrap(<TeamView members={[]} canEdit onNew={() => {}} onOpen={() => {}} onDelete={() => {}} />));
    expect(screen.getByText("Участников нет — добавьте первого.")).toBeTruthy();
    fireEvent.click(screen.getByText("Карточки"));
    expect(screen.getByText("Участников нет — добавьте первого.")).toBeTruthy();
  });

  it("shows the table first with dashes for missing values, names as plain text; cards open by click or Enter", () => {
    const open = vi.fn();
    const remove = vi.fn();
    render(wrap(<TeamView members={[anna, bare]} canEdit onNew={() => {}} onOpen={open} onDelete={remove} />));
    const cells = screen
      .getAllByRole("row")
      .slice(1)
      .map((row) => [...row.querySelectorAll("td")].slice(0, 4).map((cell) => cell.textContent));
    expect(cells).toEqual([
      ["Анна", "QA", "anna@kassa.test", "@anna"],
      ["<b>Борис</b>", "—", "—", "—"],
    ]);
    expect(document.querySelector("b")).toBeNull();
    expect(document.querySelector("a")).toBeNull();
    fireEvent.click(screen.getByText("Карточки"));
    const card = screen.getByText("Анна").closest(".member-card")!;
    fireEvent.keyDown(card, { key: "Enter" });
    fireEvent.click(card.querySelector("[title='Удалить']")!);
    expect(open).toHaveBeenCalledWith(anna, false);
    expect(remove).toHaveBeenCalledWith(anna);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it("offers no add, edit or delete without write rights", () => {
    render(wrap(<TeamView members={[anna]} canEdit={false} onNew={() => {}} onOpen={() => {}} onDelete={() => {}} />));
    expect(screen.queryByText("+ Добавить")).toBeNull();
    expect(screen.queryByTitle("Редактировать")).toBeNull();
  });
});

function card(props: Partial<MemberCardProps>) {
  const on = { onBack: vi.fn(), onSaved: vi.fn(), onDeleted: vi.fn() };
  render(wrap(<MemberCard profileId="A" projectId={3} member={anna} startEditing={false} online canEdit {...on} {...props} />));
  return on;
}

const saved = () => shell.calls.filter((c) => c.operation === "save_member").map((c) => c.json);

describe("MemberCard", () => {
  it("a member with only a name shows no role, email or Telegram rows", () => {
    card({ member: bare });
    expect(screen.queryByText("Роль")).toBeNull();
    expect(screen.queryByText("Email")).toBeNull();
    expect(screen.getByRole("heading").textContent).toBe("<b>Борис</b>");
  });

  it("a new member is saved with a null id and a role outside the suggestions as typed", async () => {
    const on = card({ member: null, startEditing: true });
    fireEvent.change(screen.getByLabelText("Имя участника"), { target: { value: "  Вера " } });
    fireEvent.change(screen.getByLabelText("Роль"), { target: { value: "Бухгалтер" } });
    fireEvent.click(screen.getByText("Сохранить"));
    await waitFor(() => expect(on.onSaved).toHaveBeenCalledTimes(1));
    expect(saved()).toEqual(['{"profileId":"A","memberId":null,"projectId":3,"name":"Вера","role":"Бухгалтер","email":"","telegram":""}']);
  });

  it("an existing member's save returns the card to view mode with the new values", async () => {
    const on = card({ startEditing: true });
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "anna@new.test" } });
    fireEvent.click(screen.getByText("Сохранить"));
    await screen.findByTitle("Назад");
    expect(on.onSaved).toHaveBeenCalledTimes(1);
    expect(screen.getByText("anna@new.test")).toBeTruthy();
    expect(saved()).toEqual(['{"profileId":"A","memberId":7,"projectId":3,"name":"Анна","role":"QA","email":"anna@new.test","telegram":"@anna"}']);
  });

  it("cancel restores the stored values", async () => {
    card({});
    fireEvent.click(screen.getByTitle("Редактировать"));
    fireEvent.change(screen.getByLabelText("Telegram"), { target: { value: "@other" } });
    fireEvent.click(screen.getByText("Отмена"));
    // The cancel goes through the unsaved-changes question like every navigation.
    fireEvent.click(await screen.findByText("Отказаться от изменений"));
    await screen.findByTitle("Назад");
    expect(screen.getByText("@anna")).toBeTruthy();
    expect(screen.queryByText("@other")).toBeNull();
    expect(saved()).toEqual([]);
  });

  it("a new member's cancel without input closes the card", async () => {
    const on = card({ member: null, startEditing: true });
    fireEvent.click(screen.getByText("Отмена"));
    await waitFor(() => expect(on.onBack).toHaveBeenCalledTimes(1));
  });

  it("a refused save keeps edit mode and the draft and shows the text", async () => {
    shell.answers.save_member = { reject: "имя должно быть от 1 до 200 символов" };
    card({ startEditing: true });
    fireEvent.change(screen.getByLabelText("Имя участника"), { target: { value: "x".repeat(201) } });
    fireEvent.click(screen.getByText("Сохранить"));
    expect((await screen.findByRole("alert")).textContent).not.toBe("");
    expect((screen.getByLabelText("Имя участника") as HTMLInputElement).value).toBe("x".repeat(201));
  });

  it("deletes after the confirmation; a failure stays in the card", async () => {
    Object.assign(window, { confirm: vi.fn(() => true) });
    shell.answers.delete_member = [{ reject: "member not found" }, { value: { cache_synced: true } }];
    const on = card({});
    fireEvent.click(screen.getByTitle("Удалить"));
    expect(window.confirm).toHaveBeenCalledWith("Удалить участника «Анна»?");
    expect((await screen.findByRole("alert")).textContent).not.toBe("");
    fireEvent.click(screen.getByTitle("Удалить"));
    await waitFor(() => expect(on.onDeleted).toHaveBeenCalledTimes(1));
  });

  it("shows the offline hint in view mode", () => {
    card({ online: false, canEdit: false });
    expect(screen.getByText("Офлайн — только просмотр.")).toBeTruthy();
    expect(screen.queryByTitle("Редактировать")).toBeNull();
  });
});
