// Access management: the users of the node with their global roles (for node administrators) and
// the access teams. A role of "admin" is never sent without the explicit promotion question.

import { useState, type FormEvent } from "react";
import { delete_user, save_user, type UserInput } from "../core/commands";
import { translate_with_saved_language, useI18n } from "../core/i18n";
import { failure_text, TranslatedText } from "../core/message_translation";
import { useSubmitState } from "../core/submit_state";
import { ModalDialog } from "../core/modal_dialog";
import { useRevealedCount } from "../core/progressive";
import type { Role, User } from "../core/records";
import { useDraftGuard, useNavigationGuard } from "../core/unsaved_changes_guard";
import { AccessTeamsPanel } from "./access_teams";
import { ErrorLine } from "../core/form_parts";

export const USER_ROLES: readonly Role[] = ["viewer", "editor", "admin"];
export const MIN_PASSWORD = 8;

export type RoleFilter = Role | "all";

/** Users, in tree order, whose name contains the search text (not trimmed, any case) and whose role matches. */
export function filter_users(users: readonly User[], search: string, role: RoleFilter): readonly User[] {
  const needle = search.toLowerCase();
  return users.filter(
    (user) =>
      String(user.username ?? "")
        .toLowerCase()
        .includes(needle) &&
      (role === "all" || user.role === role),
  );
}

/** Saving this role asks the promotion question first: "admin" for a new user or one not yet "admin". */
export const needs_promotion = (user: User | null, role: Role) => role === "admin" && (user === null || user.role !== "admin");

export interface AccessManagementViewProps {
  profileId: string;
  users: readonly User[];
  me: User | null;
  globalAdmin: boolean;
  onChanged: () => void;
}

export function AccessManagementView({ profileId, users, me, globalAdmin, onChanged }: AccessManagementViewProps) {
  const { t } = useI18n();
  const { navigate } = useNavigationGuard();
  const [tab, setTab] = useState<"users" | "teams">(globalAdmin ? "users" : "teams");
  const shown = tab === "users" && globalAdmin ? "users" : "teams";
  const tab_button = (key: "users" | "teams", label: string) => (
    <button key={key} type="button" role="tab" aria-selected={shown === key} className={shown === key ? "tab active" : "tab"} onClick={() => shown !== key && void navigate(() => setTab(key))}>
      {t(label)}
    </button>
  );
  return (
    <section className="access-management">
      <div className="access-management-tabs" role="tablist" aria-label={t("access.title")}>
        {globalAdmin && tab_button("users", "access.users")}
        {tab_button("teams", "access.teams")}
      </div>
      {shown === "users" ? (
        <UsersPanel profileId={profileId} users={users} me={me} onChanged={onChanged} />
      ) : (
        <AccessTeamsPanel profileId={profileId} globalAdmin={globalAdmin} meId={me?.id ?? null} onChanged={onChanged} />
      )}
    </section>
  );
}

interface UsersPanelProps {
  profileId: string;
  users: readonly User[];
  me: User | null;
  onChanged: () => void;
}

