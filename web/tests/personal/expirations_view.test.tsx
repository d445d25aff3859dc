import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../core/i18n";
import type { PersonalAccount, Snapshot } from "../../core/records";
import { ExpirationsView, type ExpirationsViewProps } from "../../personal/expirations_view";
import { install_scripted_shell, type ScriptedShell } from "../support/scripted_shell";
import { entry, environment, project, resource, snapshot } from "../support/store_fixtures";

// Today is 2025-03-10 for every test here.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2025, 2, 10, 12, 0, 0));
});
afterEach(() => vi.useRealTimers());

const domain_template = { id: 5, slug: "domain", name: "Domain", kind: "builtin" as const, schema_json: [], instructions_md: "" };

const tree: Snapshot = snapshot({
  projects: [project(1, "Касса")],
  environments: [environment(2, 1, "prod")],
  resources: [
    resource(3, 2, "api"),
    resource(4, 2, "kassa.test", { template_id: 5, data: { expiry_date: "2025-03-10" } }),
    resource(6, 2, "not-a-domain", { template_id: 2, data: { expiry_date: "2025-03-11" } }),
  ],
  templates: [domain_template, { id: 2, slug: "web", name: "Web", kind: "builtin", schema_json: [], instructions_md: "" }],
  entries: [entry(10, 3, "deploy", { expires_at: "2025-04-20" }), entry(11, 3, "old", { expires_at: "2025-03-01" }), entry(12, 3, "stamped", { expires_at: "2025-03-12T00:00:00Z" })],
  certificates: [{ resource_id: 3, cn: "api.kassa.test", san: [], not_before: "2024-01-01T00:00:00Z", not_after: "2025-04-20T12:00:00Z", fetched_at: "" }],
});

const account: PersonalAccount = {
  id: 30,
  profile_id: "A",
  resource_id: 3,
  name: "mine",
  username: "me",
  password: "",
  expires_at: "2025-03-10",
  created_at: "",
  updated_at: "",
};

let shell: ScriptedShell;
beforeEach(() => {
  shell = install_scripted_shell({ answers: { refresh_certificate: { value: { cache_synced: true } } } });
});

function handlers() {
  return { onOpenEntry: vi.fn(), onOpenResource: vi.fn(), onEditEntry: vi.fn(), onEditPersonalAccount: vi.fn(), onChanged: vi.fn() };
}

function view(props: Partial<ExpirationsViewProps> & ReturnType<typeof handlers>) {
  return (
    <I18nProvider initialLanguage="ru">
      <ExpirationsView tree={tree} personalAccounts={[account]} profileId="A" {...props} />
    </I18nProvider>
  );
}

const rows = () =>
  screen
    .getAllByRole("row")
    .filter((row) => row.classList.contains("expiry-row"))
    .map((row) => {
      const cells = [...row.querySelectorAll("td")];
      const badge = row.querySelector(".expiry-badge");
      return [cells[0].textContent, cells[1].textContent, cells[2].textContent, badge?.textContent, badge?.className.replace("expiry-badge ", "")];
    });

const filter_counts = () =>
  screen
    .getAllByRole("button", { pressed: undefined })
    .filter((b) => b.classList.contains("tree-row"))
    .map((b) => b.textContent);

