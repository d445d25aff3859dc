import { useState, type MouseEvent } from "react";
import { copy_to_clipboard, entry_secret, open_url } from "../core/commands";
import { CopyGlyph, ExternalLinkGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { looks_like_otp_secret, page_totp_code } from "../core/otp";
import { useSubmitState } from "../core/submit_state";

const MASK = "••••••••";

/** Buttons inside a clickable row act for themselves only. */
export const own_click = (action: () => void) => (event: MouseEvent) => {
  event.stopPropagation();
  action();
};

export const is_web_address = (address: string) => /^https?:\/\//i.test(address);

/** A value as code with a copy button; secrets show masked until revealed. */
export function CopyCell({ value, secret = false, openable = false }: { value: string; secret?: boolean; openable?: boolean }) {
  const { t } = useI18n();
  const [shown, setShown] = useState(!secret);
  return (
    <span className="copy-cell">
      <code>{shown ? value : MASK}</code>
      {secret && (
        <button type="button" className="ghost small" onClick={own_click(() => setShown((value) => !value))}>
          {t(shown ? "common.hide" : "common.show")}
        </button>
      )}
      <button type="button" className="icon-button" title={t("common.copy")} aria-label={t("common.copy")} onClick={own_click(() => void copy_to_clipboard(value))}>
        <CopyGlyph />
      </button>
      {openable && (
        <button type="button" className="icon-button" title={t("common.openBrowser")} aria-label={t("common.openBrowser")} onClick={own_click(() => void open_url(value).catch(() => {}))}>
          <ExternalLinkGlyph />
        </button>
      )}
    </span>
  );
}

/** The address with one button: open an http(s) address in the browser, copy any other. */
export function AddressCell({ address }: { address: string }) {
  const { t } = useI18n();
  const web = is_web_address(address);
  return (
    <span className="resource-address copy-cell">
      <code>{address}</code>
      {web ? (
        <button type="button" className="icon-button" title={t("common.openBrowser")} aria-label={t("common.openBrowser")} onClick={own_click(() => void open_url(address).catch(() => {}))}>
          <ExternalLinkGlyph />
        </button>
      ) : (
        <button type="button" className="icon-button resource-copy" title={t("common.copy")} aria-label={t("common.copy")} onClick={own_click(() => void copy_to_clipboard(address))}>
          <CopyGlyph />
        </button>
      )}
    </span>
  );
}

/** Fetches an entry's secret on demand and copies it; a one-time secret is copied as its current code. */
export function SecretCopyButton({ profileId, entryId, kind }: { profileId: string; entryId: number; kind: "password" | "otp" }) {
  const { t } = useI18n();
  const { busy, error: message, setError: setMessage, run } = useSubmitState();
  const copy = async () => {
    await run(
      async () => {
        const secret = await entry_secret(profileId, entryId);
        const value = (kind === "password" ? secret?.password : secret?.otp_secret) ?? "";
        if (value === "") {
          setMessage(t("ui.secretMissing"));
          return;
        }
        await copy_to_clipboard(kind === "otp" && looks_like_otp_secret(value) ? await page_totp_code(value, Date.now()) : value);
      },
      () => t("ui.noConnection"),
    );
  };
  return (
    <span className="copy-cell">
      <button type="button" className="ghost small" disabled={busy} onClick={own_click(() => void copy())}>
        {busy ? t("ui.loading") : t(kind === "password" ? "ui.copyPassword" : "ui.copyOtp")}
      </button>
      {message && <span className="error">{message}</span>}
    </span>
  );
}
