// The help dialog: updates, the interface density, a short description of the product, and the
// pairing of the browser extension. The bridge token is masked until shown; a failed copy keeps
// the port and token in view so that the user can select them by hand.

import { useEffect, useState } from "react";
import { bridge_settings } from "../core/commands";
import { DensityToggle } from "../core/density";
import { useI18n } from "../core/i18n";
import { failure_text, TranslatedText } from "../core/message_translation";
import { ModalDialog } from "../core/modal_dialog";
import type { BridgeSettings } from "../core/records";
import { UpdatesSection } from "./updates";

const MASK = "••••••••";

export function ExtensionPairing() {
  const { t } = useI18n();
  const [settings, setSettings] = useState<BridgeSettings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const [shown, setShown] = useState(false);

  useEffect(() => {
    let alive = true;
    bridge_settings()
      .then((answer) => alive && setSettings(answer))
      .catch((failure) => alive && setError(failure_text(failure)));
    return () => {
      alive = false;
    };
  }, []);

  const copy = async () => {
    if (!settings) return;
    try {
      await navigator.clipboard.writeText(settings.token);
      setCopied(true);
      setCopyFailed(false);
    } catch {
      setCopied(false);
      setCopyFailed(true);
    }
  };

  return (
    <section className="help-section">
      <h3>{t("ux.extension")}</h3>
      <p>{t("ux.extensionSteps")}</p>
      {error ? (
        <p className="muted">
          <TranslatedText value={error} />
        </p>
      ) : settings ? (
        <>
          <p role="status">{t("ux.extensionReady")}</p>
          <div className="bridge-code-row">
            {t("help.bridge.port")} <code className="bridge-code">{settings.port}</code>
          </div>
          <div className="bridge-code-row">
            {t("help.bridge.token")} <code className="bridge-code">{shown ? settings.token : MASK}</code>
            <button type="button" className="ghost" onClick={() => setShown((value) => !value)}>
              {t(shown ? "common.hide" : "common.show")}
            </button>
          </div>
          <button type="button" onClick={() => void copy()}>
            {t(copied ? "help.bridge.copied" : "help.bridge.copy")}
          </button>
          {copyFailed && (
            <p className="error" role="alert">
              {t("ux.copyError")}
            </p>
          )}
        </>
      ) : (
        <p className="muted">{t("common.loading")}</p>
      )}
    </section>
  );
}

export function HelpDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  return (
    <ModalDialog title={t("topbar.help")} onClose={onClose}>
      <div className="help">
        <UpdatesSection />
        <DensityToggle />
        <section className="help-section">
          <h3>{t("help.about.title")}</h3>
          <p>{t("help.about.p1")}</p>
          <p>{t("help.about.p2")}</p>
        </section>
        <section className="help-section">
          <h3>{t("help.start.title")}</h3>
          <p>{t("ux.contextMenuHint")}</p>
          <ol className="help-steps">
            {[1, 2, 3, 4].map((step) => (
              <li key={step}>{t(`help.start.step${step}`)}</li>
            ))}
          </ol>
        </section>
        <section className="help-section">
          <h3>{t("help.guide.title")}</h3>
          <ul className="help-list">
            {(["tree", "templates", "team", "expirations", "tools"] as const).map((term) => (
              <li key={term}>
                <strong>{t(`help.guide.${term}`)}</strong> — {t(`help.guide.${term}Desc`)}
              </li>
            ))}
          </ul>
        </section>
        <ExtensionPairing />
      </div>
    </ModalDialog>
  );
}
