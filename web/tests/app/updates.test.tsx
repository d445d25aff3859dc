import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { I18nProvider } from "../../core/i18n";
import { ReleaseNotes, render_release_notes } from "../../app/release_notes";
import { UpdatesSection, UpdateButton } from "../../app/updates";
import {
  compare_versions,
  HOUR_MS,
  release_notes_between,
  start_update_schedule,
  UpdateController,
  UpdateHandle,
  type DownloadEvent,
  type UpdateOffer,
  type UpdaterShell,
} from "../../app/state/update_state";
import { install_scripted_shell, type ScriptedShell } from "../support/scripted_shell";

const section = (version: string, text = `notes of ${version}`) => `# Quorvane Desktop ${version}\n${text}\n`;

describe("release_notes_between", () => {
  const all = [section("1.3.1"), section("1.1.0"), section("1.4.0"), section("1.2.0")].join("\n");
  it.each([
    ["running 1.2.0, offered 1.4.0, sections in any order", all, "1.2.0", "1.4.0", "# Quorvane Desktop 1.4.0\nnotes of 1.4.0\n\n# Quorvane Desktop 1.3.1\nnotes of 1.3.1"],
    ["offered version not strict", all, "1.2.0", "1.04.0", all],
    ["running version not strict", all, "v1.2.0", "1.4.0", all],
    ["no heading", "just text\n# Quorvane Desktop 1.2\n# v1.4.0", "1.2.0", "1.4.0", "just text\n# Quorvane Desktop 1.2\n# v1.4.0"],
    ["all outside the range", [section("1.0.0"), section("2.0.0")].join(""), "1.2.0", "1.4.0", ""],
    ["a 1.03.0 heading ends the section before it and is not chosen", section("1.3.0") + section("1.03.0", "odd"), "1.2.0", "1.4.0", "# Quorvane Desktop 1.3.0\nnotes of 1.3.0"],
    ["CR LF line ends", "# Quorvane Desktop 1.3.0\r\nfixed\r\n# Quorvane Desktop 1.2.0\r\nold\r\n", "1.2.0", "1.4.0", "# Quorvane Desktop 1.3.0\r\nfixed"],
    ["an empty body", "", "1.2.0", "1.4.0", ""],
    ["1.10.0 is strict and newer than 1.9.0", section("1.10.0") + section("1.9.0"), "1.8.0", "1.10.0", "# Quorvane Desktop 1.10.0\nnotes of 1.10.0\n\n# Quorvane Desktop 1.9.0\nnotes of 1.9.0"],
  ])("%s", (_case, body, current, offered, expected) => {
    expect(release_notes_between(body, current, offered)).toBe(expected);
  });

  it("10,000 headings are cut without trouble", () => {
    const body = Array.from({ length: 10_000 }, (_, i) => section(`1.0.${i}`)).join("");
    expect(release_notes_between(body, "1.0.9997", "2.0.0")).toBe("# Quorvane Desktop 1.0.9999\nnotes of 1.0.9999\n\n# Quorvane Desktop 1.0.9998\nnotes of 1.0.9998");
  });
});

describe("compare_versions", () => {
  it.each([
    ["1.2.0", "1.2.0", 0],
    ["1.10.0", "1.9.0", 1],
    ["1.2.3", "1.2.5", -2],
    ["2.0.0", "1.99.99", 1],
  ])("%s against %s", (a, b, difference) => {
    expect(compare_versions(a, b)).toBe(difference);
  });
});

/** A scripted updater: offers in turn; the install runs the events it is given, then fails or not. */
function updater(offers: (UpdateOffer | null | string)[], events: DownloadEvent[] = [], install_failure?: string, install?: (onEvent: (event: DownloadEvent) => void) => Promise<void>) {
  const log: string[] = [];
  class Handle extends UpdateHandle {
    override async downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
      log.push(`install ${this.offer.version}`);
      if (install) return install(onEvent);
      for (const event of events) onEvent(event);
      if (install_failure) throw install_failure;
    }
  }
  const shell: UpdaterShell = {
    version: async () => "1.2.0",
    check: async () => {
      const next = offers.length > 1 ? offers.shift()! : offers[0];
      log.push("check");
      if (typeof next === "string") throw next;
      return next ? new Handle(next) : null;
    },
  };
  return { shell, log };
}

const offer = (version: string, rid = 1): UpdateOffer => ({ rid, currentVersion: "1.2.0", version, body: section(version) });

let shell: ScriptedShell;
beforeEach(() => {
  shell = install_scripted_shell({ answers: { "plugin:resources|close": { value: null } } });
});

