// The node's access teams: a node administrator creates, renames, re-roles and deletes them; a node
// administrator or an administrator of a team changes its members, each change saved at once.

import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { access_teams, delete_access_team, save_access_team, set_access_team_user, share_recipients } from "../core/commands";
import { translate_with_saved_language, useI18n } from "../core/i18n";
import { TranslatedText } from "../core/message_translation";
import type { AccessTeam, AccessTeamRole, ShareRecipient } from "../core/records";
import { useSubmitState } from "../core/submit_state";
import { useDraftGuard, useNavigationGuard } from "../core/unsaved_changes_guard";
import { ErrorLine } from "../core/form_parts";
import { sharing_error_text } from "./sharing_errors";

export const ACCESS_TEAM_ROLES: readonly { role: AccessTeamRole; label: string; help: string }[] = [
  { role: "observer", label: "access.observers", help: "access.observerHelp" },
  { role: "editor", label: "access.editors", help: "access.editorHelp" },
  { role: "administrator", label: "access.administrators", help: "access.adminHelp" },
];

/** The role's row; a role of no row reads as an observer's. */
export const team_role_of = (role: unknown) => ACCESS_TEAM_ROLES.find((row) => row.role === role) ?? ACCESS_TEAM_ROLES[0];

export const member_ids = (team: AccessTeam): number[] => (Array.isArray(team.user_ids) ? team.user_ids.filter((id) => typeof id === "number") : []);

/** Node administrators change every team's members; a team's own administrators change its members. */
export function may_change_members(team: AccessTeam | null, globalAdmin: boolean, meId: number | null): boolean {
  if (globalAdmin) return true;
  return team !== null && team.role === "administrator" && meId !== null && member_ids(team).includes(meId);
}

const teams_of = (value: unknown): AccessTeam[] => (Array.isArray(value) ? value.filter((team): team is AccessTeam => team !== null && typeof team === "object" && Number.isInteger(team.id)) : []);
const users_of = (value: unknown): ShareRecipient[] =>
  Array.isArray(value) ? value.filter((recipient): recipient is ShareRecipient => recipient?.kind === "user" && Number.isInteger(recipient.id)) : [];

export interface AccessTeamsPanelProps {
  profileId: string;
  globalAdmin: boolean;
  meId: number | null;
  onChanged: () => void;
}

