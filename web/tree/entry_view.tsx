// One entry of a resource: its fields with masked secrets and the live one-time code, its quick
// actions, and its edit form.

import { useEffect, useRef, useState, type FormEvent } from "react";
import { delete_entry, entry_secret, save_entry } from "../core/commands";
import { AuthSourceGlyph, BinGlyph, EyeGlyph, EyeOffGlyph, PencilGlyph } from "../core/glyphs";
import { GeneratePasswordButton } from "../core/generate_password_button";
import { useI18n, type Language } from "../core/i18n";
import { failure_text } from "../core/message_translation";
import { looks_like_otp_secret, normalise_otp_secret } from "../core/otp";
import type { Entry, Resource } from "../core/records";
import { useSubmitState } from "../core/submit_state";
import { useDraftGuard, useNavigationGuard } from "../core/unsaved_changes_guard";
import { period_of } from "./accounts_list";
import { CopyCell, SecretCopyButton } from "./copy_cells";
import { ExpiryBadge, OtpCodeChip, OtpSecretField } from "./entry_parts";
import { ErrorLine, FormFooter } from "../core/form_parts";
import { QuickActionsMenu } from "./quick_actions_menu";
import { reference } from "./tree_model";

export interface EntryViewProps {
  profileId: string;
  resourceId: number;
  entry: Entry;
  resources: readonly Resource[];
  online: boolean;
  canEdit: boolean;
  canAdmin: boolean;
  restricted: boolean;
  startEditing: boolean;
  onSaved: () => void;
  onDeleted: () => void;
}

interface EntryDraft {
  expectedUpdatedAt: string;
  name: string;
  username: string;
  password: string;
  otpSecret: string;
  expiresAt: string;
  periodDays: number | null;
  note: string;
}

const draft_of = (entry: Entry): EntryDraft => ({
  expectedUpdatedAt: entry.updated_at,
  name: entry.name,
  username: entry.username ?? "",
  password: entry.password ?? "",
  otpSecret: entry.otp_secret ?? "",
  expiresAt: entry.expires_at ?? "",
  periodDays: entry.password_period_days ?? null,
  note: entry.note ?? "",
});

function calendar_date(language: Language, value: string): string {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleDateString(language === "en" ? "en-US" : "ru-RU");
}

