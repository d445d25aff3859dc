// The one update state of the page: checks of the shell's self-updater, the two-click install that
// checks the offer again first, and the schedule (at start, hourly, on focus or when the network
// returns, at most once an hour). Every place that shows updates subscribes to the same state.

import { shell_invoke, ShellChannel, ShellResource } from "../../core/shell";

export type UpdateStatus = "idle" | "checking" | "current" | "available" | "downloading" | "installing" | "error";

export interface UpdateState {
  status: UpdateStatus;
  currentVersion: string;
  version: string | null;
  notes: string | null;
  newerAvailable: boolean;
  error: string | null;
  downloaded: number;
  total: number | null;
}

export const INITIAL_UPDATE_STATE: UpdateState = {
  status: "idle",
  currentVersion: "",
  version: null,
  notes: null,
  newerAvailable: false,
  error: null,
  downloaded: 0,
  total: null,
};

export const HOUR_MS = 3_600_000;
export const CHECK_TIMEOUT_MS = 30_000;
export const INSTALL_TIMEOUT_MS = 120_000;

/** The shell's offer as "plugin:updater|check" answers it. */
export interface UpdateOffer {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

export type DownloadEvent = { event: "Started"; data: { contentLength?: number } } | { event: "Progress"; data: { chunkLength: number } } | { event: "Finished" };

/** The page-side handle of an offer: install it, or release its resource. */
export class UpdateHandle extends ShellResource {
  readonly offer: UpdateOffer;

  constructor(offer: UpdateOffer) {
    super(offer.rid);
    this.offer = offer;
  }

  async downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
    const channel = new ShellChannel<DownloadEvent>(onEvent);
    await shell_invoke("plugin:updater|download_and_install", { onEvent: channel, rid: this.rid, timeout: INSTALL_TIMEOUT_MS });
  }
}

const STRICT_VERSION = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$/;
const HEADING = /^# Quorvane Desktop (\d+\.\d+\.\d+)\r?$/;

/** The difference of the first pair of numbers that differ (a's minus b's); its sign orders versions. */
export function compare_versions(a: string, b: string): number {
  const left = a.split(".").map(Number);
  const right = b.split(".").map(Number);
  for (let at = 0; at < 3; at++) {
    const difference = (left[at] ?? 0) - (right[at] ?? 0);
    if (difference !== 0) return difference;
  }
  return 0;
}

/** The sections newer than the running version and not newer than the offered one, newest first. */
export function release_notes_between(body: string, current: string, offered: string): string {
  if (body === "" || !STRICT_VERSION.test(current) || !STRICT_VERSION.test(offered)) return body;
  const lines = body.split("\n");
  const starts: { line: number; version: string }[] = [];
  lines.forEach((line, at) => {
    const match = HEADING.exec(line);
    if (match) starts.push({ line: at, version: match[1] });
  });
  if (starts.length === 0) return body;
  const chosen = starts
    .map((start, at) => ({
      version: start.version,
      text: lines
        .slice(start.line, starts[at + 1]?.line ?? lines.length)
        .join("\n")
        .trim(),
    }))
    .filter((section) => STRICT_VERSION.test(section.version) && compare_versions(section.version, current) > 0 && compare_versions(section.version, offered) <= 0);
  chosen.sort((a, b) => compare_versions(b.version, a.version));
  return chosen.map((section) => section.text).join("\n\n");
}

/** The shell operations the updater uses; tests give their own. */
export interface UpdaterShell {
  version: () => Promise<string>;
  check: () => Promise<UpdateHandle | null>;
}

export const SHELL_UPDATER: UpdaterShell = {
  version: () => shell_invoke<string>("plugin:app|version"),
  check: async () => {
    const offer = await shell_invoke<UpdateOffer | null>("plugin:updater|check", { timeout: CHECK_TIMEOUT_MS });
    return offer ? new UpdateHandle(offer) : null;
  },
};

const message_of = (failure: unknown) => (typeof failure === "string" ? failure : failure instanceof Error ? failure.message : String(failure));

