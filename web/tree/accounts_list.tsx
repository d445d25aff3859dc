// The accounts of a resource in one table (its personal accounts, its shared entries and the
// accounts of its bound sources), and the forms that add an account or edit a personal one.

import { Fragment, memo, useMemo, useRef, useState, type FormEvent, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { copy_to_clipboard, delete_entry, delete_personal_account, save_entry, save_personal_account } from "../core/commands";
import { BinGlyph, ChevronRightGlyph, CopyGlyph, PencilGlyph } from "../core/glyphs";
import { GeneratePasswordButton } from "../core/generate_password_button";
import { useI18n } from "../core/i18n";
import { failure_text } from "../core/message_translation";
import { looks_like_otp_secret } from "../core/otp";
import { useRevealedCount } from "../core/progressive";
import type { Entry, PersonalAccount, Resource } from "../core/records";
import { useDraftGuard, useNavigationGuard } from "../core/unsaved_changes_guard";
import { build_account_rows, type AccountRowData } from "./account_rows";
import { CopyCell, own_click, SecretCopyButton } from "./copy_cells";
import { ExpiryBadge, OtpCodeChip, OtpSecretField } from "./entry_parts";
import { FormFooter } from "../core/form_parts";
import { locale_collator } from "./resource_list";
import { useSharing } from "./sharing";
import type { ShareTarget } from "./tree_model";
import { reference } from "./tree_model";
import { useSubmitState } from "../core/submit_state";

export interface AccountsHandlers {
  onSelect: (entry: Entry) => void;
  onChanged: () => void;
  onEditEntry: (entry: Entry) => void;
  onEditPersonalAccount: (account: PersonalAccount) => void;
}

/**
 * Accounts shown at first and added as the table's end comes near: an account is two rows of some
 * forty elements and about 110 px, so 30 of them fill any view several times over.
 */
const ACCOUNT_ROWS_STEP = 30;

interface AccountsListProps {
  profileId: string;
  resourceId: number;
  entries: readonly Entry[];
  resources: readonly Resource[];
  personalAccounts: readonly PersonalAccount[];
  canEdit: boolean;
  restricted: boolean;
  editAccountId: number | null;
  on: AccountsHandlers;
}

export function AccountsList({ profileId, resourceId, entries, resources, personalAccounts, canEdit, restricted, editAccountId, on }: AccountsListProps) {
  const { t, lang } = useI18n();
  const [editing, setEditing] = useState<number | null>(() => (personalAccounts.some((a) => a.id === editAccountId) ? editAccountId : null));
  const rows = useMemo(() => build_account_rows(resourceId, entries, resources, personalAccounts, locale_collator(lang).compare), [resourceId, entries, resources, personalAccounts, lang]);
  // One handler object for every row, so that adding rows as the table grows renders only the new ones.
  const latest = useRef(on);
  latest.current = on;
  const handlers = useMemo<AccountsHandlers>(
    () => ({
      onSelect: (entry) => latest.current.onSelect(entry),
      onChanged: () => latest.current.onChanged(),
      onEditEntry: (entry) => latest.current.onEditEntry(entry),
      onEditPersonalAccount: (account) => latest.current.onEditPersonalAccount(account),
    }),
    [],
  );
  const is_edited = (row: AccountRowData) => row.personal !== undefined && row.kind !== "source" && row.personal.id === editing;
  // An account opened for editing is rendered however far down it is.
  const revealed = useRevealedCount(rows.length, ACCOUNT_ROWS_STEP, Math.max(ACCOUNT_ROWS_STEP, rows.findIndex(is_edited) + 1));
  if (rows.length === 0) return <p className="muted">{t("resource.noAccounts")}</p>;
  return (
    <table className="accounts-table data-table">
      <thead>
        <tr>
          <th>{t("resource.login")}</th>
          <th>{t("resource.password")}</th>
          <th>{t("resource.otp")}</th>
          <th>{t("resource.status")}</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {rows.slice(0, revealed.count).map((row) => (
          <AccountRow key={row.key} profileId={profileId} row={row} canEdit={canEdit} restricted={restricted} editing={is_edited(row)} onInlineEdit={setEditing} on={handlers} />
        ))}
        {revealed.more && (
          <tr ref={revealed.sentinelRef} className="reveal-more" aria-hidden="true">
            <td colSpan={5} />
          </tr>
        )}
      </tbody>
    </table>
  );
}

interface AccountRowProps {
  profileId: string;
  row: AccountRowData;
  canEdit: boolean;
  restricted: boolean;
  editing: boolean;
  onInlineEdit: (id: number | null) => void;
  on: AccountsHandlers;
}

const AccountRow = memo(function AccountRow({ profileId, row, canEdit, restricted, editing, onInlineEdit, on }: AccountRowProps) {
  const { t } = useI18n();
  const { openContextMenu } = useSharing();
  const { entry, personal } = row;
  const target: ShareTarget | null = entry && reference(entry.auth_source_resource_id) === null ? { kind: "entry", id: entry.id, name: entry.name } : null;
  const menu = (event: MouseEvent | KeyboardEvent) => openContextMenu(target, [], event);
  const open = () => {
    if (entry) return row.kind === "source" ? on.onEditEntry(entry) : on.onSelect(entry);
    if (!personal) return;
    if (row.kind === "source") on.onEditPersonalAccount(personal);
    else if (canEdit) onInlineEdit(personal.id);
  };
  const edit = () => {
    if (entry) on.onEditEntry(entry);
    else if (personal && row.kind === "source") on.onEditPersonalAccount(personal);
    else if (personal) onInlineEdit(personal.id);
  };
  const remove = async () => {
    const ask = entry ? t("entry.deleteConfirm", { name: row.name }) : t("resource.personalDeleteConfirm", { name: row.name });
    if (!window.confirm(ask)) return;
    try {
      if (entry) await delete_entry(profileId, entry.id);
      else if (personal) await delete_personal_account(profileId, personal.id);
      on.onChanged();
    } catch (failure) {
      window.alert(failure_text(failure));
    }
  };
  const restricted_entry = restricted && entry !== undefined;
  const kind_label = row.kind === "personal" ? t("account.kind.personal") : row.kind === "shared" ? t("account.kind.shared") : t("account.fromSource");
  return (
    <Fragment>
      <tr className="account-name-row" onContextMenu={menu} onKeyDown={menu}>
        <td colSpan={5}>
          <button type="button" className="account-name" onClick={open}>
            <span className="account-name-label">{row.name}</span>
            <span className={`account-kind account-kind--${row.kind}`}>
              {kind_label}
              {row.kind === "source" && row.sourceName ? ` · ${row.sourceName}` : ""}
            </span>
          </button>
        </td>
      </tr>
      <tr className="account-row" onContextMenu={menu} onKeyDown={menu}>
        <td>
          {row.username !== "" && (
            <span className="copy-cell">
              <span className="account-username">{row.username}</span>
              <button type="button" className="icon-button" title={t("common.copy")} aria-label={t("common.copy")} onClick={own_click(() => void copy_to_clipboard(row.username))}>
                <CopyGlyph width={14} height={14} />
              </button>
            </span>
          )}
        </td>
        <td>
          {row.password !== "" ? (
            <CopyCell value={row.password} secret />
          ) : restricted_entry ? (
            <SecretCopyButton profileId={profileId} entryId={entry.id} kind="password" />
          ) : (
            <span className="muted">—</span>
          )}
        </td>
        <td>
          {looks_like_otp_secret(row.otpSecret) ? (
            <OtpCodeChip secret={row.otpSecret} />
          ) : restricted_entry ? (
            <SecretCopyButton profileId={profileId} entryId={entry.id} kind="otp" />
          ) : (
            <span className="muted">—</span>
          )}
        </td>
        <td>
          {row.expiresAt && <ExpiryBadge date={row.expiresAt} />}
          {!row.expiresAt && <span className="muted">—</span>}
        </td>
        <td className="account-actions">
          <button type="button" className="icon-button" title={t("resource.open")} aria-label={t("resource.open")} onClick={own_click(open)}>
            <ChevronRightGlyph width={14} height={14} />
          </button>
          {canEdit && (
            <button type="button" className="icon-button" title={t("common.edit")} aria-label={t("common.edit")} onClick={own_click(edit)}>
              <PencilGlyph />
            </button>
          )}
          {canEdit && row.kind !== "source" && (
            <button type="button" className="icon-button danger" title={t("common.delete")} aria-label={t("common.delete")} onClick={own_click(() => void remove())}>
              <BinGlyph />
            </button>
          )}
        </td>
      </tr>
      {editing && personal && (
        <tr className="account-edit-row">
          <td colSpan={5}>
            <PersonalAccountForm
              profileId={profileId}
              account={personal}
              onDone={() => {
                onInlineEdit(null);
                on.onChanged();
              }}
              onCancel={() => onInlineEdit(null)}
            />
          </td>
        </tr>
      )}
    </Fragment>
  );
});

/** An empty field is no period; anything else its number (the native check refuses a bad one). */
export const period_of = (text: string): number | null => (text.trim() === "" ? null : Number(text));

interface AccountFields {
  name: string;
  username: string;
  password: string;
  otpSecret: string;
  expiresAt: string;
  period: string;
}

interface AccountFormProps<T extends AccountFields> {
  className: string;
  title: string;
  initial: T;
  /** Labels of the name, login, password and expiry fields, and the password's placeholder. */
  labels: { name: string; username: string; password: string; expires: string; passwordPlaceholder?: string };
  /** Fields shown before the common ones and after them, for this draft. */
  before?: (draft: T, change: (patch: Partial<T>) => void) => ReactNode;
  after?: (draft: T, change: (patch: Partial<T>) => void) => ReactNode;
  send: (draft: T) => Promise<unknown>;
  onDone: () => void;
  onCancel: () => void;
}

/** An account form: the draft with the guard, the checks of name and login, one save and its error. */
function AccountForm<T extends AccountFields>({ className, title, initial, labels, before, after, send, onDone, onCancel }: AccountFormProps<T>) {
  const { t } = useI18n();
  const { navigate } = useNavigationGuard();
  const [draft, setDraft] = useState<T>(initial);
  const { busy, error, setError, run } = useSubmitState();
  const change = (patch: Partial<T>) => setDraft((current) => ({ ...current, ...patch }));
  const complete = draft.name.trim() !== "" && draft.username.trim() !== "";
  const save = async (): Promise<boolean> => {
    if (!complete) {
      setError(t("ux.invalidForm"));
      return false;
    }
    return run(async () => {
      await send(draft);
      onDone();
    });
  };
  const guarded_save = useDraftGuard(draft, save);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void guarded_save();
  };
  return (
    <form className={className} onSubmit={submit}>
      <h3>{title}</h3>
      {before?.(draft, change)}
      <label>
        {labels.name}
        <input autoFocus value={draft.name} onChange={(event) => change({ name: event.target.value } as Partial<T>)} />
      </label>
      <label>
        {labels.username}
        <input value={draft.username} onChange={(event) => change({ username: event.target.value } as Partial<T>)} />
      </label>
      <label>
        {labels.password}
        <span className="row">
          <input
            type="password"
            autoComplete="new-password"
            placeholder={labels.passwordPlaceholder}
            value={draft.password}
            onChange={(event) => change({ password: event.target.value } as Partial<T>)}
          />
          <GeneratePasswordButton disabled={busy} onGenerate={(password) => change({ password } as Partial<T>)} />
        </span>
      </label>
      <OtpSecretField value={draft.otpSecret} disabled={busy} onChange={(otpSecret) => change({ otpSecret } as Partial<T>)} />
      <label>
        {labels.expires}
        <input type="date" value={draft.expiresAt} onChange={(event) => change({ expiresAt: event.target.value } as Partial<T>)} />
      </label>
      <label>
        {t("resource.personalPeriod")}
        <input type="number" min={1} max={3650} value={draft.period} onChange={(event) => change({ period: event.target.value } as Partial<T>)} />
        <span className="muted small">{t("resource.personalPeriodHint")}</span>
      </label>
      {after?.(draft, change)}
      <FormFooter
        error={error}
        busy={busy}
        canSave={complete}
        cancelLabel={t("common.cancel")}
        saveLabel={t("common.save")}
        savingLabel={t("common.saving")}
        onCancel={() => void navigate(onCancel)}
      />
    </form>
  );
}

