// A project's contacts: the member list as cards or a table, and the card of one member that shows,
// edits or creates it. Contacts are cards only: they create no login and grant no rights.

import { useId, useState, type FormEvent, type KeyboardEvent, type MouseEvent } from "react";
import { copy_to_clipboard, delete_member, save_member } from "../core/commands";
import { BinGlyph, CopyGlyph, PencilGlyph, TeamGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { failure_text, TranslatedText } from "../core/message_translation";
import type { TeamMember } from "../core/records";
import { useSubmitState } from "../core/submit_state";
import { useDraftGuard, useNavigationGuard } from "../core/unsaved_changes_guard";

export const MEMBER_ROLE_KEYS = [
  "member.role.projectManager",
  "member.role.backend",
  "member.role.frontend",
  "member.role.devops",
  "member.role.qa",
  "member.role.analyst",
  "member.role.designer",
  "member.role.techLead",
  "member.role.architect",
  "member.role.sre",
  "member.role.security",
] as const;

const CardsGlyph = () => (
  <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
    <rect x="4" y="4" width="6" height="6" />
    <rect x="14" y="4" width="6" height="6" />
    <rect x="4" y="14" width="6" height="6" />
    <rect x="14" y="14" width="6" height="6" />
  </svg>
);

const ListGlyph = () => (
  <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
    <path d="M9 6h11M9 12h11M9 18h11" />
    <circle cx="4.5" cy="6" r="1" />
    <circle cx="4.5" cy="12" r="1" />
    <circle cx="4.5" cy="18" r="1" />
  </svg>
);

export interface TeamViewProps {
  members: readonly TeamMember[];
  canEdit: boolean;
  onNew: () => void;
  onOpen: (member: TeamMember, editing: boolean) => void;
  onDelete: (member: TeamMember) => void;
}

export function TeamView({ members, canEdit, onNew, onOpen, onDelete }: TeamViewProps) {
  const { t } = useI18n();
  const [mode, setMode] = useState<"cards" | "table">("table");
  const actions = (member: TeamMember) =>
    canEdit && (
      <span className="member-actions">
        <button type="button" className="icon-button" title={t("member.edit")} aria-label={t("member.edit")} onClick={(event: MouseEvent) => (event.stopPropagation(), onOpen(member, true))}>
          <PencilGlyph />
        </button>
        <button
          type="button"
          className="icon-button danger-button"
          title={t("member.delete")}
          aria-label={t("member.delete")}
          onClick={(event: MouseEvent) => (event.stopPropagation(), onDelete(member))}
        >
          <BinGlyph />
        </button>
      </span>
    );
  const open_by_key = (event: KeyboardEvent, member: TeamMember) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    onOpen(member, false);
  };
  const dash = (value: string) => (value ? value : "—");

  return (
    <div className="detail">
      <div className="detail-header">
        <h2>{t("team.title")}</h2>
        <span className="mode-switch">
          <button type="button" className={mode === "cards" ? "active" : undefined} onClick={() => setMode("cards")}>
            <CardsGlyph /> {t("team.cards")}
          </button>
          <button type="button" className={mode === "table" ? "active" : undefined} onClick={() => setMode("table")}>
            <ListGlyph /> {t("team.table")}
          </button>
        </span>
        {canEdit && (
          <button type="button" onClick={onNew}>
            {t("team.add")}
          </button>
        )}
      </div>
      <p className="muted">{t("ux.teamHint")}</p>
      {members.length === 0 ? (
        <p className="muted">{t("team.empty")}</p>
      ) : mode === "cards" ? (
        <div className="member-cards">
          {members.map((member) => (
            <div key={member.id} className="member-card" role="button" tabIndex={0} onClick={() => onOpen(member, false)} onKeyDown={(event) => open_by_key(event, member)}>
              <div className="member-card-head">
                <TeamGlyph /> <strong>{member.name}</strong>
                {actions(member)}
              </div>
              {member.role && <span className="badge">{member.role}</span>}
              {member.email && <small className="muted">{member.email}</small>}
              {member.telegram && <small className="muted">{member.telegram}</small>}
            </div>
          ))}
        </div>
      ) : (
        <table className="data-table member-table">
          <thead>
            <tr>
              <th>{t("team.name")}</th>
              <th>{t("team.role")}</th>
              <th>{t("team.email")}</th>
              <th>{t("team.telegram")}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {members.map((member) => (
              <tr key={member.id}>
                <td>
                  <button type="button" className="link-button" onClick={() => onOpen(member, false)}>
                    {member.name}
                  </button>
                </td>
                <td>{member.role ? <span className="badge">{member.role}</span> : "—"}</td>
                <td>{dash(member.email)}</td>
                <td>{dash(member.telegram)}</td>
                <td className="actions">{actions(member)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

interface MemberDraft {
  name: string;
  role: string;
  email: string;
  telegram: string;
}

const DRAFT_FIELDS: readonly (keyof MemberDraft)[] = ["name", "role", "email", "telegram"];

const draft_of = (member: TeamMember | null): MemberDraft => ({
  name: member?.name ?? "",
  role: member?.role ?? "",
  email: member?.email ?? "",
  telegram: member?.telegram ?? "",
});

export interface MemberCardProps {
  profileId: string;
  projectId: number;
  member: TeamMember | null;
  startEditing: boolean;
  online: boolean;
  canEdit: boolean;
  onBack: () => void;
  onSaved: () => void;
  onDeleted: () => void;
}

export function MemberCard({ profileId, projectId, member, startEditing, online, canEdit, onBack, onSaved, onDeleted }: MemberCardProps) {
  const { t } = useI18n();
  const { navigate } = useNavigationGuard();
  const suggestions = useId();
  const [draft, setDraft] = useState<MemberDraft>(() => draft_of(member));
  const [editing, setEditing] = useState(member === null || startEditing);
  const { busy, error, setError, run } = useSubmitState();
  const set = (change: Partial<MemberDraft>) => setDraft((current) => ({ ...current, ...change }));

  const save = async (): Promise<boolean> => {
    if (draft.name.trim() === "") {
      setError(t("ux.invalidForm"));
      return false;
    }
    const saved = await run(async () => {
      await save_member({ profileId, memberId: member?.id ?? null, projectId, name: draft.name.trim(), role: draft.role, email: draft.email, telegram: draft.telegram });
    });
    if (saved) {
      setEditing(false);
      onSaved();
    }
    return saved;
  };
  const guarded_save = useDraftGuard(draft, save, editing);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void guarded_save();
  };
  const cancel = () =>
    void navigate(() => {
      setDraft(draft_of(member));
      setError(null);
      if (member === null) onBack();
      else setEditing(false);
    });
  const remove = async () => {
    if (!member || !window.confirm(t("member.deleteConfirm", { name: member.name }))) return;
    setError(null);
    try {
      await delete_member(profileId, member.id);
      onDeleted();
    } catch (failure) {
      setError(failure_text(failure));
    }
  };

  const copy_row = (label: string, value: string) =>
    value && (
      <tr>
        <th>{label}</th>
        <td>
          <code>{value}</code>
          <button type="button" className="icon-button" title={t("member.copy")} aria-label={t("member.copy")} onClick={() => void copy_to_clipboard(value)}>
            <CopyGlyph />
          </button>
        </td>
      </tr>
    );

  if (!editing) {
    return (
      <div className="detail">
        <div className="detail-header">
          <button type="button" className="ghost" title={t("member.back")} aria-label={t("member.back")} onClick={onBack}>
            ←
          </button>
          <h2>{draft.name}</h2>
          {canEdit && (
            <span className="header-actions">
              <button type="button" className="icon-button" title={t("member.edit")} aria-label={t("member.edit")} onClick={() => setEditing(true)}>
                <PencilGlyph />
              </button>
              <button type="button" className="icon-button danger-button" title={t("member.delete")} aria-label={t("member.delete")} onClick={() => void remove()}>
                <BinGlyph />
              </button>
            </span>
          )}
        </div>
        <table className="fields-table">
          <tbody>
            {draft.role && (
              <tr>
                <th>{t("member.role")}</th>
                <td>{draft.role}</td>
              </tr>
            )}
            {copy_row(t("member.email"), draft.email)}
            {copy_row(t("member.telegram"), draft.telegram)}
          </tbody>
        </table>
        {error && (
          <p className="error" role="alert">
            <TranslatedText value={error} />
          </p>
        )}
        {!online && <p className="muted">{t("member.offline")}</p>}
      </div>
    );
  }

  return (
    <form className="detail" onSubmit={submit}>
      <datalist id={suggestions}>
        {MEMBER_ROLE_KEYS.map((key) => (
          <option key={key} value={t(key)} />
        ))}
      </datalist>
      <div className="detail-header">
        <input
          className="title-input"
          aria-label={t("member.placeholder")}
          placeholder={t("member.placeholder")}
          value={draft.name}
          autoFocus
          onChange={(event) => set({ name: event.target.value })}
        />
        <span className="header-actions">
          <button type="button" className="ghost" disabled={busy} onClick={cancel}>
            {t("member.cancel")}
          </button>
          <button type="submit" disabled={busy || draft.name.trim() === ""}>
            {t(busy ? "member.saving" : "member.save")}
          </button>
        </span>
      </div>
      <table className="fields-table">
        <tbody>
          {DRAFT_FIELDS.map((field) => (
            <tr key={field}>
              <th>{t(`member.${field}`)}</th>
              <td>
                <input aria-label={t(`member.${field}`)} list={field === "role" ? suggestions : undefined} value={draft[field]} onChange={(event) => set({ [field]: event.target.value })} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {error && (
        <p className="error" role="alert">
          <TranslatedText value={error} />
        </p>
      )}
    </form>
  );
}
