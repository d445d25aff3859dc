import { useState } from "react";
import { useI18n } from "../../core/i18n";
import { latin_algorithm_label } from "./hash_suite";
import { sign_message, SIGNATURE_MODES, verify_signature, type SignatureMode, type SignatureSession } from "./public_key_suite";
import { ChoiceButton, CopyableTextField } from "./workbench_parts";

export function SignaturePanel() {
  const { t, lang } = useI18n();
  const [mode, setMode] = useState<SignatureMode>("ecdsa-p256");
  const [message, setMessage] = useState("");
  const [signature, setSignature] = useState("");
  const [session, setSession] = useState<SignatureSession | null>(null);
  const [verified, setVerified] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(false);

  const sign = async () => {
    setBusy(true);
    setError(false);
    setVerified(null);
    try {
      const made = await sign_message(mode, message);
      setSession(made);
      setSignature(made.signature);
    } catch {
      setError(true);
    }
    setBusy(false);
  };
  const verify = async () => {
    if (!session) return;
    setBusy(true);
    setError(false);
    let valid: boolean;
    try {
      valid = await verify_signature(session, message, signature);
    } catch {
      valid = false; // a malformed signature is an invalid one, never a signing failure
    }
    setVerified(valid);
    setBusy(false);
  };

  return (
    <div className="crypto-panel">
      <p className="muted tool-hint">{t("signature.hint")}</p>
      <div className="tool-presets">
        {SIGNATURE_MODES.map((entry) => (
          <ChoiceButton
            key={entry.id}
            active={entry.id === mode}
            onClick={() => {
              setMode(entry.id);
              setSession(null);
              setSignature("");
              setVerified(null);
              setError(false);
            }}
          >
            {latin_algorithm_label(entry.label, lang)}
          </ChoiceButton>
        ))}
      </div>
      <CopyableTextField
        label={t("signature.message")}
        value={message}
        rows={4}
        copy={false}
        onChange={(value) => {
          setMessage(value);
          setVerified(null);
        }}
      />
      <CopyableTextField
        label={t("signature.value")}
        value={signature}
        rows={4}
        onChange={(value) => {
          setSignature(value);
          setVerified(null);
        }}
      />
      {session && <CopyableTextField label={t("signature.publicKey")} value={session.publicKey} rows={3} readOnly copy={false} />}
      <div className="row end tool-actions">
        <button type="button" disabled={busy} onClick={() => void sign()}>
          {t("signature.sign")}
        </button>
        <button type="button" disabled={busy || !session || signature === ""} onClick={() => void verify()}>
          {t("signature.verify")}
        </button>
      </div>
      {verified !== null && <p className={verified ? "success" : "error"}>{t(verified ? "signature.valid" : "signature.invalid")}</p>}
      {error && <p className="error">{t("signature.failed")}</p>}
    </div>
  );
}