describe("the update schedule", () => {
  function scheduled(scripted: ReturnType<typeof updater>) {
    let now = 1_000_000;
    const controller = new UpdateController(scripted.shell, () => now);
    const listeners: Record<string, (() => void)[]> = {};
    let hourly: () => void = () => {};
    start_update_schedule(controller, {
      setInterval: (run) => (hourly = run),
      addEventListener: (type, run) => (listeners[type] = [...(listeners[type] ?? []), run]),
    });
    return {
      controller,
      advance: (ms: number) => (now += ms),
      focus: () => listeners.focus.forEach((run) => run()),
      online: () => listeners.online.forEach((run) => run()),
      hourly: () => hourly(),
    };
  }
  const settle = () => act(async () => {});

  it("checks at start; focus every minute within the hour checks nothing; after the hour it checks again", async () => {
    const scripted = updater([null]);
    const clock = scheduled(scripted);
    await settle();
    expect(scripted.log).toEqual(["check"]);
    for (let minute = 1; minute < 60; minute++) {
      clock.advance(60_000);
      clock.focus();
      clock.online();
    }
    await settle();
    expect(scripted.log).toEqual(["check"]);
    clock.advance(60_000);
    clock.focus();
    clock.hourly();
    await settle();
    expect(scripted.log).toEqual(["check", "check"]);
    expect(clock.controller.getState().status).toBe("current");
  });

  it("confirming after the feed moved on shows the new version and installs nothing", async () => {
    const scripted = updater([offer("1.4.0", 1), offer("1.5.0", 2)]);
    const clock = scheduled(scripted);
    await settle();
    await act(() => clock.controller.install_update());
    expect(scripted.log).toEqual(["check", "check"]);
    expect(clock.controller.getState()).toMatchObject({ status: "available", version: "1.5.0", newerAvailable: true, notes: "# Quorvane Desktop 1.5.0\nnotes of 1.5.0" });
    expect(shell.calls.map((c) => [c.operation, c.json])).toEqual([["plugin:resources|close", '{"rid":1}']]);
  });

  it("after a failed install keeps the version and no tick checks until the user does", async () => {
    const scripted = updater([offer("1.4.0")], [{ event: "Started", data: { contentLength: 0 } }], "signature verification failed");
    const clock = scheduled(scripted);
    await settle();
    await act(() => clock.controller.install_update());
    expect(clock.controller.getState()).toMatchObject({ status: "error", version: "1.4.0", error: "signature verification failed" });
    clock.advance(2 * HOUR_MS);
    clock.hourly();
    clock.focus();
    await settle();
    expect(scripted.log).toEqual(["check", "check", "install 1.4.0"]);
    await act(() => clock.controller.check_for_update());
    expect(clock.controller.getState()).toMatchObject({ status: "available", version: "1.4.0", error: null });
  });

  it("a failed check shows the error without a version; the schedule then checks again after the hour", async () => {
    const scripted = updater(["network unreachable", null]);
    const clock = scheduled(scripted);
    await settle();
    expect(clock.controller.getState()).toMatchObject({ status: "error", version: null, error: "network unreachable" });
    clock.advance(HOUR_MS);
    clock.focus();
    await settle();
    expect(clock.controller.getState().status).toBe("current");
  });
});

describe("UpdatesSection and UpdateButton", () => {
  const ru = (node: React.ReactNode) => render(<I18nProvider initialLanguage="ru">{node}</I18nProvider>);

  it("shows the offer, asks to confirm, and shows the download progress", async () => {
    let resume: () => void = () => {};
    const progress: ((event: DownloadEvent) => void)[] = [];
    const scripted = updater([offer("1.4.0")], [], undefined, async (onEvent) => {
      progress.push(onEvent);
      await new Promise<void>((done) => (resume = done));
    });
    const controller = new UpdateController(scripted.shell);
    ru(
      <>
        <UpdateButton onOpen={() => {}} controller={controller} />
        <UpdatesSection controller={controller} />
      </>,
    );
    await act(() => controller.check_for_update());
    expect(screen.getByRole("button", { name: "Обновить: Доступна версия 1.4.0" }).textContent).toBe("Обновить 1.4.0");
    expect(screen.getByText("Изменения после 1.2.0 по 1.4.0 включительно:")).toBeTruthy();
    fireEvent.click(screen.getAllByText("Обновить").at(-1)!);
    expect(screen.getByRole("alert").textContent).toMatch(/^Приложение закроется для установки/);
    fireEvent.click(screen.getByText("Установить и перезапустить"));
    await waitFor(() => expect(progress).toHaveLength(1));
    act(() => progress[0]({ event: "Started", data: { contentLength: 0 } }));
    const bar = () => screen.getByRole("progressbar") as HTMLProgressElement;
    expect(bar().hasAttribute("value")).toBe(false);
    act(() => progress[0]({ event: "Progress", data: { chunkLength: 1024 * 1024 } }));
    act(() => progress[0]({ event: "Progress", data: { chunkLength: 512 * 1024 } }));
    expect(screen.getByRole("status").textContent).toBe("Загружаем: 1.5 МБ");
    act(() => progress[0]({ event: "Finished" }));
    expect(screen.getByText("Проверяем пакет и запускаем установщик…")).toBeTruthy();
    expect((screen.getByText("Проверить обновления") as HTMLButtonElement).disabled).toBe(true);
    resume();
  });

  it("after a failed install the button reads Обновления and the details hold the text", async () => {
    const controller = new UpdateController(updater([offer("1.4.0")], [], "download failed: timeout").shell);
    ru(
      <>
        <UpdateButton onOpen={() => {}} controller={controller} />
        <UpdatesSection controller={controller} />
      </>,
    );
    await act(() => controller.check_for_update());
    await act(() => controller.install_update());
    expect(screen.getByRole("button", { name: "Обновления: Обновления" }).textContent).toBe("Обновления 1.4.0");
    expect(screen.getByRole("alert").textContent).toBe("Обновление не выполнено. Проверьте соединение и повторите проверку.Подробности ошибкиdownload failed: timeout");
  });
});

