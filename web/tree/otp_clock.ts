// One 1-second clock for every one-time code on the page. A tick moves every shown progress bar
// directly (no component renders), and the codes are computed together, once per 30-second step
// and secret, and handed out in one go, so that a thousand codes cost one render and one layout.

import { page_totp_code, totp_seconds_left } from "../core/otp";

const TICK_MS = 1000;
const STEP_MS = 30_000;

export interface OtpWatcher {
  secret: string;
  /** The bar whose style variable "--otp-progress" follows the clock. */
  bar: HTMLElement | null;
  onCode: (code: string | null) => void;
}

const watchers = new Set<OtpWatcher>();
const codes = new Map<string, { step: number; code: string | null }>();
let timer: ReturnType<typeof setInterval> | null = null;
let refresh_scheduled = false;

export const otp_progress = (now: number) => `${(totp_seconds_left(now) / 30) * 100}%`;

function paint_bars(now: number): void {
  const value = otp_progress(now);
  for (const watcher of watchers) watcher.bar?.style.setProperty("--otp-progress", value);
}

/** Computes the codes no watcher has for this step yet, then tells every watcher that is still there. */
async function refresh_codes(now: number): Promise<void> {
  const step = Math.floor(now / STEP_MS);
  const missing = [...new Set([...watchers].map((w) => w.secret))].filter((secret) => codes.get(secret)?.step !== step);
  if (missing.length === 0) return;
  const results = await Promise.all(missing.map((secret) => page_totp_code(secret, step * STEP_MS).catch(() => null)));
  missing.forEach((secret, i) => codes.set(secret, { step, code: results[i] }));
  const watched = new Set([...watchers].map((w) => w.secret));
  for (const secret of codes.keys()) if (!watched.has(secret)) codes.delete(secret);
  for (const watcher of watchers) {
    const known = codes.get(watcher.secret);
    if (known) watcher.onCode(known.code);
  }
}

function tick(): void {
  const now = Date.now();
  paint_bars(now);
  void refresh_codes(now);
}

/** Follows the clock until the returned function is called; a code computed after that is not handed out. */
export function watch_otp(watcher: OtpWatcher): () => void {
  watchers.add(watcher);
  watcher.bar?.style.setProperty("--otp-progress", otp_progress(Date.now()));
  const known = codes.get(watcher.secret);
  if (known && known.step === Math.floor(Date.now() / STEP_MS)) watcher.onCode(known.code);
  if (timer === null) timer = setInterval(tick, TICK_MS);
  // Chips shown in one render ask together: one computation for all of them.
  if (!refresh_scheduled) {
    refresh_scheduled = true;
    queueMicrotask(() => {
      refresh_scheduled = false;
      void refresh_codes(Date.now());
    });
  }
  return () => {
    watchers.delete(watcher);
    if (watchers.size === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  };
}

/** How many codes follow the clock (a chip that is gone no longer does). */
export const otp_watcher_count = () => watchers.size;