const trimmed_fields = (draft: AccountFields) => ({
  name: draft.name.trim(),
  username: draft.username.trim(),
  password: draft.password,
  otpSecret: draft.otpSecret.trim(),
  expiresAt: draft.expiresAt,
  passwordPeriodDays: period_of(draft.period),
});

interface NewAccountDraft extends AccountFields {
  personal: boolean;
  note: string;
}

export function NewAccountForm({ profileId, resourceId, onDone, onCancel }: { profileId: string; resourceId: number; onDone: () => void; onCancel: () => void }) {
  const { t } = useI18n();
  const initial: NewAccountDraft = { personal: false, name: "", username: "", password: "", otpSecret: "", expiresAt: "", period: "", note: "" };
  return (
    <AccountForm
      className="form-card account-form"
      title={t("account.new")}
      initial={initial}
      labels={{ name: t("account.name"), username: t("account.username"), password: t("account.password"), expires: t("account.expires") }}
      before={(draft, change) => (
        <>
          <p className="muted">{t("ux.sharedHint")}</p>
          <label className="checkbox">
            <input type="checkbox" checked={draft.personal} onChange={(event) => change({ personal: event.target.checked })} />
            {t("account.isPersonal")}
          </label>
        </>
      )}
      after={(draft, change) =>
        !draft.personal && (
          <label>
            {t("account.note")}
            <textarea rows={2} value={draft.note} onChange={(event) => change({ note: event.target.value })} />
          </label>
        )
      }
      send={(draft) => {
        const fields = { profileId, resourceId, ...trimmed_fields(draft) };
        return draft.personal ? save_personal_account({ ...fields, personalAccountId: null }) : save_entry({ ...fields, entryId: null, note: draft.note, authSourceResourceId: null });
      }}
      onDone={onDone}
      onCancel={onCancel}
    />
  );
}

/** Editing a personal account; an empty password keeps the stored one. */
export function PersonalAccountForm({ profileId, account, onDone, onCancel }: { profileId: string; account: PersonalAccount; onDone: () => void; onCancel: () => void }) {
  const { t } = useI18n();
  const initial: AccountFields = {
    name: account.name,
    username: account.username ?? "",
    password: "",
    otpSecret: account.otp_secret ?? "",
    expiresAt: account.expires_at ?? "",
    period: account.password_period_days ? String(account.password_period_days) : "",
  };
  return (
    <AccountForm
      className="form-card"
      title={t("resource.personalEdit")}
      initial={initial}
      labels={{
        name: t("resource.personalName"),
        username: t("resource.personalUsername"),
        password: t("resource.personalPassword"),
        expires: t("resource.personalExpires"),
        passwordPlaceholder: t("sharedAccounts.passwordHint"),
      }}
      send={(draft) => save_personal_account({ profileId, personalAccountId: account.id, resourceId: account.resource_id, ...trimmed_fields(draft) })}
      onDone={onDone}
      onCancel={onCancel}
    />
  );
}
