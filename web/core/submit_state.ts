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

/**
 * The busy flag and the kept error of a form's save: `run` clears the error, marks busy, and on a
 * failure keeps its text (the form keeps its input); it yields whether the save succeeded. The
 * text of a failure is the failure's own by default; a view that tells its failures in words of its
 * own passes `failureText` (a lead sentence, or one fixed text for a refused read).
 */
export function useSubmitState({ alive, shared }: SubmitOptions = {}) {
  const [ownBusy, setOwnBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busy = shared ? shared.busy : ownBusy;
  const setBusy = shared ? shared.setBusy : setOwnBusy;
  const run = useCallback(
    async (save: () => Promise<void>, failureText: (failure: unknown) => string = failure_text): Promise<boolean> => {
      setBusy(true);
      setError(null);
      try {
        await save();
        return true;
      } catch (failure) {
        if (!alive || alive.current) setError(failureText(failure));
        return false;
      } finally {
        if (!alive || alive.current) setBusy(false);
      }
    },
    [alive, setBusy],
  );
  return { busy, error, setError, run };
}