export class UpdateController {
  private state: UpdateState = INITIAL_UPDATE_STATE;
  private handle: UpdateHandle | null = null;
  private lastCheck: number | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly shell: UpdaterShell = SHELL_UPDATER,
    private readonly now: () => number = Date.now,
  ) {}

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  readonly getState = () => this.state;

  private set(changes: Partial<UpdateState>): void {
    this.state = { ...this.state, ...changes };
    for (const listener of this.listeners) listener();
  }

  private fail(failure: unknown): void {
    this.set({ status: "error", error: message_of(failure) });
  }

  private busy(): boolean {
    return this.state.status === "checking" || this.state.status === "downloading" || this.state.status === "installing";
  }

  /** Whether a check started less than an hour ago. */
  checkedWithinHour(): boolean {
    return this.lastCheck !== null && this.now() - this.lastCheck < HOUR_MS;
  }

  readonly ensure_current_version = async (): Promise<void> => {
    if (this.state.currentVersion !== "") return;
    try {
      this.set({ currentVersion: await this.shell.version() });
    } catch (failure) {
      this.fail(failure);
    }
  };

  private async fetch_offer(): Promise<void> {
    const previous = this.handle;
    this.handle = null;
    if (previous) await previous.close();
    const currentVersion = await this.shell.version();
    this.set({ currentVersion });
    this.handle = await this.shell.check();
  }

  private publish_offer(newerAvailable: boolean): void {
    const offer = this.handle?.offer;
    this.set({
      status: offer ? "available" : "current",
      version: offer ? offer.version : null,
      notes: offer ? release_notes_between(offer.body ?? "", this.state.currentVersion, offer.version) : null,
      newerAvailable: offer ? newerAvailable : false,
    });
  }

  readonly check_for_update = async (): Promise<void> => {
    if (this.busy()) return;
    this.lastCheck = this.now();
    this.set({ status: "checking", error: null, version: null, notes: null, newerAvailable: false });
    try {
      await this.fetch_offer();
      this.publish_offer(false);
    } catch (failure) {
      this.fail(failure);
    }
  };

  readonly install_update = async (): Promise<void> => {
    if (this.state.status !== "available" || !this.handle) return;
    const chosen = this.handle.offer.version;
    this.lastCheck = this.now();
    this.set({ status: "checking", error: null, newerAvailable: false });
    try {
      await this.fetch_offer();
      if (!this.handle || this.handle.offer.version !== chosen) {
        this.publish_offer(true);
        return;
      }
      this.set({ status: "downloading", downloaded: 0, total: null });
      await this.handle.downloadAndInstall((event) => {
        if (event.event === "Started") {
          const length = event.data?.contentLength ?? 0;
          this.set({ downloaded: 0, total: length > 0 ? length : null });
        } else if (event.event === "Progress") {
          this.set({ downloaded: this.state.downloaded + (event.data?.chunkLength ?? 0) });
        } else {
          this.set({ status: "installing" });
        }
      });
    } catch (failure) {
      this.fail(failure);
    }
  };

  /** One tick of the schedule: a failed install stays shown; otherwise a check unless one ran within the hour. */
  readonly tick = (): void => {
    const { status, version } = this.state;
    if (status === "error" && version !== null) return;
    if (status !== "idle" && status !== "current" && status !== "available" && status !== "error") return;
    if (this.checkedWithinHour()) return;
    void this.check_for_update();
  };
}

export interface ScheduleTimers {
  setInterval: (run: () => void, ms: number) => unknown;
  addEventListener: (type: "focus" | "online", run: () => void) => void;
}

const WINDOW_TIMERS: ScheduleTimers = {
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  addEventListener: (type, run) => window.addEventListener(type, run),
};

/** The page's one update state. */
export const update_controller = new UpdateController();

let scheduled = false;

/** Runs for the page's whole life: a tick at once, every hour, and on every focus and online event. */
export function start_update_schedule(controller: UpdateController = update_controller, timers: ScheduleTimers = WINDOW_TIMERS): void {
  if (controller === update_controller) {
    if (scheduled) return;
    scheduled = true;
  }
  controller.tick();
  timers.setInterval(controller.tick, HOUR_MS);
  timers.addEventListener("focus", controller.tick);
  timers.addEventListener("online", controller.tick);
}
