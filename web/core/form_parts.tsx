// The foot of the page's edit forms: the kept error in the user's language, then cancel and save.

import { TranslatedText } from "./message_translation";

export function ErrorLine({ error, alert = false }: { error: string | null; alert?: boolean }) {
  if (!error) return null;
  return (
    <p className="error" role={alert ? "alert" : undefined}>
      <TranslatedText value={error} />
    </p>
  );
}

interface FormFooterProps {
  error: string | null;
  busy: boolean;
  canSave: boolean;
  cancelLabel: string;
  saveLabel: string;
  savingLabel: string;
  onCancel: () => void;
  /** Whether cancel waits while a save runs. */
  cancelWhileBusy?: boolean;
}

export function FormFooter({ error, busy, canSave, cancelLabel, saveLabel, savingLabel, onCancel, cancelWhileBusy = true }: FormFooterProps) {
  return (
    <>
      <ErrorLine error={error} />
      <div className="row end">
        <button type="button" className="ghost" disabled={busy && !cancelWhileBusy} onClick={onCancel}>
          {cancelLabel}
        </button>
        <button type="submit" disabled={busy || !canSave}>
          {busy ? savingLabel : saveLabel}
        </button>
      </div>
    </>
  );
}