describe("the updater's failures in the section", () => {
  it.each([
    ["ru", "Could not fetch a valid release JSON from the remote", "Не удалось получить корректный JSON выпуска с сервера"],
    ["ru", "the update package could not be downloaded: HTTP 503", "Не удалось загрузить пакет обновления: HTTP 503"],
    ["en", "the update was signed with another key", "the update was signed with another key"],
  ] as const)("in %s, %j shows as %j in the details", async (language, failure, shown) => {
    const controller = new UpdateController(updater([failure]).shell);
    render(
      <I18nProvider initialLanguage={language}>
        <UpdatesSection controller={controller} />
      </I18nProvider>,
    );
    await act(() => controller.check_for_update());
    expect(document.querySelector("details pre.update-notes")?.textContent).toBe(shown);
  });
});

describe("release notes rendering", () => {
  function shown(markdown: string) {
    const opened: string[] = [];
    const view = render(<div data-testid="notes">{render_release_notes(markdown, (url) => opened.push(url))}</div>);
    return { opened, root: view.getByTestId("notes") };
  }

  it("creates no element from markup, runs nothing and shows it as text", () => {
    const { root } = shown('# Fixes\n\n<img src=x onerror="window.__ran=1">\n\ninline <b onclick="x()">bold</b> and <script>window.__ran=2</script>\n\n![pic](https://x.test/a.png)');
    expect(root.querySelectorAll("img, b, script, iframe").length).toBe(0);
    expect(root.textContent).toContain('<img src=x onerror="window.__ran=1">');
    expect(root.textContent).toContain('<b onclick="x()">bold</b>');
    expect((window as { __ran?: number }).__ran).toBeUndefined();
    expect(root.querySelector("h5")?.textContent).toBe("Fixes");
  });

  it.each([
    ["a javascript: link", "[run](javascript:alert(1))"],
    ["a relative link", "[docs](docs/page.html)"],
    ["a data: link", "[d](data:text/html,<b>x</b>)"],
  ])("%s shows as plain text and opens nothing", (_case, markdown) => {
    const { root, opened } = shown(markdown);
    expect(root.querySelector("a")).toBeNull();
    fireEvent.click(root.querySelector("span")!);
    expect(opened).toEqual([]);
  });

  it.each([
    ["a tight list holds its items' text without paragraphs", "- first *fix*\n- second\n", ["first <em>fix</em>", "second"]],
    ["a loose list keeps a paragraph per item", "- first\n\n- second\n", ["<p>first</p>", "<p>second</p>"]],
    ["a tight list inside a loose one", "- outer\n\n  - a\n  - b\n- last\n", ["<p>outer</p><ul><li>a</li><li>b</li></ul>", "a", "b", "<p>last</p>"]],
  ])("%s", (_case, markdown, items) => {
    const { root } = shown(markdown);
    expect([...root.querySelectorAll("li")].map((item) => item.innerHTML)).toEqual(items);
  });

  it("long notes shown block by block keep the link definitions and inlines of the whole text", () => {
    const paragraphs = Array.from({ length: 100 }, (_, i) => `fix ${i} with **bold**`).join("\n\n");
    const markdown = `# Quorvane Desktop 1.4.0\n\nSee [the notes][full] and *this*.\n\n${paragraphs}\n\n[full]: https://quorvane.test/full`;
    const view = render(<ReleaseNotes notes={markdown} />);
    const first = view.container.querySelector("p")!;
    expect([first.querySelector("a")?.getAttribute("href"), first.querySelector("em")?.textContent]).toEqual(["https://quorvane.test/full", "this"]);
  });

  it("an http link calls open_url instead of navigating; deep nesting stays plain", () => {
    const { root, opened } = shown(`See [notes](HTTPS://quorvane.test/notes).\n\n${">".repeat(5000)} deep`);
    fireEvent.click(root.querySelector("a")!);
    expect(opened).toEqual(["HTTPS://quorvane.test/notes"]);
    expect(root.textContent).toContain("deep");
  });
});
