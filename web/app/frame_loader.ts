// The frame and every view behind the unlock screen load in a chunk of their own: the page's first view
// is drawn without them, and unlocking starts their load beside the passphrase's check. No Suspense
// boundary waits for it: React holds content back for a moment after a fallback, and the frame should
// show as soon as its module is there.

import { useEffect, useSyncExternalStore } from "react";

type FrameModule = typeof import("./frame");

let loading: Promise<FrameModule> | null = null;
let loaded: FrameModule | null = null;
const listeners = new Set<() => void>();

/** Starts loading the frame's module, once; a failed load is tried again at the next call. */
export function preload_frame(): Promise<FrameModule> {
  loading ??= import("./frame").then(
    (module) => {
      loaded = module;
      for (const listener of listeners) listener();
      return module;
    },
    (failure: unknown) => {
      loading = null;
      throw failure;
    },
  );
  return loading;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The frame's module once it has loaded, else null; while `wanted`, its load is under way. */
export function useFrameModule(wanted: boolean): FrameModule | null {
  const module = useSyncExternalStore(subscribe, () => loaded);
  useEffect(() => {
    if (wanted) preload_frame().catch(() => {});
  }, [wanted]);
  return module;
}
