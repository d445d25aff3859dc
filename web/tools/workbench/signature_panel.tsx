import { useState } from "react";
import { useI18n } from "../../core/i18n";
import { useSubmitState } from "../../core/submit_state";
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
  // A signing failure is told by one fixed text, so the kept error only marks that there was one.
  const { busy, error: failure, setError, run } = useSubmitState();
  const error = failure !== null;

  const sign = async () => {
    await run(async () => {
      setVerified(null);
      const made = await sign_message(mode, message);
      setSession(made);
      setSignature(made.signature);
    });
  };
  const verify = async () => {
    if (!session) return;
    await run(async () => {
      let valid: boolean;
      try {
        valid = await verify_signature(session, message, signature);
      } catch {
        valid = false; // a malformed signature is an invalid one, never a signing failure
      }
      setVerified(valid);
    });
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
              setError(null);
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
