import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../core/i18n";
import type { Template } from "../../core/records";
import { UnsavedChangesGuard, useNavigationGuard } from "../../core/unsaved_changes_guard";
import { TemplatesView } from "../../tree/templates_view";
import { install_scripted_shell, type ScriptedShell } from "../support/scripted_shell";

const builtin: Template = {
  id: 1,
  slug: "ssh",
  name: "SSH",
  kind: "builtin",
  schema_json: [
    { name: "host", type: "host", required: true },
    { name: "port", type: "port", required: true, default: "22" },
    { name: "username", type: "text", scope: "entry" },
  ],
  instructions_md: "",
};
const custom: Template = { id: 40, slug: "custom-a", name: "Мой шаблон", kind: "custom", schema_json: [{ name: "url", type: "url" }], instructions_md: "# hi" };
const other: Template = { id: 70, slug: "custom-b", name: "Шаблон узла B", kind: "custom", schema_json: [{ name: "token", type: "secret" }], instructions_md: "" };

let shell: ScriptedShell;
beforeEach(() => {
  shell = install_scripted_shell({ answers: { save_template: { value: { cache_synced: true } }, delete_template: { value: { cache_synced: true } } } });
});

const saves = () => shell.calls.filter((call) => call.operation === "save_template");

function show(templates: Template[], canAdmin = true, onChanged = () => {}) {
  return render(
    <I18nProvider initialLanguage="ru">
      <UnsavedChangesGuard>
        <TemplatesView profileId="A" templates={templates} canAdmin={canAdmin} onChanged={onChanged} />
      </UnsavedChangesGuard>
    </I18nProvider>,
  );
}

const name_inputs = () => screen.getAllByLabelText("имя поля") as HTMLInputElement[];

describe("TemplatesView list", () => {
  it("shows names, kinds and fields; edit for every template and delete only for custom ones", () => {
    show([builtin, custom]);
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((row) => [...row.querySelectorAll("td")].slice(0, 3).map((cell) => cell.textContent))).toEqual([
      ["SSH", "встроенный", "host, port, username"],
      ["Мой шаблон", "пользовательский", "url"],
    ]);
    expect(rows.map((row) => [...row.querySelectorAll("button")].map((button) => button.title))).toEqual([["Редактировать"], ["Редактировать", "Удалить шаблон"]]);
  });

  it("has no buttons without administrator rights (a local profile or offline)", () => {
    show([builtin, custom], false);
    expect(screen.queryAllByRole("button")).toEqual([]);
  });

  it("deletes a custom template after the confirmation; a refusal shows a system alert", async () => {
    const changed = vi.fn();
    const confirm = vi.fn(() => true);
    const alert = vi.fn();
    Object.assign(window, { confirm, alert });
    shell.answers.delete_template = [{ value: { cache_synced: true } }, { reject: "template is used by resources" }];
    show([custom], true, changed);
    fireEvent.click(screen.getByTitle("Удалить шаблон"));
    expect(confirm).toHaveBeenCalledWith("Удалить шаблон «Мой шаблон»?");
    await waitFor(() => expect(changed).toHaveBeenCalledTimes(1));
    fireEvent.click(screen.getByTitle("Удалить шаблон"));
    await waitFor(() => expect(alert).toHaveBeenCalledWith("template is used by resources"));
    expect(shell.calls.filter((c) => c.operation === "delete_template").map((c) => c.json)).toEqual(['{"profileId":"A","templateId":40}', '{"profileId":"A","templateId":40}']);
  });
});

