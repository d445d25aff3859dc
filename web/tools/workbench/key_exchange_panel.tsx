import { useState } from "react";
import { useI18n } from "../../core/i18n";
import { useSubmitState } from "../../core/submit_state";
import { latin_algorithm_label } from "./hash_suite";
import { EXCHANGE_MODES, run_key_exchange, type ExchangeMode, type ExchangeResult } from "./public_key_suite";
import { ChoiceButton, CopyableTextField } from "./workbench_parts";

export function KeyExchangePanel() {
  const { t, lang } = useI18n();
  const [mode, setMode] = useState<ExchangeMode>("ecdh-p256");
  const [result, setResult] = useState<ExchangeResult | null>(null);
  // An exchange failure is told by one fixed text, so the kept error only marks that there was one.
  const { busy, error: failure, setError, run: submit } = useSubmitState();
  const error = failure !== null;
  const run = async () => {
    await submit(async () => {
      setResult(null);
      setResult(await run_key_exchange(mode));
    });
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
              setError(null);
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
