// The user's personal two-factor codes: a live list polled from the native side once a second
// (one call at a time), search, copying the current code, adding and deleting an authenticator.

import { useEffect, useRef, useState, type FormEvent } from "react";
import { delete_authenticator, list_authenticator_codes, save_authenticator } from "../core/commands";
import { translate_with_saved_language, useI18n } from "../core/i18n";
import { failure_text, TranslatedText } from "../core/message_translation";
import { ModalDialog } from "../core/modal_dialog";
import { useRevealedCount } from "../core/progressive";
import { useSubmitState } from "../core/submit_state";
import type { AuthenticatorCode } from "../core/records";
import { code_to_copy, filter_authenticator_codes, POLL_MS, records_of, seconds_left, shown_code, STEP_SECONDS } from "./authenticator_codes";
import { ErrorLine } from "../core/form_parts";
import { WINDOW_TIMERS, type PageTimers } from "../core/page_timers";

export interface TwoFactorViewProps {
  profileId: string;
  owner: string;
  local: boolean;
  online: boolean;
  onChanged: () => void;
  timers?: PageTimers;
}

interface CodesState {
  records: AuthenticatorCode[];
  now: number;
  loadError: string;
}

/**
 * Polls at once and then every second; a tick while a poll is outstanding is skipped, so slow
 * answers never pile up. `poll_now` asks for one poll outside the beat (skipped the same way).
 */
function useAuthenticatorCodes(profileId: string, local: boolean, excluded: { current: Set<number> }, timers: PageTimers) {
  const [state, setState] = useState<CodesState>({ records: [], now: 0, loadError: "" });
  const poll_now = useRef<() => void>(() => {});
  useEffect(() => {
    if (local) return;
    let alive = true;
    let outstanding = false;
    const poll = () => {
      if (outstanding) return;
      outstanding = true;
      list_authenticator_codes(profileId)
        .then(
          (reply) => {
            if (!alive) return;
            const now = typeof reply?.now === "number" && Number.isFinite(reply.now) ? reply.now : 0;
            setState({ records: records_of(reply).filter((record) => !excluded.current.has(record.id)), now, loadError: "" });
          },
          (failure) => {
            if (alive) setState({ records: [], now: 0, loadError: failure_text(failure) });
          },
        )
        .finally(() => {
          outstanding = false;
        });
    };
    poll_now.current = poll;
    poll();
    const timer = timers.setInterval(poll, POLL_MS);
    return () => {
      alive = false;
      poll_now.current = () => {};
      timers.clearInterval(timer);
    };
  }, [profileId, local, excluded, timers]);
  return { ...state, setState, poll_now };
}

/** The current code of an authenticator from a fresh poll; fails when it cannot be copied. */
async function current_authenticator_code(profileId: string, id: number): Promise<string> {
  const code = code_to_copy(await list_authenticator_codes(profileId), id);
  if (code === null) throw new Error(translate_with_saved_language("auth.unavailable"));
  return code;
}