describe("TemplateEditor", () => {
  it("sends the named rows as typed and drops the empty one", async () => {
    const changed = vi.fn();
    show([], true, changed);
    fireEvent.click(screen.getByText("Новый шаблон"));
    await screen.findByLabelText("Название");
    fireEvent.change(screen.getByLabelText("Название"), { target: { value: "  Сервер  " } });
    fireEvent.change(name_inputs()[0], { target: { value: "host" } });
    fireEvent.change(screen.getAllByLabelText("Тип")[0], { target: { value: "host" } });
    fireEvent.click(screen.getAllByLabelText("обязательное")[0]);
    fireEvent.click(screen.getByText("+ Поле"));
    fireEvent.click(screen.getByText("+ Поле"));
    fireEvent.change(name_inputs()[2], { target: { value: "port" } });
    fireEvent.change(screen.getAllByLabelText("Тип")[2], { target: { value: "port" } });
    fireEvent.click(screen.getByText("Сохранить"));
    await waitFor(() => expect(changed).toHaveBeenCalledTimes(1));
    expect(saves().map((c) => c.json)).toEqual([
      '{"profileId":"A","templateId":null,"name":"Сервер","schemaJson":[{"name":"host","type":"host","required":true},{"name":"port","type":"port","required":false}],"instructionsMd":""}',
    ]);
    expect(screen.queryByText("Новый шаблон", { selector: "h3" })).toBeNull();
  });

  it.each([
    ["a leading blank makes a duplicate", [" host", "host"]],
    ["no named field", ["  "]],
  ])("%s: nothing is sent and the error shows", async (_case, names) => {
    show([], true);
    fireEvent.click(screen.getByText("Новый шаблон"));
    await screen.findByLabelText("Название");
    fireEvent.change(screen.getByLabelText("Название"), { target: { value: "T" } });
    for (let at = 1; at < names.length; at++) fireEvent.click(screen.getByText("+ Поле"));
    names.forEach((name, at) => fireEvent.change(name_inputs()[at], { target: { value: name } }));
    fireEvent.click(screen.getByText("Сохранить"));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Добавьте хотя бы одно поле");
    expect(saves()).toEqual([]);
  });

  it("a built-in template saved back keeps its members it does not show (default, scope)", async () => {
    show([builtin]);
    fireEvent.click(screen.getByTitle("Редактировать"));
    await screen.findByLabelText("Название");
    fireEvent.change(name_inputs()[0], { target: { value: "hostname" } });
    fireEvent.click(screen.getByText("Сохранить"));
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect(saves()[0].args).toEqual({
      profileId: "A",
      templateId: 1,
      name: "SSH",
      schemaJson: [
        { name: "hostname", type: "host", required: true },
        { name: "port", type: "port", required: true, default: "22" },
        { name: "username", type: "text", scope: "entry" },
      ],
      instructionsMd: "",
    });
  });

  it("keeps its values and shows the node's refusal", async () => {
    shell.answers.save_template = { reject: "schema: unknown field type" };
    show([custom]);
    fireEvent.click(screen.getByTitle("Редактировать"));
    await screen.findByLabelText("Название");
    fireEvent.change(screen.getByLabelText("Название"), { target: { value: "Новое имя" } });
    fireEvent.click(screen.getByText("Сохранить"));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "schema: unknown field type");
    expect((screen.getByLabelText("Название") as HTMLInputElement).value).toBe("Новое имя");
  });

  it("disables the save while the name is blank", async () => {
    show([]);
    fireEvent.click(screen.getByText("Новый шаблон"));
    await screen.findByLabelText("Название");
    expect((screen.getByText("Сохранить") as HTMLButtonElement).disabled).toBe(true);
  });
});

/** The frame's way of showing the view: built anew for each profile, the switch going through the guard. */
function ProfileSwitch() {
  const [profile, setProfile] = useState("A");
  const { navigate } = useNavigationGuard();
  const templates = profile === "A" ? [custom] : [other];
  return (
    <>
      <button type="button" onClick={() => void navigate(() => setProfile("B"))}>
        to B
      </button>
      <TemplatesView key={profile} profileId={profile} templates={templates} canAdmin onChanged={() => {}} />
    </>
  );
}

describe("a profile switch", () => {
  it("asks about a changed editor first, then shows only the new profile's templates without the editor", async () => {
    render(
      <I18nProvider initialLanguage="ru">
        <UnsavedChangesGuard>
          <ProfileSwitch />
        </UnsavedChangesGuard>
      </I18nProvider>,
    );
    fireEvent.click(screen.getByTitle("Редактировать"));
    await screen.findByLabelText("Название");
    fireEvent.change(screen.getByLabelText("Название"), { target: { value: "Изменено" } });
    fireEvent.click(screen.getByText("to B"));
    await screen.findByText("Сохранить изменения перед переходом?");
    await act(async () => fireEvent.click(screen.getByText("Отказаться от изменений")));
    await waitFor(() => expect(screen.getByText("Шаблон узла B")).toBeTruthy());
    expect(screen.queryByText("Мой шаблон")).toBeNull();
    expect(screen.queryByLabelText("Название")).toBeNull();
    expect(saves()).toEqual([]);
  });
});
