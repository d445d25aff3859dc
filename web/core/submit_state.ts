import { useCallback, useState } from "react";
import { failure_text } from "./message_translation";

/**
 * The busy flag and the kept error of a form's save: `run` clears the error, marks busy, and on a
 * failure keeps its text (the form keeps its input); it yields whether the save succeeded.
 */
export function useSubmitState() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(async (save: () => Promise<void>): Promise<boolean> => {
    setBusy(true);
    setError(null);
    try {
      await save();
      return true;
    } catch (failure) {
      setError(failure_text(failure));
      return false;
    } finally {
      setBusy(false);
    }
  }, []);
  return { busy, error, setError, run };
}
