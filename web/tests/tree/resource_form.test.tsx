import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { I18nProvider } from "../../core/i18n";
import type { Resource, Template } from "../../core/records";
import { UnsavedChangesGuard } from "../../core/unsaved_changes_guard";
import { ResourceForm } from "../../tree/resource_form";
import { install_scripted_shell, type ScriptedShell } from "../support/scripted_shell";
import { folder, resource, snapshot, ssh_template, web_template } from "../support/store_fixtures";

const odd: Template = {
  id: 7,
  slug: "odd",
  name: "Odd",
  kind: "custom",
  instructions_md: "",
  schema_json: [
    { name: "__proto__", type: "text" },
    { name: "constructor", type: "text" },
    { name: "seed", type: "otp" },
  ],
};

function show(props: { resource?: Resource | null; restricted?: boolean; online?: boolean } = {}) {
  const saved: Resource[] = [];
  render(
    <I18nProvider initialLanguage="ru">
      <UnsavedChangesGuard>
        <ResourceForm
          profileId="A"
          environmentId={10}
          folderId={null}
          resource={props.resource ?? null}
          restricted={props.restricted ?? false}
          online={props.online ?? true}
          entries={[]}
          resources={[]}
          onSaved={(r) => saved.push(r)}
          onCancel={() => {}}
          onAuthChanged={() => {}}
        />
      </UnsavedChangesGuard>
    </I18nProvider>,
  );
  return saved;
}

describe("ResourceForm", () => {
  let shell: ScriptedShell;
  beforeEach(() => {
    const tree = snapshot({ templates: [ssh_template, web_template, odd], folders: [folder(2, 10, "b"), folder(1, 10, "a"), folder(3, 10, "inner", 1), folder(4, 11, "other")] });
    shell = install_scripted_shell({ answers: { get_tree: { value: tree }, save_resource: { value: resource(50, 10, "new") } } });
  });

  it("a new resource starts with the web template; folders are nested in name order", async () => {
    show();
    await waitFor(() => expect(document.querySelector(".template-picker .active")?.textContent).toBe("Web-интерфейс"));
    expect([...document.querySelectorAll("select option")].map((o) => o.textContent)).toEqual(["Без папки", "a", "\u00a0\u00a0inner", "b"]);
  });

  it("fields named __proto__ and constructor are own members of the data, sent as such; a one-time secret is a masked line", async () => {
    const saved = show();
    fireEvent.click(await screen.findByRole("button", { name: "Odd" }));
    fireEvent.change(screen.getByLabelText("Название"), { target: { value: " odd one " } });
    fireEvent.change(screen.getByLabelText("__proto__"), { target: { value: "p" } });
    fireEvent.change(screen.getByLabelText("constructor"), { target: { value: "c" } });
    const seed = screen.getByLabelText("seed") as HTMLInputElement;
    expect(seed.type).toBe("password");
    fireEvent.click(screen.getByRole("button", { name: "Показать" }));
    expect(seed.type).toBe("text");
    fireEvent.change(seed, { target: { value: "JBSWY3DPEHPK3PXP" } });
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    await waitFor(() => expect(saved).toHaveLength(1));
    const call = shell.calls.find((c) => c.operation === "save_resource")!;
    expect(call.json).toBe(
      '{"profileId":"A","resourceId":null,"expectedUpdatedAt":null,"environmentId":10,"name":"odd one","templateId":7,"folderId":null,"isAuthSource":false,"data":{"__proto__":"p","constructor":"c","seed":"JBSWY3DPEHPK3PXP"},"iconB64":""}',
    );
    expect([Object.getPrototypeOf({}), ({} as { p?: unknown }).p]).toEqual([Object.prototype, undefined]);
  });

  it("a restricted user offline sees the hint and cannot save", async () => {
    show({ resource: resource(5, 10, "db", { template_id: 1, data: { host: "cached" } }), restricted: true, online: false });
    await screen.findByRole("button", { name: "SSH" });
    expect(screen.getByText("Закрытые поля загружаются с узла. Для правки требуется подключение.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Сохранить" }) as HTMLButtonElement).disabled).toBe(true);
    expect(shell.calls.map((c) => c.operation)).toEqual(["get_tree"]);
  });
});
