import { useState } from "react";
import { useI18n } from "../../core/i18n";
import { TranslatedText } from "../../core/message_translation";
import { utf8_bytes } from "../base64";
import { AES_KEY_BITS, CIPHER_MODES, cipher_status, decrypt_text, encrypt_text, is_aes_mode, plaintext_limit, type AesKeyBits, type CipherMode } from "./cipher_suite";
import { latin_algorithm_label } from "./hash_suite";
import { ChoiceButton, CopyableTextField } from "./workbench_parts";

type Operation = "encrypt" | "decrypt";

export function EncryptionPanel() {
  const { t, lang } = useI18n();
  const [operation, setOperation] = useState<Operation>("encrypt");
  const [mode, setMode] = useState<CipherMode>("aes-gcm");
  const [aesKeyBits, setAesKeyBits] = useState<AesKeyBits>(256);
  const [plaintext, setPlaintext] = useState("");
  const [ciphertext, setCiphertext] = useState("");
  const [key, setKey] = useState("");
  const [decrypted, setDecrypted] = useState<string | null>(null);
  const [algorithm, setAlgorithm] = useState("");
  const [busy, setBusy] = useState<Operation | null>(null);
  const [error, setError] = useState<string | null>(null);

  const clear_output = () => {
    setCiphertext("");
    setKey("");
    setAlgorithm("");
    setDecrypted(null);
    setError(null);
  };
  const choose_operation = (next: Operation) => {
    setOperation(next);
    setDecrypted(null);
    setError(null);
  };
  const edit_package = (set: (value: string) => void) => (value: string) => {
    set(value);
    setAlgorithm("");
    setDecrypted(null);
    setError(null);
  };

  const encrypt = async () => {
    setBusy("encrypt");
    setError(null);
    setDecrypted(null);
    const result = await encrypt_text(mode, plaintext, aesKeyBits);
    if (result.ok) {
      setCiphertext(result.value.ciphertext);
      setKey(result.value.key);
      setAlgorithm(result.value.algorithm);
    } else {
      const limit = plaintext_limit(mode);
      setError(utf8_bytes(plaintext).length > limit ? t("encryption.tooLong", { limit }) : t("encryption.encryptFailed"));
    }
    setBusy(null);
  };
  const decrypt = async () => {
    if (key.trim() === "") return setError(t("encryption.keyRequired"));
    setBusy("decrypt");
    setError(null);
    setDecrypted(null);
    const result = await decrypt_text(ciphertext.trim(), key);
    if (result.ok) setDecrypted(result.value);
    else setError(t("encryption.decryptFailed"));
    setBusy(null);
  };

  const status = cipher_status(mode);
  return (
    <div className="crypto-panel">
      <div className="tool-presets" role="tablist" aria-label={t("encryption.operation")}>
        {(["encrypt", "decrypt"] as const).map((id) => (
          <button key={id} type="button" role="tab" aria-selected={operation === id} className={operation === id ? "ghost active" : "ghost"} onClick={() => choose_operation(id)}>
            {t(`encryption.${id}`)}
          </button>
        ))}
      </div>
      <p className="muted tool-hint">{t(operation === "encrypt" ? "encryption.hint" : "encryption.decryptHint")}</p>
      {operation === "encrypt" ? (
        <>
          <div className="tool-presets">
            {CIPHER_MODES.map((entry) => (
              <ChoiceButton
                key={entry.id}
                active={entry.id === mode}
                onClick={() => {
                  setMode(entry.id);
                  clear_output();
                }}
              >
                {latin_algorithm_label(entry.label, lang)}
              </ChoiceButton>
            ))}
          </div>
          {is_aes_mode(mode) && (
            <div className="tool-presets">
              <span className="field-label">{t("crypto.keySize")}</span>
              {AES_KEY_BITS.map((bits) => (
                <ChoiceButton
                  key={bits}
                  active={bits === aesKeyBits}
                  onClick={() => {
                    setAesKeyBits(bits);
                    clear_output();
                  }}
                >
                  {t("ui.bits", { count: bits })}
                </ChoiceButton>
              ))}
            </div>
          )}
          <p className={`crypto-notice ${status}`}>{t(`crypto.status.${status}`)}</p>
          <CopyableTextField
            label={t("encryption.plaintext")}
            value={plaintext}
            rows={5}
            onChange={(value) => {
              setPlaintext(value);
              clear_output();
            }}
          />
          {algorithm !== "" && (
            <>
              <CopyableTextField label={t("encryption.ciphertext")} value={ciphertext} rows={5} readOnly />
              <CopyableTextField label={t("encryption.key")} value={key} rows={3} readOnly />
              <p>
                <strong>{t("encryption.algorithm")}</strong>: {latin_algorithm_label(algorithm, lang)}
              </p>
            </>
          )}
          <div className="row end tool-actions">
            {algorithm !== "" && ciphertext !== "" && key !== "" && (
              <button type="button" className="ghost" disabled={busy !== null} onClick={() => choose_operation("decrypt")}>
                {t("encryption.openDecrypt")}
              </button>
            )}
            <button type="button" disabled={busy !== null || plaintext === ""} onClick={() => void encrypt()}>
              {t("encryption.encrypt")}
            </button>
          </div>
        </>
      ) : (
        <>
          <CopyableTextField label={t("encryption.ciphertext")} value={ciphertext} rows={5} onChange={edit_package(setCiphertext)} />
          <CopyableTextField label={t("encryption.key")} value={key} rows={3} onChange={edit_package(setKey)} />
          {decrypted !== null && <CopyableTextField label={t("encryption.decrypted")} value={decrypted} rows={4} readOnly />}
          <div className="row end tool-actions">
            <button type="button" disabled={busy !== null || ciphertext.trim() === ""} onClick={() => void decrypt()}>
              {t("encryption.decrypt")}
            </button>
          </div>
        </>
      )}
      {error && (
        <p className="error" role="alert">
          <TranslatedText value={error} />
        </p>
      )}
    </div>
  );
}