function UsersPanel({ profileId, users, me, onChanged }: UsersPanelProps) {
  const { t } = useI18n();
  const { navigate } = useNavigationGuard();
  const [selectedName, setSelectedName] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [search, setSearch] = useState("");
  const [roleFilter, setRoleFilter] = useState<RoleFilter>("all");
  const [notice, setNotice] = useState("");
  const [error, setError] = useState("");
  const [passwordFor, setPasswordFor] = useState<User | null>(null);

  const wanted = selectedName ?? me?.username ?? null;
  const selected = creating ? null : (users.find((user) => user.username === wanted) ?? null);
  const listed = filter_users(users, search, roleFilter);
  const revealed = useRevealedCount(listed.length);

  const form_saved = (username: string, created: boolean) => {
    setSelectedName(username);
    setCreating(false);
    setNotice(translate_with_saved_language(created ? "ux.userCreated" : "ux.saved"));
    onChanged();
  };

  const remove = async (user: User) => {
    if (!window.confirm(t("users.deleteConfirm", { username: user.username }))) return;
    setError("");
    try {
      await delete_user(profileId, user.id);
      setSelectedName(null);
      setNotice(translate_with_saved_language("ux.saved"));
      onChanged();
    } catch (failure) {
      setError(failure_text(failure));
    }
  };

  return (
    <div className="layout">
      <aside className="sidebar">
        <h2>{t("users.title")}</h2>
        <input type="search" aria-label={t("ux.userSearch")} placeholder={t("ux.userSearch")} value={search} onChange={(event) => setSearch(event.target.value)} />
        <label>
          {t("users.role")}
          <select value={roleFilter} onChange={(event) => setRoleFilter(event.target.value as RoleFilter)}>
            <option value="all">{t("ux.allRoles")}</option>
            {USER_ROLES.map((role) => (
              <option key={role} value={role}>
                {t(`ux.role.${role}`)}
              </option>
            ))}
          </select>
        </label>
        <div className="users-list">
          {listed.slice(0, revealed.count).map((user) => (
            <button
              key={user.id}
              type="button"
              className={selected?.id === user.id ? "row-button selected" : "row-button"}
              onClick={() =>
                void navigate(() => {
                  setCreating(false);
                  setSelectedName(user.username);
                  setNotice("");
                })
              }
            >
              <span>
                {user.username}
                {me && user.id === me.id ? ` ${t("users.you")}` : ""}
              </span>
              <span className="badge">{t(`ux.role.${user.role}`)}</span>
            </button>
          ))}
          {revealed.more && <div ref={revealed.sentinelRef} className="reveal-more" aria-hidden="true" />}
          {listed.length === 0 && <p className="muted">{t("ux.noUsers")}</p>}
        </div>
        <button
          type="button"
          onClick={() =>
            void navigate(() => {
              setCreating(true);
              setNotice("");
            })
          }
        >
          + {t("users.addTitle")}
        </button>
      </aside>
      <div className="content">
        {notice && (
          <p role="status">
            <TranslatedText value={notice} />
          </p>
        )}
        <ErrorLine error={error || null} alert />
        <h1>{creating ? t("users.addTitle") : selected ? selected.username : t("users.select")}</h1>
        {(creating || selected) && <UserForm key={creating ? "new" : `${selected!.id}:${selected!.role}`} profileId={profileId} user={creating ? null : selected} onSaved={form_saved} />}
        {selected && !creating && (
          <div className="row">
            <button type="button" onClick={() => void navigate(() => setPasswordFor(selected))}>
              {t("ux.setPassword")}
            </button>
            {selected.id !== me?.id && (
              <button type="button" className="danger-button" onClick={() => void navigate(() => void remove(selected))}>
                {t("users.delete")}
              </button>
            )}
          </div>
        )}
      </div>
      {passwordFor && (
        <SetPasswordDialog
          profileId={profileId}
          user={passwordFor}
          onClose={() => setPasswordFor(null)}
          onSaved={() => {
            setPasswordFor(null);
            setNotice(translate_with_saved_language("ux.passwordUpdated"));
          }}
        />
      )}
    </div>
  );
}

function RoleSelect({ role, disabled, onChange }: { role: Role; disabled: boolean; onChange: (role: Role) => void }) {
  const { t } = useI18n();
  return (
    <div className="role-select">
      <label>
        {t("users.role")}
        <select value={role} disabled={disabled} onChange={(event) => onChange(event.target.value as Role)}>
          {USER_ROLES.map((option) => (
            <option key={option} value={option}>
              {t(`ux.role.${option}`)}
            </option>
          ))}
        </select>
      </label>
      <span className="muted">{t(`ux.role.${role}Hint`)}</span>
    </div>
  );
}

interface UserFormProps {
  profileId: string;
  user: User | null;
  onSaved: (username: string, created: boolean) => void;
}

