import { useState, type FormEvent } from "react";
import { unlock_vault } from "../core/commands";
import { useI18n } from "../core/i18n";
import { TranslatedText } from "../core/message_translation";
import type { VaultStatus } from "../core/records";
import { ModalDialog } from "../core/modal_dialog";
import { useSubmitState } from "../core/submit_state";
import logo from "./icon.png";
import { frame_loader } from "./frame_loader";
import { UpdateButton, UpdatesSection } from "./updates";

export interface UnlockScreenProps {
  onUnlocked: (status: VaultStatus) => void;
  startupError: string | null;
  firstRun: boolean;
}

/** Unlocks the vault, or on the first run creates it with a passphrase typed twice. */
export function UnlockScreen({ onUnlocked, startupError, firstRun }: UnlockScreenProps) {
  const { t } = useI18n();
  const [passphrase, setPassphrase] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [revealed, setRevealed] = useState(false);
  const { busy, error, setError, run } = useSubmitState();
  const [showUpdates, setShowUpdates] = useState(false);
  const mismatch = firstRun && passphrase !== confirmation;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || passphrase === "") return;
    if (mismatch) {
      setError(t("ux.passwordMismatch"));
      return;
    }
    frame_loader.preload().catch(() => {});
    // Sent exactly as typed: blanks are part of a passphrase.
    await run(async () => onUnlocked(await unlock_vault(passphrase)));
  };

  const shown_error = error ?? startupError;
  return (
    <div className="unlock-screen">
      <form className="unlock-card" onSubmit={submit}>
        <img className="unlock-logo" src={logo} alt="Quorvane" width={56} height={56} />
        <h2>Quorvane</h2>
        <p className="muted">{t(firstRun ? "unlock.firstRun" : "unlock.enter")}</p>
        <div className="unlock-row">
          <input
            type={revealed ? "text" : "password"}
            aria-label={t("unlock.placeholder")}
            placeholder={t(firstRun ? "unlock.placeholderCreate" : "unlock.placeholder")}
            value={passphrase}
            autoFocus
            autoComplete="off"
            onChange={(event) => setPassphrase(event.target.value)}
          />
          <button type="submit" disabled={busy || passphrase === "" || mismatch}>
            {busy ? "…" : t(firstRun ? "unlock.createAndEnter" : "unlock.unlock")}
          </button>
        </div>
        <button type="button" className="ghost" onClick={() => setRevealed((value) => !value)}>
          {t(revealed ? "common.hide" : "common.show")}
        </button>
        {firstRun && (
          <label>
            {t("ux.passwordConfirm")}
            <input type="password" autoComplete="off" value={confirmation} onChange={(event) => setConfirmation(event.target.value)} />
          </label>
        )}
        {firstRun && confirmation !== "" && mismatch && (
          <p role="alert" className="error">
            {t("ux.passwordMismatch")}
          </p>
        )}
        {shown_error && (
          <p className="error">
            <TranslatedText value={shown_error} />
          </p>
        )}
        <UpdateButton onOpen={() => setShowUpdates(true)} />
      </form>
      {showUpdates && (
        <ModalDialog title={t("updates.title")} onClose={() => setShowUpdates(false)}>
          <UpdatesSection />
        </ModalDialog>
      )}
    </div>
  );
}