describe("ExpirationsView", () => {
  it("lists the dated items closest first with their badges and tones; ties keep entries, accounts, domains, certificates", () => {
    render(view(handlers()));
    expect(rows()).toEqual([
      ["Пароль", "Касса / prod / api / old", "2025-03-01", "просрочено на 9 дн.", "expired"],
      ["Пароль", "Личные записи (api): mine", "2025-03-10", "истекает сегодня", "soon"],
      ["Домен", "Касса / prod / kassa.test", "2025-03-10", "истекает сегодня", "soon"],
      ["Пароль", "Касса / prod / api / deploy", "2025-04-20", "через 41 дн.", "ok"],
      ["Сертификат", "Касса / prod / api / api.kassa.test", "2025-04-20", "через 41 дн.", "soon"],
    ]);
  });

  it("filters by type while the counts stay those of the whole list", () => {
    render(view(handlers()));
    const before = filter_counts();
    expect(before).toEqual(["Все5", "Пароль3", "Сертификат1", "Домен1"]);
    fireEvent.click(screen.getByRole("button", { name: /^Пароль/ }));
    expect(rows().map((row) => row[1])).toEqual(["Касса / prod / api / old", "Личные записи (api): mine", "Касса / prod / api / deploy"]);
    expect(filter_counts()).toEqual(before);
    fireEvent.click(screen.getByRole("button", { name: /^Домен/ }));
    expect(rows().map((row) => row[1])).toEqual(["Касса / prod / kassa.test"]);
  });

  it("without a tree lists only personal accounts, labelled by resource id; an empty list says so", () => {
    const { unmount } = render(view({ ...handlers(), tree: null }));
    expect(rows().map((row) => row[1])).toEqual(["Личные записи (#3): mine"]);
    expect(filter_counts()).toEqual(["Все1", "Пароль1", "Сертификат", "Домен"]);
    unmount();
    render(view({ ...handlers(), tree: null, personalAccounts: [] }));
    expect(screen.getByText("Нет записей со сроками.")).toBeTruthy();
  });

  it("a row leads to its place: an entry opens, a personal account opens for editing, a certificate selects its resource", () => {
    const on = handlers();
    render(view(on));
    const row_of = (label: string) => screen.getByText(label).closest("tr")!;
    fireEvent.click(row_of("Касса / prod / api / old"));
    expect(on.onOpenEntry).toHaveBeenCalledWith(expect.objectContaining({ id: 11 }));
    fireEvent.click(row_of("Личные записи (api): mine"));
    expect(on.onEditPersonalAccount).toHaveBeenCalledWith(account);
    fireEvent.click(row_of("Касса / prod / api / api.kassa.test"));
    expect(on.onOpenResource).toHaveBeenCalledWith(3);
    fireEvent.click(within(row_of("Касса / prod / api / deploy")).getByTitle("Обновить"));
    expect(on.onEditEntry).toHaveBeenCalledWith(expect.objectContaining({ id: 10 }));
    expect(on.onOpenEntry).toHaveBeenCalledTimes(1);
  });

  it("refreshes a certificate: the button is disabled while it runs, a failure shows above the table", async () => {
    shell.answers.refresh_certificate = [{ value: { cache_synced: true }, hold: "first" }, { reject: "tls: handshake failed" }];
    const on = handlers();
    render(view(on));
    const button = () => within(screen.getByText("Касса / prod / api / api.kassa.test").closest("tr")!).getByTitle("Обновить") as HTMLButtonElement;
    fireEvent.click(button());
    expect(button().disabled).toBe(true);
    shell.release("first");
    await waitFor(() => expect(on.onChanged).toHaveBeenCalledTimes(1));
    expect(button().disabled).toBe(false);
    fireEvent.click(button());
    expect((await screen.findByRole("alert")).textContent).toBe("tls: handshake failed");
    expect(shell.calls.filter((c) => c.operation === "refresh_certificate").map((c) => c.json)).toEqual(['{"profileId":"A","resourceId":3}', '{"profileId":"A","resourceId":3}']);
  });

  it("a profile switch clears the error and drops a refresh started for the previous profile; the filter stays", async () => {
    shell.answers.refresh_certificate = [{ reject: "tls: handshake failed" }, { reject: "late failure of A", hold: "late" }];
    const on = handlers();
    const { rerender } = render(view(on));
    fireEvent.click(screen.getByRole("button", { name: /^Сертификат/ }));
    const button = () => within(screen.getByText("Касса / prod / api / api.kassa.test").closest("tr")!).getByTitle("Обновить") as HTMLButtonElement;
    fireEvent.click(button());
    await screen.findByRole("alert");
    fireEvent.click(button());
    rerender(view({ ...on, profileId: "B" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(button().disabled).toBe(false);
    shell.release("late");
    await new Promise((resume) => setTimeout(resume, 0));
    await Promise.resolve();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(rows().map((row) => row[0])).toEqual(["Сертификат"]);
  });

  it("a refresh started after a profile switch stays busy when the previous profile's refresh ends", async () => {
    shell.answers.refresh_certificate = [
      { value: { cache_synced: true }, hold: "A" },
      { value: { cache_synced: true }, hold: "B" },
    ];
    const on = handlers();
    const { rerender } = render(view(on));
    const button = () => within(screen.getByText("Касса / prod / api / api.kassa.test").closest("tr")!).getByTitle("Обновить") as HTMLButtonElement;
    fireEvent.click(button());
    rerender(view({ ...on, profileId: "B" }));
    expect(button().disabled).toBe(false);
    fireEvent.click(button());
    expect(button().disabled).toBe(true);
    await act(async () => {
      shell.release("A");
      await new Promise((resume) => setTimeout(resume, 0));
    });
    expect(button().disabled).toBe(true);
    expect(on.onChanged).not.toHaveBeenCalled();
    shell.release("B");
    await waitFor(() => expect(on.onChanged).toHaveBeenCalledTimes(1));
    expect(button().disabled).toBe(false);
  });
});
