import { useState } from "react";
import { useI18n } from "../../core/i18n";
import { latin_algorithm_label } from "./hash_suite";
import { EXCHANGE_MODES, run_key_exchange, type ExchangeMode, type ExchangeResult } from "./public_key_suite";
import { ChoiceButton, CopyableTextField } from "./workbench_parts";

export function KeyExchangePanel() {
  const { t, lang } = useI18n();
  const [mode, setMode] = useState<ExchangeMode>("ecdh-p256");
  const [result, setResult] = useState<ExchangeResult | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(false);
  const run = async () => {
    setBusy(true);
    setError(false);
    setResult(null);
    try {
      setResult(await run_key_exchange(mode));
    } catch {
      setError(true);
    }
    setBusy(false);
  };
  return (
    <div className="crypto-panel">
      <p className="muted tool-hint">{t("exchange.hint")}</p>
      <div className="tool-presets">
        {EXCHANGE_MODES.map((entry) => (
          <ChoiceButton
            key={entry.id}
            active={entry.id === mode}
            onClick={() => {
              setMode(entry.id);
              setResult(null);
              setError(false);
            }}
          >
            {latin_algorithm_label(entry.label, lang)}
          </ChoiceButton>
        ))}
      </div>
      {result && (
        <>
          <CopyableTextField label={t("exchange.alicePublic")} value={result.alicePublicKey} rows={3} readOnly />
          <CopyableTextField label={t("exchange.bobPublic")} value={result.bobPublicKey} rows={3} readOnly />
          <CopyableTextField label={t("exchange.secret")} value={result.sharedSecret} rows={3} readOnly />
          <p className={result.matches ? "success" : "error"}>{t(result.matches ? "exchange.matches" : "exchange.mismatch")}</p>
        </>
      )}
      <div className="row end tool-actions">
        <button type="button" disabled={busy} onClick={() => void run()}>
          {t("exchange.generate")}
        </button>
      </div>
      {error && <p className="error">{t("exchange.failed")}</p>}
    </div>
  );
}
