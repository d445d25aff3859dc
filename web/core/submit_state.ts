import { useCallback, useState, type RefObject } from "react";
import { failure_text } from "./message_translation";

export interface SubmitOptions {
  /**
   * Whether the view still listens, for a view that stops listening before it unmounts (a reload
   * for another profile): once false, a late end changes nothing. Without it the end is always
   * applied (React drops the state of an unmounted view, and a shared busy flag must be cleared).
   */
  alive?: RefObject<boolean>;
  /** The busy flag of an enclosing view, for a form whose save locks that view too. */
  shared?: { busy: boolean; setBusy: (busy: boolean) => void };
}

export interface RunOptions<Key> {
  /** The item the run acts on, kept as `busyKey` until it ends: a list whose rows each have an action. */
  key?: Key;
  /**
   * Whether this run's end still counts, for a view that starts over (another profile) while the
   * run is under way: once false, its end changes nothing, whatever a later run has marked.
   */
  current?: () => boolean;
}

/**
 * The busy flag and the kept error of a form's save: `run` clears the error, marks busy, and on a
 * failure keeps its text (the form keeps its input); it yields whether the save succeeded. The
 * text of a failure is the failure's own by default; a view that tells its failures in words of its
 * own passes `failureText` (a lead sentence, or one fixed text for a refused read). A run given a
 * key also marks which item is busy (`busyKey`); `reset` forgets the error and what is busy, for a
 * view that starts over (its runs under way pass `current`).
 */
export function useSubmitState<Key = never>({ alive, shared }: SubmitOptions = {}) {
  const [ownBusy, setOwnBusy] = useState(false);
  const [busyKey, setBusyKey] = useState<Key | null>(null);
  const [error, setError] = useState<string | null>(null);
  const busy = shared ? shared.busy : ownBusy;
  const setBusy = shared ? shared.setBusy : setOwnBusy;
  const run = useCallback(
    async (save: () => Promise<void>, failureText: (failure: unknown) => string = failure_text, { key, current }: RunOptions<Key> = {}): Promise<boolean> => {
      const listens = () => (!alive || alive.current) && (!current || current());
      setBusy(true);
      if (key !== undefined) setBusyKey(key);
      setError(null);
      try {
        await save();
        return true;
      } catch (failure) {
        if (listens()) setError(failureText(failure));
        return false;
      } finally {
        if (listens()) {
          setBusy(false);
          if (key !== undefined) setBusyKey(null);
        }
      }
    },
    [alive, setBusy],
  );
  const reset = useCallback(() => {
    setError(null);
    setOwnBusy(false);
    setBusyKey(null);
  }, []);
  return { busy, busyKey, error, setError, run, reset };
}
