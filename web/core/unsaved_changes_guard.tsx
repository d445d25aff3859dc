import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useI18n } from "./i18n";
import { ModalDialog } from "./modal_dialog";

export type Saver = () => Promise<boolean>;
export type GuardChoice = "save" | "discard" | "cancel";

interface GuardContext {
  confirm: () => Promise<boolean>;
  register: (token: symbol, saver: Saver | null) => void;
}

const OUTSIDE_PROVIDER: GuardContext = {
  confirm: async () => true,
  register: () => {},
};

const UnsavedChangesContext = createContext<GuardContext>(OUTSIDE_PROVIDER);

/** "save" runs the savers one after another and stops at the first that fails. */
export async function decide_unsaved_changes(choice: GuardChoice, savers: readonly Saver[]): Promise<boolean> {
  if (choice === "cancel") return false;
  if (choice === "discard") return true;
  for (const saver of savers) {
    if (!(await saver())) return false;
  }
  return true;
}

export function SaveBeforeCloseDialog({ busy, onSave, onDiscard, onCancel }: { busy: boolean; onSave: () => void; onDiscard: () => void; onCancel: () => void }) {
  const { t } = useI18n();
  return (
    <ModalDialog title={t("form.saveBeforeClose")} onClose={onCancel} canClose={!busy}>
      <div className="row end">
        <button type="button" className="ghost" data-autofocus disabled={busy} onClick={onCancel}>
          {t("common.cancel")}
        </button>
        <button type="button" className="danger-button" disabled={busy} onClick={onDiscard}>
          {t("form.discard")}
        </button>
        <button type="button" disabled={busy} onClick={onSave}>
          {t("common.save")}
        </button>
      </div>
    </ModalDialog>
  );
}

export function UnsavedChangesGuard({ children }: { children?: ReactNode }) {
  const savers = useRef(new Map<symbol, Saver>());
  const pending = useRef<((choice: GuardChoice) => void) | null>(null);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [saver_count, setSaverCount] = useState(0);

  const register = useCallback((token: symbol, saver: Saver | null) => {
    savers.current.delete(token); // a form that registers again moves to the end
    if (saver) savers.current.set(token, saver);
    setSaverCount(savers.current.size);
  }, []);

  const confirm = useCallback(async (): Promise<boolean> => {
    if (pending.current) return false;
    if (savers.current.size === 0) return true;
    setAsking(true);
    const choice = await new Promise<GuardChoice>((resolve) => {
      pending.current = resolve;
    });
    setBusy(true);
    try {
      return await decide_unsaved_changes(choice, [...savers.current.values()]);
    } finally {
      pending.current = null;
      setAsking(false);
      setBusy(false);
    }
  }, []);

  useEffect(() => {
    if (saver_count === 0) return;
    const ask_before_unload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", ask_before_unload);
    return () => window.removeEventListener("beforeunload", ask_before_unload);
  }, [saver_count]);

  const choose = (choice: GuardChoice) => pending.current?.(choice);
  const value = useMemo(() => ({ confirm, register }), [confirm, register]);
  return (
    <UnsavedChangesContext.Provider value={value}>
      {children}
      {asking && (
        <SaveBeforeCloseDialog
          busy={busy}
          onSave={() => choose("save")}
          onDiscard={() => choose("discard")}
          onCancel={() => {
            if (!busy) choose("cancel");
          }}
        />
      )}
    </UnsavedChangesContext.Provider>
  );
}

export function useNavigationGuard(): { confirm: () => Promise<boolean>; navigate: (action: () => void) => Promise<void> } {
  const { confirm } = useContext(UnsavedChangesContext);
  const navigate = useCallback(
    async (action: () => void) => {
      if (await confirm()) action();
    },
    [confirm],
  );
  return { confirm, navigate };
}

/** Registers a form's draft with the guard while it differs from its baseline; returns the guarded save. */
export function useDraftGuard<T>(value: T, save: () => Promise<boolean>, enabled = true): () => Promise<boolean> {
  const { register } = useContext(UnsavedChangesContext);
  const draft = JSON.stringify(value) ?? "";
  const token = useRef(Symbol("draft")).current;
  const baseline = useRef(draft);
  const was_enabled = useRef(enabled);
  const current_draft = useRef(draft);
  const running = useRef<Promise<boolean> | null>(null);
  const save_ref = useRef(save);
  save_ref.current = save;
  current_draft.current = draft;

  if (!enabled || !was_enabled.current) baseline.current = draft;
  was_enabled.current = enabled;

  const guarded_save = useCallback((): Promise<boolean> => {
    if (running.current) return running.current;
    const started_with = current_draft.current;
    const run = (async () => {
      try {
        const saved = await save_ref.current();
        if (!saved) return false;
        baseline.current = started_with;
        const unchanged = current_draft.current === started_with;
        if (unchanged) register(token, null);
        return unchanged;
      } finally {
        running.current = null;
      }
    })();
    running.current = run;
    return run;
  }, [register, token]);

  const dirty = enabled && draft !== baseline.current;
  useEffect(() => {
    register(token, null);
    if (dirty) register(token, guarded_save);
  }, [draft, enabled, dirty, register, token, guarded_save]);
  useEffect(() => () => register(token, null), [register, token]);

  return guarded_save;
}