export function AccessTeamsPanel({ profileId, globalAdmin, meId, onChanged }: AccessTeamsPanelProps) {
  const { t } = useI18n();
  const { navigate } = useNavigationGuard();
  const [teams, setTeams] = useState<AccessTeam[]>([]);
  const [users, setUsers] = useState<ShareRecipient[]>([]);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [creating, setCreating] = useState(false);
  const [busy, setBusy] = useState(false);
  const [loading, setLoading] = useState(true);
  const alive = useRef(true);
  // The team form's save locks the list too: both run on this view's busy flag.
  const { error, setError, run } = useSubmitState({ alive, shared: { busy, setBusy } });
  const [notice, setNotice] = useState("");

  const reload = useCallback(async () => {
    const [team_list, recipients] = await Promise.all([access_teams(profileId), share_recipients(profileId)]);
    if (!alive.current) return;
    const listed = teams_of(team_list);
    setTeams(listed);
    setUsers(users_of(recipients));
    setSelectedId((current) => (current !== null && listed.some((team) => team.id === current) ? current : null));
  }, [profileId]);

  useEffect(() => {
    alive.current = true;
    setLoading(true);
    reload()
      .catch((failure) => alive.current && setError(sharing_error_text(translate_with_saved_language("access.loadTeamsFailed"), failure)))
      .finally(() => alive.current && setLoading(false));
    return () => {
      alive.current = false;
    };
  }, [reload, setError]);

  const selected = teams.find((team) => team.id === selectedId) ?? null;
  const can_change_members = may_change_members(selected, globalAdmin, meId);

  const act = async (lead: string, action: () => Promise<void>) => {
    setNotice("");
    await run(action, (failure) => sharing_error_text(t(lead), failure));
  };

  const change_member = (team: AccessTeam, userId: number, include: boolean) =>
    act("access.changeMembersFailed", async () => {
      await set_access_team_user(profileId, team.id, userId, include);
      await reload();
      if (alive.current) setNotice(translate_with_saved_language("access.membersSaved"));
      onChanged();
    });

  const remove = (team: AccessTeam) => {
    if (!window.confirm(t("access.deleteConfirm", { name: team.name }))) return;
    void act("access.deleteTeamFailed", async () => {
      await delete_access_team(profileId, team.id);
      setSelectedId(null);
      await reload();
      onChanged();
    });
  };

  const team_saved = async (team: AccessTeam) => {
    await reload();
    if (!alive.current) return;
    setSelectedId(team.id);
    setCreating(false);
    setError("");
    setNotice("");
    onChanged();
  };

  const select = (id: number | null, create: boolean) =>
    void navigate(() => {
      setSelectedId(id);
      setCreating(create);
      setError("");
      setNotice("");
    });

  return (
    <div className="access-teams">
      <div className="access-teams-list">
        <div className="access-teams-list-head row">
          <h2>{t("access.teams")}</h2>
          {globalAdmin && (
            <button type="button" disabled={busy || creating} onClick={() => select(null, true)}>
              {t("access.create")}
            </button>
          )}
        </div>
        <p className="muted">{t("access.roleHint")}</p>
        {loading && <p className="muted">{t("access.loading")}</p>}
        {!loading && teams.length === 0 && <p className="muted">{t("access.empty")}</p>}
        {teams.map((team) => (
          <button
            key={team.id}
            type="button"
            className={team.id === selectedId ? "access-team-item selected" : "access-team-item"}
            aria-pressed={team.id === selectedId}
            disabled={busy}
            onClick={() => team.id !== selectedId && select(team.id, false)}
          >
            <span>{team.name}</span>
            <small>
              {t(team_role_of(team.role).label)} · {member_ids(team).length} {t("access.membersCount")}
            </small>
          </button>
        ))}
      </div>
      <div className="access-team-detail">
        {selected || creating ? (
          <>
            <div className="row">
              <h2>{creating ? t("access.newTeam") : selected!.name}</h2>
              {selected && globalAdmin && (
                <button type="button" className="danger-button" disabled={busy} onClick={() => remove(selected)}>
                  {t("ui.delete")}
                </button>
              )}
            </div>
            <AccessTeamForm key={creating ? "new" : selected!.id} profileId={profileId} team={creating ? null : selected} editable={globalAdmin} busy={busy} setBusy={setBusy} onSaved={team_saved} />
            {selected && !creating && (
              <>
                <h3>{t("access.members")}</h3>
                {can_change_members && <p className="muted">{t("access.membersImmediate")}</p>}
                {notice && (
                  <p role="status">
                    <TranslatedText value={notice} />
                  </p>
                )}
                {!can_change_members && <p className="muted">{t("access.membersHint")}</p>}
                <div className="access-team-users">
                  {users.map((user) => {
                    const member = member_ids(selected).includes(user.id);
                    return (
                      <label key={user.id}>
                        <input type="checkbox" checked={member} disabled={busy || !can_change_members} onChange={() => void change_member(selected, user.id, !member)} />
                        {user.name}
                      </label>
                    );
                  })}
                </div>
              </>
            )}
          </>
        ) : (
          <>
            <h2>{t("access.selectTeam")}</h2>
            <p className="muted">{t("access.emptyHint")}</p>
          </>
        )}
        <ErrorLine error={error || null} alert />
      </div>
    </div>
  );
}

interface AccessTeamFormProps {
  profileId: string;
  team: AccessTeam | null;
  editable: boolean;
  busy: boolean;
  setBusy: (busy: boolean) => void;
  onSaved: (team: AccessTeam) => Promise<void>;
}

function AccessTeamForm({ profileId, team, editable, busy, setBusy, onSaved }: AccessTeamFormProps) {
  const { t } = useI18n();
  const [name, setName] = useState(team?.name ?? "");
  const [role, setRole] = useState<AccessTeamRole>(team ? team_role_of(team.role).role : "observer");
  const { error, setError, run } = useSubmitState({ shared: { busy, setBusy } });

  const save = async (): Promise<boolean> => {
    if (name.trim() === "") {
      setError(t("ux.invalidForm"));
      return false;
    }
    return run(
      async () => {
        const saved = await save_access_team(profileId, team?.id ?? null, name.trim(), role);
        await onSaved(saved);
      },
      (failure) => sharing_error_text(t("access.saveTeamFailed"), failure),
    );
  };
  const guarded_save = useDraftGuard({ name, role }, save, editable);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (editable) void guarded_save();
  };

  return (
    <form className="access-team-form" onSubmit={submit}>
      <label>
        {t("access.name")}
        <input required maxLength={100} disabled={!editable || busy} value={name} onChange={(event) => setName(event.target.value)} />
      </label>
      <label>
        {t("access.role")}
        <select disabled={!editable || busy} value={role} onChange={(event) => setRole(event.target.value as AccessTeamRole)}>
          {ACCESS_TEAM_ROLES.map((row) => (
            <option key={row.role} value={row.role}>
              {t(row.label)}
            </option>
          ))}
        </select>
      </label>
      <p className="muted">
        {t(team_role_of(role).help)}
        {t("access.scopeHint")}
      </p>
      {editable && (
        <button type="submit" disabled={name.trim() === "" || busy}>
          {t(team ? "access.saveChanges" : "access.createTeam")}
        </button>
      )}
      <ErrorLine error={error} alert />
    </form>
  );
}
