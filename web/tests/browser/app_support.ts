// The built page in Debian's chromium with the scripted shell: one build per test file.
import type { Browser, Page } from "playwright-core";
import type { ProfileSummary, Snapshot } from "../../core/records";
import { rmSync } from "node:fs";
import { afterAll, beforeAll } from "vitest";
import { install_scripted_shell, type ScriptedAnswer, type ScriptedCall } from "../support/scripted_shell";
import { build_page, launch_chromium, serve, temporary_dir } from "./browser_support";

export interface AppPage {
  page: Page;
  /** The calls so far, as [operation, arguments JSON], without the tray language and the updater. */
  calls: () => Promise<[string, string][]>;
  operations: () => Promise<string[]>;
  release: (tag: string) => Promise<void>;
  close: () => Promise<void>;
}

export interface OpenOptions {
  answers?: Record<string, ScriptedAnswer | ScriptedAnswer[]>;
  storage?: Record<string, string>;
  viewport?: { width: number; height: number };
  /** Confirmation boxes are accepted unless told otherwise. */
  confirm?: boolean;
  /** Installs the controllable clock before the page loads. */
  clock?: boolean;
  /** With the clock: it stands still from the start, so that no timer fires, however slow the machine, until
   * the test moves it (runFor); an installed clock otherwise runs with the real one. */
  paused?: boolean;
}

/** Builds the page once, serves it and starts chromium; `open` gives a fresh page each time. */
export function use_built_page() {
  let browser: Browser;
  let url = "";
  let close_server: () => Promise<void> = async () => {};
  let dir = "";
  beforeAll(async () => {
    dir = temporary_dir("quorvane-app-");
    await build_page(dir);
    const server = await serve(dir);
    url = server.url;
    close_server = server.close;
    browser = await launch_chromium();
  });
  afterAll(async () => {
    await browser?.close();
    await close_server();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  return async function open(options: OpenOptions = {}): Promise<AppPage> {
    const page = await browser.newPage({ viewport: options.viewport ?? { width: 1280, height: 800 } });
    page.on("dialog", (dialog) => void (options.confirm === false ? dialog.dismiss() : dialog.accept()));
    await page.addInitScript(install_scripted_shell, { answers: options.answers ?? {} });
    await page.addInitScript(
      (items: Record<string, string>) => {
        for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
      },
      { "quorvane.lang": "ru", ...(options.storage ?? {}) },
    );
    if (options.clock) {
      const start = new Date("2025-03-10T09:00:00Z");
      // A paused clock is installed a minute early and then moved forward to the start: installed at the
      // start itself, it runs on for the moment before the pause, and pausing at a time already passed fails.
      await page.clock.install({ time: options.paused ? new Date(start.getTime() - 60_000) : start });
      if (options.paused) await page.clock.pauseAt(start);
    }
    await page.goto(url);
    const calls = async () =>
      (await page.evaluate(() => window.__SCRIPTED_SHELL__!.calls.map((c: ScriptedCall) => [c.operation, c.json] as [string, string]))).filter(
        // The tray language and the updater's own operations run beside every flow.
        ([operation]) => operation !== "set_ui_language" && !operation.startsWith("plugin:"),
      );
    return {
      page,
      calls,
      operations: async () => (await calls()).map(([operation]) => operation),
      release: (tag) => page.evaluate((name) => window.__SCRIPTED_SHELL__!.release(name), tag),
      close: () => page.close(),
    };
  };
}

/** Waits until the page made a call of this operation (optionally with these exact arguments). */
export async function wait_for_call(app: AppPage, operation: string, json?: string): Promise<void> {
  await app.page.waitForFunction(([name, args]) => window.__SCRIPTED_SHELL__!.calls.some((c) => c.operation === name && (args === null || c.json === args)), [operation, json ?? null] as const);
}

/** The tree row whose name is exactly this text. */
export const tree_row = (app: AppPage, name: string) => app.page.locator(`.tree-row:has(> .tree-label > .tree-name:text-is("${name}"))`);

/** Lets pending answers and renders settle. */
export const settle = (app: AppPage) => app.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

/** An unlocked vault with these profiles, the first selected and synchronised, showing this tree. */
export async function open_synced(open: (options: OpenOptions) => Promise<AppPage>, profiles: ProfileSummary[], tree: Snapshot, options: OpenOptions = {}): Promise<AppPage> {
  const app = await open({
    ...options,
    answers: {
      vault_status: { value: { locked: false, first_run: false, profiles, contours: [] } },
      get_tree: { value: tree },
      list_personal_accounts: { value: [] },
      sync_profile: { value: { revision: 1, changed: false } },
      ...options.answers,
    },
  });
  await app.page.waitForSelector(".statusbar .badge.ok");
  return app;
}
