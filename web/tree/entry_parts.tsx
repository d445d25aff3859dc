// Parts the entry, account and expiration views share: the expiry badge, the live one-time code
// and the one-time secret input.

import { useEffect, useId, useState, type CSSProperties } from "react";
import { useI18n } from "../core/i18n";
import { page_totp_code, totp_seconds_left } from "../core/otp";
import { CopyGlyph } from "../core/glyphs";
import { days_until_date, DEFAULT_WARNING_DAYS, expiry_status } from "./expiry_items";
import { useOtpClock } from "./otp_clock";

export function ExpiryBadge({ date, warn = DEFAULT_WARNING_DAYS }: { date: string | null | undefined; warn?: number }) {
  const { t } = useI18n();
  const days = days_until_date(date);
  if (days === null) return null;
  const status = expiry_status(date, warn) ?? "ok";
  const text = days < 0 ? t("expirations.overdue", { days: Math.abs(days) }) : days === 0 ? t("expirations.today") : t("expirations.in", { days });
  return <span className={`expiry-badge ${status}`}>{text}</span>;
}

const STEP_MS = 30_000;
const NO_CODE = "······";

/** The current code of a secret; it is computed again only when the 30-second step or the secret changes. */
export function OtpCodeChip({ secret }: { secret: string }) {
  const { t } = useI18n();
  const now = useOtpClock();
  const step = Math.floor(now / STEP_MS);
  const [code, setCode] = useState<{ secret: string; step: number; code: string } | null>(null);
  const [revealed, setRevealed] = useState(false);
  useEffect(() => {
    let current = true;
    page_totp_code(secret, step * STEP_MS).then(
      (value) => current && setCode({ secret, step, code: value }),
      () => current && setCode(null),
    );
    return () => {
      current = false;
    };
  }, [secret, step]);
  const shown = code && code.secret === secret ? code.code : null;
  const left = totp_seconds_left(now);
  const copy = () => {
    if (shown) navigator.clipboard?.writeText(shown).catch(() => {});
  };
  return (
    <span className="otp-chip">
      <code className="otp-code">{shown ?? NO_CODE}</code>
      <span className="otp-progress">
        <span style={{ "--otp-progress": `${(left / 30) * 100}%` } as CSSProperties} />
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
  return (
    <label>
      {t("auth.profileKey")}
      <span className="row">
        <input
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
    </label>
  );
}