function UserForm({ profileId, user, onSaved }: UserFormProps) {
  const { t } = useI18n();
  const [username, setUsername] = useState(user?.username ?? "");
  const [password, setPassword] = useState("");
  const [role, setRole] = useState<Role>(user && USER_ROLES.includes(user.role) ? user.role : "viewer");
  const { busy: saving, error, setError, run } = useSubmitState();
  const [question, setQuestion] = useState<((granted: boolean) => void) | null>(null);

  const ask_promotion = () => new Promise<boolean>((answer) => setQuestion(() => answer));
  const answer = (granted: boolean) => {
    question?.(granted);
    setQuestion(null);
  };

  const save = async (): Promise<boolean> => {
    const name = username.trim();
    if (name === "" || (user === null && password.length < MIN_PASSWORD)) {
      setError(t("ux.invalidForm"));
      return false;
    }
    if (needs_promotion(user, role) && !(await ask_promotion())) return false;
    return run(async () => {
      const input: UserInput = { profileId, userId: user?.id ?? null, username: name, role, ...(user === null ? { password } : {}) };
      await save_user(input);
      setPassword("");
      onSaved(name, user === null);
    });
  };
  const guarded_save = useDraftGuard({ username, password, role }, save);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void guarded_save();
  };
  const locked = saving || question !== null;

  return (
    <>
      <form className="card form-card admin-form" noValidate onSubmit={submit}>
        {user === null && (
          <>
            <label>
              {t("users.login")}
              <input required autoFocus disabled={locked} value={username} onChange={(event) => setUsername(event.target.value)} />
            </label>
            <label>
              {t("users.passwordHint")}
              <input type="password" required minLength={MIN_PASSWORD} autoComplete="new-password" disabled={locked} value={password} onChange={(event) => setPassword(event.target.value)} />
            </label>
          </>
        )}
        <RoleSelect role={role} disabled={locked} onChange={setRole} />
        <p className="muted">{t("ux.roleTiming")}</p>
        <button type="submit" disabled={locked || (user !== null && role === user.role)}>
          {t(saving ? "common.saving" : user ? "common.save" : "users.add")}
        </button>
      </form>
      <ErrorLine error={error} alert />
      {question && (
        <ModalDialog title={t("ux.promote")} onClose={() => answer(false)}>
          <p>{t("ux.promoteHint")}</p>
          <div className="row end">
            <button type="button" className="ghost" data-autofocus onClick={() => answer(false)}>
              {t("common.cancel")}
            </button>
            <button type="button" onClick={() => answer(true)}>
              {t("ux.promote")}
            </button>
          </div>
        </ModalDialog>
      )}
    </>
  );
}

interface SetPasswordDialogProps {
  profileId: string;
  user: User;
  onClose: () => void;
  onSaved: () => void;
}

function SetPasswordDialog({ profileId, user, onClose, onSaved }: SetPasswordDialogProps) {
  const { t } = useI18n();
  const { navigate } = useNavigationGuard();
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [shown, setShown] = useState(false);
  const { busy: saving, error, setError, run } = useSubmitState();
  const acceptable = password.length >= MIN_PASSWORD && password === confirmation;

  const save = async (): Promise<boolean> => {
    if (!acceptable) {
      setError(t("ux.invalidForm"));
      return false;
    }
    return run(async () => {
      await save_user({ profileId, userId: user.id, username: user.username, password });
      setPassword("");
      setConfirmation("");
      onSaved();
    });
  };
  const guarded_save = useDraftGuard({ password, confirmation }, save);
  const close = () => {
    if (!saving) void navigate(onClose);
  };

  return (
    <ModalDialog title={`${t("ux.setPassword")} · ${user.username}`} onClose={close} canClose={!saving}>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void guarded_save();
        }}
      >
        <label>
          {t("users.passwordHint")}
          <input
            type={shown ? "text" : "password"}
            required
            minLength={MIN_PASSWORD}
            data-autofocus
            autoComplete="new-password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </label>
        <button type="button" className="ghost small" onClick={() => setShown((value) => !value)}>
          {t(shown ? "common.hide" : "common.show")}
        </button>
        <label>
          {t("ux.passwordConfirm")}
          <input type="password" required autoComplete="new-password" value={confirmation} onChange={(event) => setConfirmation(event.target.value)} />
        </label>
        {confirmation !== "" && confirmation !== password && <p role="alert">{t("ux.passwordMismatch")}</p>}
        <ErrorLine error={error} alert />
        <div className="row end">
          <button type="button" className="ghost" disabled={saving} onClick={close}>
            {t("common.cancel")}
          </button>
          <button type="submit" disabled={saving || !acceptable}>
            {t(saving ? "common.saving" : "common.save")}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
