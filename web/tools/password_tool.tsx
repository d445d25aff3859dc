// The password tool: presets and options, generated passwords to copy or save with a comment,
// and the history of generated passwords kept on the selected node.

import { useCallback, useRef, useState, type FormEvent } from "react";
import { copy_to_clipboard, delete_generated_password, save_generated_passwords } from "../core/commands";
import { BinGlyph, CopyGlyph, EyeGlyph, EyeOffGlyph } from "../core/glyphs";
import { format_datetime, useI18n } from "../core/i18n";
import { ModalDialog } from "../core/modal_dialog";
import { generate_password, merge_password_options, PASSWORD_PRESETS, SSH_OPTIONS, type PasswordOptions, type PresetId } from "../core/password_generator";
import type { GeneratedPassword } from "../core/records";
import { useSubmitState } from "../core/submit_state";
import { NumberField } from "./tool_parts";

export interface PasswordToolProps {
  profileId: string;
  history: readonly GeneratedPassword[];
  historyAvailable: boolean;
  canWriteHistory: boolean;
  onHistoryChanged: () => void;
}

const make_passwords = (count: number, options: PasswordOptions) => Array.from({ length: count }, () => generate_password(options));

/** Recent saves, one after another in the order of copying; a failure does not stop the ones after it. */
function useRecentPasswords(profileId: string, canWriteHistory: boolean, onHistoryChanged: () => void) {
  const chain = useRef<Promise<void>>(Promise.resolve());
  const [error, setError] = useState(false);
  const add = useCallback(
    (password: string) => {
      if (!profileId || !canWriteHistory) return;
      chain.current = chain.current.then(async () => {
        try {
          await save_generated_passwords(profileId, [password], null);
          setError(false);
          onHistoryChanged();
        } catch {
          setError(true);
        }
      });
    },
    [profileId, canWriteHistory, onHistoryChanged],
  );
  /** Resolves once every save asked for so far has settled. */
  const settled = useCallback(() => chain.current, []);
  return { add, settled, error };
}

export function PasswordGeneratorTool({ profileId, history, historyAvailable, canWriteHistory, onHistoryChanged }: PasswordToolProps) {
  const { t } = useI18n();
  const [options, setOptions] = useState<PasswordOptions>({ ...SSH_OPTIONS });
  const [preset, setPreset] = useState<PresetId | null>("ssh");
  const [count, setCount] = useState(1);
  const [passwords, setPasswords] = useState(() => make_passwords(1, SSH_OPTIONS));
  const [error, setError] = useState(false);
  const [saving, setSaving] = useState<string | null>(null);
  const recent = useRecentPasswords(profileId, canWriteHistory, onHistoryChanged);
  const saved = new Set(history.filter((record) => (record.comment ?? "") !== "").map((record) => record.password));

  const change = (patch: Partial<PasswordOptions>) => {
    setOptions((current) => merge_password_options(current, patch));
    setPreset(null);
  };
  const generate = () => {
    setError(false);
    try {
      setPasswords(make_passwords(count, options));
    } catch {
      setError(true);
    }
  };
  const copy = async (password: string) => {
    if (await copy_to_clipboard(password)) recent.add(password);
  };
  const box = (key: keyof PasswordOptions, labelKey: string) => (
    <label className="checkbox">
      <input type="checkbox" checked={options[key] as boolean} onChange={(event) => change({ [key]: event.target.checked })} />
      {t(labelKey)}
    </label>
  );
  return (
    <section className="tool-card">
      <h3>{t("password.title")}</h3>
      <div className="tool-presets">
        {PASSWORD_PRESETS.map((p) => (
          <button
            key={p.id}
            type="button"
            className={p.id === preset ? "ghost small active" : "ghost small"}
            onClick={() => {
              setPreset(p.id);
              setOptions({ ...p.options });
            }}
          >
            {t(p.labelKey)}
          </button>
        ))}
      </div>
      {options.terminalSafe && <p className="muted small tool-hint">{t("password.sshHint")}</p>}
      <div className="tool-grid-2">
        <NumberField labelKey="password.length" value={options.length} min={8} max={64} fallback={16} onChange={(length) => change({ length })} />
        <NumberField labelKey="password.count" value={count} min={1} max={10} fallback={1} onChange={setCount} />
      </div>
      <div className="tool-charsets">
        {box("uppercase", "password.upper")}
        {box("lowercase", "password.lower")}
        {box("digits", "password.digits")}
        {box("symbols", "password.symbols")}
        {box("excludeAmbiguous", "password.ambiguous")}
      </div>
      <div className="tool-col tool-output-block">
        <span className="field-label">{t("password.result")}</span>
        <div className="password-output-list">
          {passwords.map((password, index) => {
            const already = saved.has(password);
            return (
              <div key={index} className="password-output-row">
                <input className="password-output-value" readOnly value={password} aria-label={`${t("password.result")} ${index + 1}`} />
                <button type="button" className="icon-button" title={t("password.copy")} aria-label={t("password.copy")} onClick={() => void copy(password)}>
                  <CopyGlyph width={14} height={14} />
                </button>
                <button type="button" className="ghost small" title={t(already ? "password.alreadySaved" : "password.save")} disabled={!canWriteHistory || already} onClick={() => setSaving(password)}>
                  {t("password.save")}
                </button>
              </div>
            );
          })}
        </div>
      </div>
      <div className="row end tool-actions">
        <button type="button" onClick={generate}>
          {t("password.generate")}
        </button>
      </div>
      {error && <p className="error">{t("password.noCharset")}</p>}
      {recent.error && (
        <p className="error" role="alert">
          {t("password.recentSaveFailed")}
        </p>
      )}
      <p className="muted small password-history-hint">{t(!historyAvailable ? "password.serverRequired" : !canWriteHistory ? "password.offlineHistory" : "password.recentHint")}</p>
      {historyAvailable && <PasswordHistory profileId={profileId} history={history} canWriteHistory={canWriteHistory} onHistoryChanged={onHistoryChanged} />}
      {saving !== null && (
        <SavePasswordDialog
          password={saving}
          onClose={() => setSaving(null)}
          onSave={async (comment) => {
            if (!profileId) return;
            await recent.settled();
            await save_generated_passwords(profileId, [saving], comment);
            setSaving(null);
            onHistoryChanged();
          }}
        />
      )}
    </section>
  );
}

