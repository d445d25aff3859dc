// The views of the update state: the section in the help and unlock dialogs, and the top bar's button.

import { useEffect, useId, useState, useSyncExternalStore } from "react";
import { useI18n } from "../core/i18n";
import { TranslatedText } from "../core/message_translation";
import { module_loader } from "../core/module_loader";
import { update_controller, type UpdateController, type UpdateState } from "./state/update_state";

// The notes' Markdown parser loads in a chunk of its own once an offer has notes (the update button
// starts it, before the offer can be opened): evaluating it and its character tables took a fifth of
// the page's start.
const notes_loader = module_loader(() => import("./release_notes"));

export function useUpdateState(controller: UpdateController = update_controller): UpdateState {
  return useSyncExternalStore(controller.subscribe, controller.getState);
}

const MIB = 1024 * 1024;

function DownloadProgress({ state }: { state: UpdateState }) {
  const { t } = useI18n();
  const label = t("updates.downloading", { size: (state.downloaded / MIB).toFixed(1) });
  return (
    <div role="status">
      {label}
      <progress aria-label={label} max={state.total ?? 1} value={state.total === null ? undefined : Math.min(state.downloaded, state.total)} />
    </div>
  );
}

function UpdateOffer({ state, controller }: { state: UpdateState; controller: UpdateController }) {
  const { t } = useI18n();
  const notes = notes_loader.use(Boolean(state.notes));
  const [confirming, setConfirming] = useState(false);
  const warning = useId();
  return (
    <div className="update-offer">
      {state.newerAvailable && <p role="status">{t("updates.newerAvailable")}</p>}
      <p>{t("updates.available", { version: state.version })}</p>
      {state.notes && (
        <>
          <p>{t("updates.changes", { from: state.currentVersion, to: state.version })}</p>
          {notes && <notes.ReleaseNotes notes={state.notes} />}
        </>
      )}
      {confirming ? (
        <>
          <p role="alert" id={warning}>
            {t("updates.warning")}
          </p>
          <div className="update-actions">
            <button type="button" aria-describedby={warning} onClick={() => void controller.install_update()}>
              {t("updates.confirm")}
            </button>
            <button type="button" className="ghost" onClick={() => setConfirming(false)}>
              {t("updates.cancel")}
            </button>
          </div>
        </>
      ) : (
        <button type="button" onClick={() => setConfirming(true)}>
          {t("updates.install")}
        </button>
      )}
    </div>
  );
}

export function UpdatesSection({ controller = update_controller }: { controller?: UpdateController }) {
  const { t } = useI18n();
  const state = useUpdateState(controller);
  const heading = useId();
  useEffect(() => {
    void controller.ensure_current_version();
  }, [controller]);
  const running = state.status === "checking" || state.status === "downloading" || state.status === "installing";
  return (
    <section className="help-section update-section" aria-labelledby={heading}>
      <h3 id={heading}>{t("updates.title")}</h3>
      <p>{t("updates.version", { version: state.currentVersion || "…" })}</p>
      {state.status === "available" && <UpdateOffer key={state.version} state={state} controller={controller} />}
      {state.status === "current" && <p role="status">{t("updates.current")}</p>}
      {state.status === "installing" && <p role="status">{t("updates.installing")}</p>}
      {state.status === "downloading" && <DownloadProgress state={state} />}
      {state.status === "error" && (
        <div role="alert">
          {t("updates.error")}
          <details>
            <summary>{t("updates.details")}</summary>
            <pre className="update-notes">
              <TranslatedText value={state.error} />
            </pre>
          </details>
        </div>
      )}
      <button type="button" className="ghost" disabled={running} onClick={() => void controller.check_for_update()}>
        {t(state.status === "checking" ? "updates.checking" : "updates.check")}
      </button>
    </section>
  );
}

export function UpdateButton({ onOpen, controller = update_controller }: { onOpen: () => void; controller?: UpdateController }) {
  const { t } = useI18n();
  const state = useUpdateState(controller);
  notes_loader.use(Boolean(state.notes));
  const available = state.status === "available";
  const label = t(available ? "updates.install" : "updates.title");
  const tooltip = available ? t("updates.available", { version: state.version }) : label;
  return (
    <span className="update-notification" aria-live="polite">
      {state.version !== null && (
        <button type="button" className="update-button" title={tooltip} aria-label={`${label}: ${tooltip}`} onClick={onOpen}>
          {label} <span className="update-button-version">{state.version}</span>
        </button>
      )}
    </span>
  );
}
