import { useState, type FormEvent } from "react";
import { useI18n } from "../core/i18n";
import { ModalDialog } from "../core/modal_dialog";
import type { ProfileSummary } from "../core/records";

export interface ReauthDialogProps {
  profile: ProfileSummary;
  busy: boolean;
  onClose: () => void;
  onSubmit: (password: string) => void;
}

/** Asks for the password of a profile whose saved sign-in the node refused. */
export function ReauthDialog({ profile, busy, onClose, onSubmit }: ReauthDialogProps) {
  const { t } = useI18n();
  const [password, setPassword] = useState("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!busy && password !== "") onSubmit(password);
  };
  return (
    <ModalDialog title={t("reauth.title")} onClose={onClose}>
      <p className="muted">{t("reauth.text", { name: profile.name })}</p>
      <form className="form" onSubmit={submit}>
        <label>
          {t("reauth.password")}
          <input type="password" data-autofocus autoComplete="off" value={password} onChange={(event) => setPassword(event.target.value)} />
        </label>
        <div className="row end">
          <button type="button" className="ghost" onClick={onClose}>
            {t("reauth.cancel")}
          </button>
          <button type="submit" disabled={busy || password === ""}>
            {t(busy ? "reauth.busy" : "reauth.submit")}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