function SavePasswordDialog({ password, onClose, onSave }: { password: string; onClose: () => void; onSave: (comment: string) => Promise<void> }) {
  const { t } = useI18n();
  const [comment, setComment] = useState("");
  // Any failure is told by one fixed text, so the kept error only marks that there was one.
  const { busy, error: failure, run } = useSubmitState();
  const error = failure !== null;
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (comment.trim() === "" || busy) return;
    await run(
      () => onSave(comment.trim()),
      () => "",
    );
  };
  return (
    <ModalDialog title={t("password.saveTitle")} onClose={onClose} canClose={!busy}>
      <form onSubmit={(event) => void submit(event)}>
        <code className="password-dialog-value">{password}</code>
        <label>
          {t("password.comment")}
          <input data-autofocus required maxLength={200} autoComplete="off" placeholder={t("password.commentPlaceholder")} value={comment} onChange={(event) => setComment(event.target.value)} />
        </label>
        {error && (
          <p className="error" role="alert">
            {t("password.saveFailed")}
          </p>
        )}
        <div className="row end">
          <button type="button" className="ghost" disabled={busy} onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" disabled={busy || comment.trim() === ""}>
            {busy ? t("common.saving") : t("common.save")}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

function HistoryPassword({ password }: { password: string }) {
  const { t } = useI18n();
  const [shown, setShown] = useState(false);
  return (
    <span className="copy-cell">
      <code>{shown ? password : "••••••••"}</code>
      <button type="button" className="icon-button" title={t(shown ? "common.hide" : "common.show")} aria-label={t(shown ? "common.hide" : "common.show")} onClick={() => setShown((v) => !v)}>
        {shown ? <EyeOffGlyph /> : <EyeGlyph />}
      </button>
      <button type="button" className="icon-button" title={t("common.copy")} aria-label={t("common.copy")} onClick={() => void copy_to_clipboard(password)}>
        <CopyGlyph width={14} height={14} />
      </button>
    </span>
  );
}

function PasswordHistory({
  profileId,
  history,
  canWriteHistory,
  onHistoryChanged,
}: {
  profileId: string;
  history: readonly GeneratedPassword[];
  canWriteHistory: boolean;
  onHistoryChanged: () => void;
}) {
  const { t, lang } = useI18n();
  // A failed delete is told by one fixed text, so the kept error only marks that there was one.
  const { busyKey: deleting, error: failure, run } = useSubmitState<number>();
  const error = failure !== null;
  const remove = async (record: GeneratedPassword) => {
    if (!profileId || !window.confirm(t("password.deleteConfirm"))) return;
    await run(
      async () => {
        await delete_generated_password(profileId, record.id);
        onHistoryChanged();
      },
      undefined,
      { key: record.id },
    );
  };
  const group = (titleKey: string, emptyKey: string, records: readonly GeneratedPassword[]) => (
    <div className="password-history-group">
      <h4>{t(titleKey)}</h4>
      {records.length === 0 && <p className="muted">{t(emptyKey)}</p>}
      {records.map((record) => (
        <div key={record.id} className="password-history-row">
          <div className="password-history-meta">
            {record.comment ? <strong>{record.comment}</strong> : null}
            <span className="muted small">{format_datetime(lang, record.created_at)}</span>
          </div>
          <HistoryPassword password={record.password} />
          <button
            type="button"
            className="icon-button danger"
            title={t("common.delete")}
            aria-label={t("common.delete")}
            disabled={!canWriteHistory || deleting === record.id}
            onClick={() => void remove(record)}
          >
            <BinGlyph />
          </button>
        </div>
      ))}
    </div>
  );
  return (
    <div className="password-history">
      <h3>{t("password.history")}</h3>
      {group(
        "password.savedHistory",
        "password.emptySaved",
        history.filter((r) => (r.comment ?? "") !== ""),
      )}
      {group(
        "password.recentHistory",
        "password.emptyRecent",
        history.filter((r) => (r.comment ?? "") === ""),
      )}
      {error && (
        <p className="error" role="alert">
          {t("password.deleteFailed")}
        </p>
      )}
    </div>
  );
}
