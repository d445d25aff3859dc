// One 1-second clock for every one-time code on the page: a thousand codes share one timer, and
// the timer runs only while some code is shown.

import { useEffect, useState } from "react";

const TICK_MS = 1000;
const listeners = new Set<(now: number) => void>();
let timer: ReturnType<typeof setInterval> | null = null;

function tick(): void {
  const now = Date.now();
  for (const listener of [...listeners]) listener(now);
}

export function subscribe_otp_clock(listener: (now: number) => void): () => void {
  listeners.add(listener);
  if (timer === null) timer = setInterval(tick, TICK_MS);
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  };
}

/** How many components follow the clock (for tests: a gone chip no longer listens). */
export const otp_clock_listeners = () => listeners.size;

/** The present time, renewed on every tick of the shared clock. */
export function useOtpClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    return subscribe_otp_clock(setNow);
  }, []);
  return now;
}
