import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { I18nProvider } from "../../core/i18n";
import type { PersonalAccount, Resource, Template } from "../../core/records";
import { UnsavedChangesGuard } from "../../core/unsaved_changes_guard";
import { ResourceView, type ResourceViewHandlers, type ResourceViewProps } from "../../tree/resource_view";
import { OBJECT_DIALOGS } from "../../app/object_dialogs";
import { SharingProvider } from "../../tree/sharing";
import { install_scripted_shell, type ScriptedShell } from "../support/scripted_shell";
import { entry, resource, snapshot } from "../support/store_fixtures";

const nothing = () => {};
const on: ResourceViewHandlers = {
  onSelect: nothing,
  onEdit: nothing,
  onDelete: nothing,
  onCopied: nothing,
  onAccountsChanged: nothing,
  onCertificateChanged: nothing,
  onEditEntry: nothing,
  onEditPersonalAccount: nothing,
};

const template = (schema: unknown): Template => ({ id: 9, slug: "custom", name: "Custom", kind: "custom", schema_json: schema as Template["schema_json"], instructions_md: "" });

function show(shown: Resource | null, templates: Template[], canEdit = true, accounts: Pick<ResourceViewProps, "personalAccounts" | "editAccount"> = { personalAccounts: [], editAccount: null }) {
  return render(
    <I18nProvider initialLanguage="ru">
      <UnsavedChangesGuard>
        <SharingProvider profileId="A" tree={snapshot()} online globalAdmin allowLocalWrite={false} dialogs={OBJECT_DIALOGS}>
          <ResourceView
            profileId="A"
            resource={shown}
            entries={[entry(1, 7, "root", { username: "root", otp_secret: "JBSWY3DPEHPK3PX" })]}
            resources={shown ? [shown] : []}
            templates={templates}
            certificates={[]}
            personalAccounts={accounts.personalAccounts}
            editAccount={accounts.editAccount}
            canEdit={canEdit}
            canEditEntries={canEdit}
            restricted={false}
            online
            on={on}
          />
        </SharingProvider>
      </UnsavedChangesGuard>
    </I18nProvider>,
  );
}

const field_rows = () => [...document.querySelectorAll(".resource-field")].map((row) => [row.querySelector(".resource-field-label")?.textContent, row.querySelector("code")?.textContent]);

describe("ResourceView with what the node may send", () => {
  let shell: ScriptedShell;
  beforeEach(() => {
    shell = install_scripted_shell({ answers: { open_url: { reject: "refused" } } });
  });

  it("shows text values, masks secret, file and otp, leaves out hosts, empty and non-text values", () => {
    const schema = [
      { name: "url", type: "url" },
      { name: "hosts", type: "text" },
      { name: "port", type: "port" },
      { name: "password", type: "secret" },
      { name: "key", type: "file" },
      { name: "seed", type: "otp" },
      { name: "nested", type: "text" },
      { name: "none", type: "text" },
      { name: "empty", type: "text" },
      { name: "kind", type: "rich" },
      { type: "text" },
    ];
    const data = { url: " javascript:alert(1)\nsecond ", hosts: "a\nb", port: 22, password: "pw", key: "PEM", seed: "JBSWY3DPEHPK3PXP", nested: { a: 1 }, none: null, empty: "", kind: "x" };
    show(resource(7, 1, "<b>db</b>\u202e", { template_id: 9, data: data as unknown as Resource["data"] }), [template(schema)]);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("<b>db</b>\u202e");
    expect(field_rows()).toEqual([
      ["url", " javascript:alert(1)\nsecond "],
      ["port", "22"],
      ["password", "••••••••"],
      ["key", "••••••••"],
      ["seed", "••••••••"],
    ]);
    expect(document.querySelectorAll("a[href]")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Открыть в браузере" }));
    expect(shell.calls.find((c) => c.operation === "open_url")?.args).toEqual({ url: "javascript:alert(1)" });
  });

  it.each([
    ["data that is no object", "host=db", [template([{ name: "host", type: "host" }])]],
    ["a schema that is no list", { host: "db" }, [template({ name: "host" })]],
  ])("%s shows no fields and no crash", (_name, data, templates) => {
    show(resource(7, 1, "db", { template_id: 9, data: data as unknown as Resource["data"] }), templates);
    expect(field_rows()).toEqual([]);
  });

  it("a one-time secret of 15 Base32 characters is masked, not a code", () => {
    show(resource(7, 1, "db"), []);
    expect(document.querySelector(".otp-chip")).toBeNull();
    expect(document.querySelectorAll(".account-row td")[2].textContent).toBe("—");
  });

  it("a personal account opened for editing far down a long table shows its form", () => {
    const personal = (i: number): PersonalAccount => ({
      id: i,
      profile_id: "A",
      resource_id: 7,
      name: `acc-${String(i).padStart(3, "0")}`,
      username: `u${i}`,
      password: "",
      created_at: "",
      updated_at: "",
    });
    const personalAccounts = Array.from({ length: 100 }, (_, i) => personal(i + 1));
    show(resource(7, 1, "db"), [], true, { personalAccounts, editAccount: { id: 100, nonce: 1 } });
    expect(screen.getByRole("heading", { name: "Редактировать личную учётную запись" })).toBeTruthy();
    expect(screen.getByDisplayValue("acc-100")).toBeTruthy();
  });

  it("a resource missing from the tree shows the plain title, the no-template text and no actions", () => {
    show(null, []);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Ресурс");
    expect(screen.getByText("У ресурса нет шаблона. Нажмите ✎, чтобы выбрать шаблон и заполнить общие поля.")).toBeTruthy();
    expect([
      screen.queryByRole("button", { name: "Действия" }),
      screen.queryByRole("button", { name: "+ Учётная запись" }),
      document.querySelector(".resource-details"),
      document.querySelector(".ssh-connections"),
    ]).toEqual([null, null, null, null]);
    expect(screen.getByText("Учётных записей нет — добавьте первую.")).toBeTruthy();
  });
});
