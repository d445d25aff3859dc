import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../core/i18n";
import type { Template } from "../../core/records";
import { CatalogCopyDialog } from "../../transfer/catalog_copy_dialog";
import { ResourceImportDialog } from "../../transfer/resource_import_dialog";
import { install_scripted_shell, type ScriptedShell } from "../support/scripted_shell";
import { project, project_folder, remote_profile, snapshot } from "../support/store_fixtures";

let shell: ScriptedShell;
beforeEach(() => localStorage.setItem("quorvane.lang", "ru"));

const calls = (operation: string) => shell.calls.filter((call) => call.operation === operation);
const ru = (node: React.ReactNode) => <I18nProvider initialLanguage="ru">{node}</I18nProvider>;

const ssh: Template = { id: 3, slug: "ssh", name: "SSH", kind: "builtin", schema_json: [{ name: "host", type: "host", required: true }], instructions_md: "" };
const document_text = '{"resources":[{"name":"app-01","data":{"host":"192.0.2.1"},"accounts":[{"username":"tester"}]}]}';

describe("ResourceImportDialog", () => {
  const show = (changed = vi.fn(), templates: Template[] = [ssh]) => {
    render(ru(<ResourceImportDialog profileId="A" target={{ kind: "environment", id: 12, name: "prod" }} templates={templates} onClose={() => {}} onChanged={changed} />));
    return changed;
  };
  const area = () => screen.getByLabelText("JSON с ресурсами") as HTMLTextAreaElement;
  const submit = () => screen.getAllByRole("button").at(-1)!;

  it("after a time-out locks the text and resends the identical request; success shows the count", async () => {
    shell = install_scripted_shell({
      answers: {
        import_resources: [{ reject: "Импорт не подтверждён. Повторите проверку результата" }, { value: { operation_id: "x", resource_ids: [41, 42], revision: 3, cache_synced: false } }],
      },
    });
    const changed = show();
    fireEvent.change(area(), { target: { value: document_text } });
    expect(screen.getByRole("status").textContent).toBe("Ресурсов: 1. Учёток: 1.");
    fireEvent.click(screen.getByText("Импортировать"));
    await screen.findByText("Проверить результат");
    expect(area().readOnly).toBe(true);
    expect(screen.getByText(/Ответ узла не получен/)).toBeTruthy();
    fireEvent.click(screen.getByText("Проверить результат"));
    await screen.findByText(/Импортировано ресурсов: 2\./);
    expect(screen.getByText(/Импортировано ресурсов/).textContent).toBe("Импортировано ресурсов: 2. Обновите синхронизацию, чтобы увидеть их в списке.");
    const sent = calls("import_resources").map((c) => (c.args as { requestJson: string }).requestJson);
    expect(sent[0]).toBe(sent[1]);
    expect(JSON.parse(sent[0])).toMatchObject({ target: { kind: "environment", id: 12 }, template_id: 3 });
    expect(changed).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Импортировать")).toBeNull();
  });

  it("after an INVALID_IMPORT answer the edited text goes out with a new operation id", async () => {
    shell = install_scripted_shell({ answers: { import_resources: [{ reject: "INVALID_IMPORT: resources[0].data.host is required" }, { reject: "INVALID_IMPORT: again" }] } });
    show();
    fireEvent.change(area(), { target: { value: document_text } });
    fireEvent.click(submit());
    expect((await screen.findByRole("alert")).textContent).toBe("resources[0].data.host is required");
    expect(area().readOnly).toBe(false);
    fireEvent.change(area(), { target: { value: document_text.replace("app-01", "app-02") } });
    fireEvent.click(screen.getByText("Импортировать"));
    await screen.findByText("again");
    const sent = calls("import_resources").map((c) => JSON.parse((c.args as { requestJson: string }).requestJson));
    expect(sent[0].operation_id).not.toBe(sent[1].operation_id);
    expect(sent[1].resources[0].name).toBe("app-02");
  });

  it("page checks fail before anything is sent", async () => {
    shell = install_scripted_shell({});
    show();
    fireEvent.change(area(), { target: { value: '{"resources":[]}' } });
    fireEvent.click(submit());
    expect((await screen.findByRole("alert")).textContent).toBe("Допускается 1–1000 ресурсов");
    expect(calls("import_resources")).toEqual([]);
    expect(screen.getByText("Импортировать")).toBeTruthy();
  });

  it("saves the schema as the slug followed by -import.schema.json; without templates asks for one", async () => {
    shell = install_scripted_shell({ answers: { save_binary_file: { value: null } } });
    show();
    fireEvent.click(screen.getByText("Скачать JSON-схему"));
    await waitFor(() => expect(calls("save_binary_file")).toHaveLength(1));
    const args = calls("save_binary_file")[0].args as { defaultName: string; dataB64: string };
    expect(args.defaultName).toBe("ssh-import.schema.json");
    const schema = JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(args.dataB64), (c) => c.charCodeAt(0))));
    expect(schema.title).toBe("Импорт ресурсов: SSH");
  });

  it("without templates shows the hint and offers no download", () => {
    shell = install_scripted_shell({});
    show(vi.fn(), []);
    expect(screen.getByRole("alert").textContent).toBe("Сначала добавьте шаблон ресурса.");
    expect((screen.getByText("Скачать JSON-схему") as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("CatalogCopyDialog", () => {
  const source = remote_profile("A");
  const destination = remote_profile("B", "Узел B", "bob");
  const tree = snapshot({
    projects: [project(1, "Касса")],
    project_folders: [project_folder(10, 1, "prod")],
    users: [{ id: 2, username: "bob", role: "editor" }],
    permissions: [{ kind: "project_folder", id: 10, access: "write" }],
  });
  const show = (open = vi.fn()) => {
    render(ru(<CatalogCopyDialog sourceProfileId="A" target={{ kind: "environment", id: 5, name: "stage" }} profiles={[source, destination]} onClose={() => {}} onOpenCopy={open} />));
    return open;
  };

  it("a failed copy locks both lists; the check repeats the same operation id; the copy then opens", async () => {
    shell = install_scripted_shell({
      answers: {
        sync_profile: { value: { revision: 1, changed: false } },
        get_tree: { value: tree },
        copy_catalog: [{ reject: "Копирование не подтверждено. Повторите проверку результата" }, { value: { operation_id: "x", kind: "environment", id: 77, revision: 2, cache_synced: true } }],
      },
    });
    const open = show();
    await screen.findByRole("option", { name: "Касса / prod" });
    fireEvent.click(screen.getByText("Скопировать"));
    await screen.findByText("Проверить результат");
    for (const list of screen.getAllByRole("combobox")) expect((list as HTMLSelectElement).disabled).toBe(true);
    expect(screen.getByText(/Повторная проверка найдёт уже созданную копию/)).toBeTruthy();
    fireEvent.click(screen.getByText("Проверить результат"));
    fireEvent.click(await screen.findByText("Открыть копию"));
    const sent = calls("copy_catalog").map((c) => c.json);
    expect(sent[0]).toBe(sent[1]);
    expect(JSON.parse(sent[0]).request).toMatchObject({ sourceProfileId: "A", destinationProfileId: "B", kind: "environment", id: 5, destinationKind: "project_folder", destinationId: 10 });
    expect(JSON.parse(sent[0]).request.operationId).toMatch(/^[0-9a-f]{32}$/);
    expect(open).toHaveBeenCalledWith("B", { kind: "environment", id: 77 });
    expect(calls("get_tree")).toHaveLength(1);
  });

  it("without another node asks for one; a destination without writable containers says so", async () => {
    shell = install_scripted_shell({ answers: { sync_profile: { value: {} }, get_tree: { value: snapshot({ users: [] }) } } });
    const { unmount } = render(ru(<CatalogCopyDialog sourceProfileId="A" target={{ kind: "environment", id: 5, name: "stage" }} profiles={[source]} onClose={() => {}} onOpenCopy={() => {}} />));
    expect(screen.getByText("Подключите второй узел в разделе «Узлы», затем повторите действие.")).toBeTruthy();
    unmount();
    show();
    await screen.findByText("Нет доступных проектов или папок с правом редактирования.");
    expect((screen.getByText("Скопировать") as HTMLButtonElement).disabled).toBe(true);
  });
});
