import { useEffect, useState } from "react";
import { CACHE_WARNING_EVENT, CLIPBOARD_EVENT } from "../core/commands";
import { useI18n } from "../core/i18n";

const COPY_OK_MS = 2500;
const COPY_ERROR_MS = 8000;

/** Reports each copy; a new copy replaces the notice and restarts its timer. */
export function ClipboardNotice() {
  const { t } = useI18n();
  const [notice, setNotice] = useState<{ ok: boolean; serial: number } | null>(null);
  useEffect(() => {
    const listener = (event: Event) => {
      const ok = (event as CustomEvent<boolean>).detail === true;
      setNotice((previous) => ({ ok, serial: (previous?.serial ?? 0) + 1 }));
    };
    window.addEventListener(CLIPBOARD_EVENT, listener);
    return () => window.removeEventListener(CLIPBOARD_EVENT, listener);
  }, []);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), notice.ok ? COPY_OK_MS : COPY_ERROR_MS);
    return () => clearTimeout(timer);
  }, [notice]);
  if (!notice) return null;
  return (
    <div className={notice.ok ? "clipboard-notice" : "clipboard-notice error"} role="status" aria-live="polite">
      {t(notice.ok ? "ux.copyOk" : "ux.copyError")}
    </div>
  );
}

/** Once raised it stays until closed. */
export function CacheWarningBanner() {
  const { t } = useI18n();
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const listener = () => setShown(true);
    window.addEventListener(CACHE_WARNING_EVENT, listener);
    return () => window.removeEventListener(CACHE_WARNING_EVENT, listener);
  }, []);
  if (!shown) return null;
  return (
    <div className="clipboard-notice error" role="alert">
      {t("ui.cacheWarning")}{" "}
      <button type="button" className="ghost" aria-label={t("ui.close")} onClick={() => setShown(false)}>
        ×
      </button>
    </div>
  );
}