export function EntryView({ profileId, resourceId, entry, resources, online, canEdit, canAdmin, restricted, startEditing, onSaved, onDeleted }: EntryViewProps) {
  const { t, lang } = useI18n();
  const [draft, setDraft] = useState<EntryDraft>(() => draft_of(entry));
  const [editing, setEditing] = useState(startEditing && !restricted);
  const { busy, error, setError, run } = useSubmitState();
  const [note, setNote] = useState<string | null>(null);
  const source_id = reference(entry.auth_source_resource_id);
  const source = source_id === null ? null : (resources.find((r) => r.id === source_id) ?? null);

  const start_editing = async () => {
    if (restricted) {
      const loaded = await run(
        async () => {
          const secret = await entry_secret(profileId, entry.id);
          setDraft((current) => ({ ...current, password: secret?.password ?? "", otpSecret: secret?.otp_secret ?? "", note: secret?.note ?? "" }));
        },
        () => t("ui.editSecretOnline"),
      );
      if (!loaded) return;
    } else {
      setDraft(draft_of(entry));
    }
    setEditing(true);
  };
  const started_for = useRef<number | null>(null);
  useEffect(() => {
    if (!startEditing || !restricted || started_for.current === entry.id) return;
    started_for.current = entry.id;
    void start_editing();
    // Runs once per entry id; the secret request is not repeated on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [startEditing, restricted, entry.id]);

  const save = async (): Promise<boolean> => {
    if (draft.name.trim() === "") {
      setError(t("ux.invalidForm"));
      return false;
    }
    // Checked before the run: a secret that cannot be read leaves the form idle at once.
    let secret: string;
    try {
      secret = source ? "" : normalise_otp_secret(draft.otpSecret);
    } catch (failure) {
      setError(failure_text(failure));
      return false;
    }
    return run(async () => {
      await save_entry({
        profileId,
        resourceId,
        entryId: entry.id,
        expectedUpdatedAt: draft.expectedUpdatedAt,
        name: draft.name.trim(),
        username: source ? "" : draft.username.trim(),
        password: source ? "" : draft.password,
        otpSecret: secret,
        expiresAt: draft.expiresAt,
        passwordPeriodDays: source ? null : draft.periodDays,
        note: draft.note,
        authSourceResourceId: source ? source.id : null,
      });
      setDraft((current) => ({ ...current, otpSecret: secret }));
      setEditing(false);
      onSaved();
    });
  };
  const guarded_save = useDraftGuard(
    { name: draft.name, username: draft.username, password: draft.password, otpSecret: draft.otpSecret, expiresAt: draft.expiresAt, periodDays: draft.periodDays, note: draft.note },
    save,
    editing,
  );
  const { navigate } = useNavigationGuard();
  const cancel = () =>
    void navigate(() => {
      setDraft(draft_of(entry));
      setEditing(false);
    });

  const remove = async () => {
    if (!window.confirm(t("entry.deleteConfirm", { name: entry.name }))) return;
    try {
      await delete_entry(profileId, entry.id);
      onDeleted();
    } catch (failure) {
      setError(failure_text(failure));
    }
  };
  const show_note = async () => {
    try {
      const secret = await entry_secret(profileId, entry.id);
      setNote(secret?.note ?? "");
    } catch {
      setError(t("ui.noConnection"));
    }
  };

  if (editing) {
    return <EntryForm draft={draft} source={source} busy={busy} error={error} onChange={(patch) => setDraft((current) => ({ ...current, ...patch }))} onSave={guarded_save} onCancel={cancel} />;
  }
  const shown_note = restricted ? note : (entry.note ?? "");
  const secret = entry.otp_secret ?? "";
  return (
    <div className="detail entry-view">
      <header className="detail-header">
        <h2>{entry.name}</h2>
        <span className="spacer" />
        <QuickActionsMenu profileId={profileId} entryId={entry.id} />
        {canEdit && (
          <>
            <button type="button" className="icon-button" title={t("entry.edit")} aria-label={t("entry.edit")} disabled={busy} onClick={() => void start_editing()}>
              <PencilGlyph />
            </button>
            <button type="button" className="icon-button danger" title={t("entry.delete")} aria-label={t("entry.delete")} onClick={() => void remove()}>
              <BinGlyph />
            </button>
          </>
        )}
      </header>
      {source ? (
        <p className="row">
          <span>{t("entry.authSource")}</span>
          <AuthSourceGlyph />
          <strong>{source.name}</strong>
        </p>
      ) : (
        <table className="data-table entry-fields">
          <tbody>
            <tr>
              <th>{t("entry.username")}</th>
              <td>{entry.username || "—"}</td>
            </tr>
            <tr>
              <th>{t("entry.password")}</th>
              <td>{restricted ? <SecretCopyButton profileId={profileId} entryId={entry.id} kind="password" /> : <CopyCell value={entry.password ?? ""} secret />}</td>
            </tr>
            <tr>
              <th>{t("entry.otp")}</th>
              <td>
                {restricted ? (
                  <SecretCopyButton profileId={profileId} entryId={entry.id} kind="otp" />
                ) : secret === "" ? (
                  "—"
                ) : looks_like_otp_secret(secret) ? (
                  <OtpCodeChip secret={secret} />
                ) : (
                  <CopyCell value={secret} secret />
                )}
              </td>
            </tr>
          </tbody>
        </table>
      )}
      <table className="data-table entry-facts">
        <tbody>
          <tr>
            <th>{t("entry.expires")}</th>
            <td>
              {entry.expires_at ? (
                <>
                  {entry.expires_at} <ExpiryBadge date={entry.expires_at} />
                </>
              ) : (
                "—"
              )}
            </td>
          </tr>
          <tr>
            <th>{t("entry.periodDays")}</th>
            <td>{entry.password_period_days ? t("entry.periodDaysValue", { days: entry.password_period_days }) : "—"}</td>
          </tr>
          <tr>
            <th>{t("entry.note")}</th>
            <td>
              {shown_note === null ? (
                <button type="button" className="ghost small" onClick={() => void show_note()}>
                  {t("ui.showNoteOnline")}
                </button>
              ) : shown_note === "" ? (
                "—"
              ) : (
                <pre className="instructions">{shown_note}</pre>
              )}
            </td>
          </tr>
        </tbody>
      </table>
      {canAdmin && source && <p className="muted">{t("ui.authSourceAccess")}</p>}
      <ErrorLine error={error} />
      {!online && <p className="muted">{t("entry.offline")}</p>}
      <p className="meta-dates muted">
        {t("resource.created")}: {calendar_date(lang, entry.created_at)} · {t("resource.updated")}: {calendar_date(lang, entry.updated_at)}
      </p>
    </div>
  );
}

interface EntryFormProps {
  draft: EntryDraft;
  source: Resource | null;
  busy: boolean;
  error: string | null;
  onChange: (patch: Partial<EntryDraft>) => void;
  onSave: () => Promise<boolean>;
  onCancel: () => void;
}

function EntryForm({ draft, source, busy, error, onChange, onSave, onCancel }: EntryFormProps) {
  const { t } = useI18n();
  const [revealed, setRevealed] = useState(false);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void onSave();
  };
  const through = source !== null;
  return (
    <form className="form-card" onSubmit={submit}>
      <h3>{t("entry.editTitle")}</h3>
      {source && (
        <p className="muted">
          <AuthSourceGlyph /> {t("entry.authSource")}: {source.name}
        </p>
      )}
      <label>
        {t("entry.name")}
        <input autoFocus placeholder={t("entry.namePlaceholder")} value={draft.name} onChange={(event) => onChange({ name: event.target.value })} />
      </label>
      <label>
        {t("entry.username")}
        <input value={draft.username} disabled={through} onChange={(event) => onChange({ username: event.target.value })} />
      </label>
      <label>
        {t("entry.password")}
        <span className="row">
          <input type={revealed ? "text" : "password"} autoComplete="new-password" value={draft.password} disabled={through} onChange={(event) => onChange({ password: event.target.value })} />
          <button
            type="button"
            className="icon-button"
            title={t(revealed ? "common.hide" : "common.show")}
            aria-label={t(revealed ? "common.hide" : "common.show")}
            onClick={() => setRevealed((v) => !v)}
          >
            {revealed ? <EyeOffGlyph /> : <EyeGlyph />}
          </button>
          <GeneratePasswordButton disabled={through || busy} onGenerate={(password) => onChange({ password })} />
        </span>
      </label>
      <OtpSecretField value={draft.otpSecret} disabled={through || busy} onChange={(otpSecret) => onChange({ otpSecret })} />
      <label>
        {t("entry.expires")}
        <input type="date" value={draft.expiresAt} onChange={(event) => onChange({ expiresAt: event.target.value })} />
      </label>
      <label>
        {t("entry.periodDays")}
        <input type="number" min={1} max={3650} value={draft.periodDays ?? ""} onChange={(event) => onChange({ periodDays: period_of(event.target.value) })} />
        <span className="muted small">{t("entry.periodHint")}</span>
      </label>
      <label>
        {t("entry.note")}
        <textarea rows={3} value={draft.note} onChange={(event) => onChange({ note: event.target.value })} />
      </label>
      <FormFooter
        error={error}
        busy={busy}
        canSave={draft.name.trim() !== "" && (through || draft.username.trim() !== "")}
        cancelLabel={t("entry.cancel")}
        saveLabel={t("entry.save")}
        savingLabel={t("entry.saving")}
        onCancel={onCancel}
        cancelWhileBusy={false}
      />
    </form>
  );
}
