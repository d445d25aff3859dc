// Parts the entry, account and expiration views share: the expiry badge, the live one-time code
// and the one-time secret input.

import { useEffect, useId, useRef, useState } from "react";
import { useI18n } from "../core/i18n";
import { CopyGlyph } from "../core/glyphs";
import { days_until_date, DEFAULT_WARNING_DAYS, expiry_status } from "./expiry_items";
import { watch_otp } from "./otp_clock";

export function ExpiryBadge({ date, warn = DEFAULT_WARNING_DAYS }: { date: string | null | undefined; warn?: number }) {
  const { t } = useI18n();
  const days = days_until_date(date);
  if (days === null) return null;
  const status = expiry_status(date, warn) ?? "ok";
  const text = days < 0 ? t("expirations.overdue", { days: Math.abs(days) }) : days === 0 ? t("expirations.today") : t("expirations.in", { days });
  return <span className={`expiry-badge ${status}`}>{text}</span>;
}

const NO_CODE = "······";

/** The current code of a secret, following the page's one shared clock. */
export function OtpCodeChip({ secret }: { secret: string }) {
  const { t } = useI18n();
  const bar = useRef<HTMLSpanElement>(null);
  const [code, setCode] = useState<string | null>(null);
  const [revealed, setRevealed] = useState(false);
  useEffect(() => {
    setCode(null);
    return watch_otp({ secret, bar: bar.current, onCode: setCode });
  }, [secret]);
  const copy = () => {
    if (code) navigator.clipboard?.writeText(code).catch(() => {});
  };
  return (
    <span className="otp-chip">
      <code className="otp-code">{code ?? NO_CODE}</code>
      <span className="otp-progress">
        <span ref={bar} />
      </span>
      <button type="button" className="icon-button" title={t("common.copy")} aria-label={t("common.copy")} onClick={(event) => (event.stopPropagation(), copy())}>
        <CopyGlyph width={14} height={14} />
      </button>
      <button type="button" className="ghost small" onClick={(event) => (event.stopPropagation(), setRevealed((value) => !value))}>
        {t(revealed ? "common.hide" : "common.show")}
      </button>
      {revealed && <code className="otp-secret">{secret}</code>}
    </span>
  );
}

export function OtpSecretField({ value, onChange, disabled }: { value: string; onChange: (value: string) => void; disabled?: boolean }) {
  const { t } = useI18n();
  const [shown, setShown] = useState(false);
  const hint = useId();
  const input = useId();
  return (
    <div className="field">
      <label htmlFor={input}>{t("auth.profileKey")}</label>
      <span className="row">
        <input
          id={input}
          type={shown ? "text" : "password"}
          autoComplete="off"
          spellCheck={false}
          maxLength={4096}
          placeholder={t("auth.profilePlaceholder")}
          aria-describedby={hint}
          value={value}
          disabled={disabled}
          onChange={(event) => onChange(event.target.value)}
        />
        <button type="button" className="ghost small" aria-pressed={shown} disabled={disabled} onClick={() => setShown((v) => !v)}>
          {t(shown ? "auth.hideKey" : "auth.showKey")}
        </button>
      </span>
      <span id={hint} className="muted small">
        {t("auth.profileHint")}
      </span>
    </div>
  );
}
