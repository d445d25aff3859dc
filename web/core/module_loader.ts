// A module that loads in a chunk of its own, for views the page's first load does without. React's
// lazy components are not used for them: a Suspense boundary holds content back for a moment after it
// has shown its fallback, and these views should show as soon as their module is there.

import { useEffect, useSyncExternalStore } from "react";

export interface ModuleLoader<T> {
  /** Starts the load, once; a failed load is tried again at the next call. */
  preload(): Promise<T>;
  /** The module once it has loaded, else null; while `wanted`, its load is under way. */
  use(wanted: boolean): T | null;
}

export function module_loader<T>(load: () => Promise<T>): ModuleLoader<T> {
  let loading: Promise<T> | null = null;
  let loaded: T | null = null;
  const listeners = new Set<() => void>();
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  };
  const preload = () => {
    loading ??= load().then(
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
  };
  return {
    preload,
    use(wanted) {
      const module = useSyncExternalStore(subscribe, () => loaded);
      useEffect(() => {
        if (wanted) preload().catch(() => {});
      }, [wanted]);
      return module;
    },
  };
}