export function TwoFactorView({ profileId, owner, local, online, onChanged, timers = WINDOW_TIMERS }: TwoFactorViewProps) {
  const { t, lang } = useI18n();
  const excluded = useRef(new Set<number>());
  const codes = useAuthenticatorCodes(profileId, local, excluded, timers);
  const [notice, setNotice] = useState("");
  const [query, setQuery] = useState("");
  const [adding, setAdding] = useState(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const { busyKey: busy, error, setError, run } = useSubmitState<number>({ alive });

  const copy = async (record: AuthenticatorCode) => {
    await run(
      async () => {
        setNotice("");
        const code = await current_authenticator_code(profileId, record.id);
        if (!alive.current) return;
        await navigator.clipboard.writeText(code);
        if (alive.current) setNotice(translate_with_saved_language("auth.copied"));
      },
      () => translate_with_saved_language("auth.copyFailed"),
      { key: record.id },
    );
  };

  const remove = async (record: AuthenticatorCode) => {
    if (!online) {
      setError(translate_with_saved_language("auth.deleteOffline"));
      return;
    }
    if (!window.confirm(t("auth.deleteConfirm", { name: record.name }))) return;
    await run(
      async () => {
        const reply = await delete_authenticator(profileId, record.id);
        if (reply?.deleted !== true) throw new Error(translate_with_saved_language("auth.deleteUnconfirmed"));
        if (!alive.current) return;
        excluded.current.add(record.id);
        codes.setState((current) => ({ ...current, records: current.records.filter((candidate) => candidate.id !== record.id) }));
        onChanged();
        setNotice(translate_with_saved_language(reply.cache_synced === true ? "auth.deleted" : "auth.deletedSync"));
      },
      failure_text,
      { key: record.id },
    );
  };

  const saved = (cache_synced: boolean) => {
    if (!alive.current) return;
    setAdding(false);
    setNotice(translate_with_saved_language(cache_synced ? "auth.saved" : "auth.savedSync"));
    codes.poll_now.current();
    onChanged();
  };

  const shown_error = error || codes.loadError;
  const rows = filter_authenticator_codes(codes.records, query, lang === "en" ? "en-US" : "ru-RU");
  const revealed = useRevealedCount(rows.length);
  return (
    <section className="desktop-authenticators">
      <div className="desktop-authenticator-header row">
        <div>
          <h1>2FA</h1>
          <p className="muted">{t("auth.subtitle")}</p>
        </div>
        <span className="spacer" />
        <button type="button" disabled={local || !online} onClick={() => setAdding(true)}>
          {t("auth.add")}
        </button>
      </div>
      <p className="desktop-authenticator-owner muted">
        {owner} {t("auth.private")}
      </p>
      {local ? (
        <p className="muted">{t("auth.serverRequired")}</p>
      ) : (
        <>
          {!online && (
            <p className="muted" role="status">
              {t("auth.offline")}
            </p>
          )}
          <label className="desktop-authenticator-search">
            {t("auth.search")}
            <input type="search" placeholder={t("auth.searchPlaceholder")} value={query} onChange={(event) => setQuery(event.target.value)} />
          </label>
          <ul className="desktop-authenticator-list">
            {rows.slice(0, revealed.count).map((record) => (
              <CodeRow key={record.id} record={record} now={codes.now} busy={busy === record.id} onCopy={copy} onDelete={remove} />
            ))}
            {revealed.more && <li ref={revealed.sentinelRef} className="reveal-more" aria-hidden="true" />}
          </ul>
          {rows.length === 0 && !shown_error && (
            <div className="desktop-authenticator-empty">
              <h2>{t(query.trim() !== "" ? "auth.notFound" : "auth.empty")}</h2>
              <p className="muted">{t(query.trim() !== "" ? "auth.changeSearch" : "auth.firstCode")}</p>
            </div>
          )}
        </>
      )}
      {notice && (
        <p role="status">
          <TranslatedText value={notice} />
        </p>
      )}
      <ErrorLine error={shown_error || null} alert />
      {adding && <AddAuthenticatorDialog profileId={profileId} owner={owner} onClose={() => setAdding(false)} onSaved={saved} />}
    </section>
  );
}

interface CodeRowProps {
  record: AuthenticatorCode;
  now: number;
  busy: boolean;
  onCopy: (record: AuthenticatorCode) => void;
  onDelete: (record: AuthenticatorCode) => void;
}

function CodeRow({ record, now, busy, onCopy, onDelete }: CodeRowProps) {
  const { t } = useI18n();
  const left = seconds_left(record, now);
  return (
    <li className="desktop-authenticator-row">
      <div className="desktop-authenticator-site">
        <strong>{record.name}</strong>
        <span className="muted">{record.url}</span>
      </div>
      <div className="desktop-authenticator-code">
        <code aria-label={t("auth.codeLabel", { name: record.name })}>{shown_code(record, now)}</code>
        <span className="desktop-authenticator-expiry">
          <progress value={left} max={STEP_SECONDS} aria-label={t("auth.refreshIn")} />
          <span>
            {left} {t("auth.seconds")}
          </span>
        </span>
      </div>
      <div className="desktop-authenticator-actions">
        <button type="button" disabled={busy || left === 0} onClick={() => onCopy(record)}>
          {t("ui.copy")}
        </button>
        <button type="button" className="ghost" aria-label={t("auth.deleteLabel", { name: record.name })} disabled={busy} onClick={() => onDelete(record)}>
          {t("ui.delete")}
        </button>
      </div>
    </li>
  );
}

interface AddDialogProps {
  profileId: string;
  owner: string;
  onClose: () => void;
  onSaved: (cache_synced: boolean) => void;
}

function AddAuthenticatorDialog({ profileId, owner, onClose, onSaved }: AddDialogProps) {
  const { t } = useI18n();
  const [url, setUrl] = useState("");
  const [name, setName] = useState("");
  const [secret, setSecret] = useState("");
  const [showKey, setShowKey] = useState(false);
  const { busy: saving, error, run } = useSubmitState();

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void run(async () => {
      const reply = await save_authenticator(profileId, { url, name, secret });
      if (reply?.saved !== true) throw new Error(translate_with_saved_language("auth.saveUnconfirmed"));
      setSecret("");
      onSaved(reply.cache_synced === true);
    });
  };
  const close = () => {
    if (saving) return;
    setSecret("");
    onClose();
  };

  return (
    <ModalDialog title={t("auth.addTitle")} onClose={close} canClose={!saving}>
      <form className="authenticator-editor" onSubmit={submit}>
        <p className="muted">
          {t("auth.storage")} {owner}
        </p>
        <label>
          {t("auth.site")}
          <input type="url" required maxLength={2048} data-autofocus disabled={saving} placeholder="https://accounts.example.org/login" value={url} onChange={(event) => setUrl(event.target.value)} />
        </label>
        <p className="muted">{t("auth.pageHint")}</p>
        <label>
          {t("auth.name")}
          <input required maxLength={200} disabled={saving} placeholder={t("auth.namePlaceholder")} value={name} onChange={(event) => setName(event.target.value)} />
        </label>
        <label>
          {t("auth.secret")}
          <input
            type={showKey ? "text" : "password"}
            required
            maxLength={4096}
            autoComplete="off"
            spellCheck={false}
            disabled={saving}
            value={secret}
            onChange={(event) => setSecret(event.target.value)}
          />
        </label>
        <button type="button" className="ghost small" disabled={saving} onClick={() => setShowKey((value) => !value)}>
          {t(showKey ? "auth.hideKey" : "auth.showKey")}
        </button>
        <p className="muted">{t("auth.keyHint")}</p>
        <ErrorLine error={error} alert />
        <div className="row end authenticator-editor-actions">
          <button type="button" className="ghost" disabled={saving} onClick={close}>
            {t("ui.cancel")}
          </button>
          <button type="submit" disabled={saving}>
            {t(saving ? "auth.saving" : "auth.save")}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
