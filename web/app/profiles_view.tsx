// The client's connections ("nodes"): a list in a resizable sidebar, the card of one profile, and
// the forms that connect a server node or create the local node.

import { useState, type FormEvent, type KeyboardEvent, type MouseEvent } from "react";
import { add_profile, create_local_profile } from "../core/commands";
import { CloseGlyph, CopyGlyph, GlobeGlyph, HomeGlyph } from "../core/glyphs";
import { format_datetime, useI18n } from "../core/i18n";
import { TranslatedText } from "../core/message_translation";
import type { ContourSummary, ProfileSummary } from "../core/records";
import { PROFILES_SIDEBAR, useSidebarWidth } from "../core/sidebar_width";
import { useSubmitState } from "../core/submit_state";
import { useDraftGuard, useNavigationGuard } from "../core/unsaved_changes_guard";

const PlugIcon = () => (
  <svg className="ui-icon" viewBox="0 0 14 14" width="14" height="14" fill="none" stroke="currentColor" strokeWidth={1.3} strokeLinecap="round" aria-hidden="true" focusable="false">
    <path d="M5 1.5v3M9 1.5v3M3.5 4.5h7v2a3.5 3.5 0 0 1-7 0zM7 10v2.5" />
  </svg>
);

const PencilIcon = () => (
  <svg
    className="ui-icon"
    viewBox="0 0 14 14"
    width="14"
    height="14"
    fill="none"
    stroke="currentColor"
    strokeWidth={1.3}
    strokeLinecap="round"
    strokeLinejoin="round"
    aria-hidden="true"
    focusable="false"
  >
    <path d="M9.5 2l2.5 2.5L5 11.5H2.5V9z" />
  </svg>
);

const ProfileGlyph = ({ profile }: { profile: ProfileSummary }) => (profile.kind === "local" ? <HomeGlyph /> : <GlobeGlyph />);

/** Buttons inside a row act for themselves only. */
const own = (action: () => void) => (event: MouseEvent) => {
  event.stopPropagation();
  action();
};

export interface ProfilesViewProps {
  profiles: readonly ProfileSummary[];
  contours: readonly ContourSummary[];
  currentProfileId: string;
  online: boolean;
  onSelect: (id: string) => void;
  onRemove: (id: string) => void;
  onRename: (id: string, name: string) => void;
  onAdded: (summary: ProfileSummary) => void;
}

export function ProfilesView({ profiles, contours, currentProfileId, online, onSelect, onRemove, onRename, onAdded }: ProfilesViewProps) {
  const { t } = useI18n();
  const { navigate } = useNavigationGuard();
  const [highlighted, setHighlighted] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const sidebar = useSidebarWidth(PROFILES_SIDEBAR);
  const shown_id = adding ? null : (highlighted ?? (currentProfileId || null) ?? profiles[0]?.id ?? null);
  const shown = profiles.find((p) => p.id === shown_id) ?? null;
  const has_local = profiles.some((p) => p.kind === "local");

  const row_keys = (event: KeyboardEvent, id: string) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    void navigate(() => {
      setAdding(false);
      setHighlighted(id);
    });
  };

  return (
    <div className="layout">
      <aside className="sidebar tools-sidebar profiles-sidebar" style={{ "--sidebar-width": `${sidebar.width}px` } as React.CSSProperties}>
        {profiles.length === 0 && <p className="muted">{t("profiles.none")}</p>}
        {profiles.map((profile) => {
          const selected = profile.id === shown_id;
          const connected = profile.id === currentProfileId;
          return (
            <div
              key={profile.id}
              className={["tree-row", selected && "selected", connected && "connected"].filter(Boolean).join(" ")}
              role="button"
              tabIndex={0}
              onClick={() =>
                void navigate(() => {
                  setAdding(false);
                  setHighlighted(profile.id);
                })
              }
              onKeyDown={(event) => row_keys(event, profile.id)}
            >
              <span className="tree-icon">
                <ProfileGlyph profile={profile} />
              </span>
              <span className="tree-name">{profile.name}</span>
              <span className="tree-actions">
                {!connected && (
                  <button type="button" className="icon-button" title={t("profiles.connect")} aria-label={t("profiles.connect")} onClick={own(() => onSelect(profile.id))}>
                    <PlugIcon />
                  </button>
                )}
                <button type="button" className="icon-button danger" title={t("profiles.disconnect")} aria-label={t("profiles.disconnect")} onClick={own(() => onRemove(profile.id))}>
                  <CloseGlyph />
                </button>
              </span>
            </div>
          );
        })}
        <button type="button" className={adding ? "tree-add tree-add-bottom active" : "tree-add tree-add-bottom"} onClick={() => void navigate(() => setAdding((value) => !value))}>
          {t("profiles.addShort")}
        </button>
      </aside>
      <div className="sidebar-resizer" onMouseDown={sidebar.startResize} />
      <main className="content">
        <h2>{t("profiles.title")}</h2>
        {adding ? (
          <AddProfileForms hasLocal={has_local} onAdded={onAdded} onCancel={() => setAdding(false)} />
        ) : shown ? (
          <ProfileCard
            key={shown.id}
            profile={shown}
            contour={contours.find((c) => c.profile_id === shown.id) ?? null}
            currentProfileId={currentProfileId}
            online={online}
            onSelect={onSelect}
            onRemove={onRemove}
            onRename={onRename}
          />
        ) : (
          <p className="muted">{t("profiles.select")}</p>
        )}
      </main>
    </div>
  );
}

export interface ProfileCardProps {
  profile: ProfileSummary;
  contour: ContourSummary | null;
  currentProfileId: string;
  online: boolean;
  onSelect: (id: string) => void;
  onRemove: (id: string) => void;
  onRename: (id: string, name: string) => void;
}

/** Shown per profile (its owner gives it the profile id as key), so a rename never carries over. */
export function ProfileCard({ profile, contour, currentProfileId, online, onSelect, onRemove, onRename }: ProfileCardProps) {
  const { t, lang } = useI18n();
  const [renaming, setRenaming] = useState(false);
  const [name, setName] = useState(profile.name);
  const selected = profile.id === currentProfileId;

  const save = (event?: FormEvent) => {
    event?.preventDefault();
    const trimmed = name.trim();
    if (trimmed !== "" && trimmed !== profile.name) onRename(profile.id, trimmed);
    setRenaming(false);
  };

  return (
    <section className="card">
      <form className="detail-header" onSubmit={save}>
        <ProfileGlyph profile={profile} />
        {renaming ? <input className="title-input" autoFocus aria-label={t("profiles.rename")} value={name} onChange={(event) => setName(event.target.value)} /> : <h3>{profile.name}</h3>}
        {selected && <span className={online ? "badge ok" : "badge off"} title={t(online ? "status.online" : "status.offline")} />}
        <span className="spacer" />
        {renaming ? (
          <>
            <button type="button" className="ghost" onClick={() => setRenaming(false)}>
              {t("profiles.cancel")}
            </button>
            <button type="submit">{t("profiles.save")}</button>
          </>
        ) : (
          <>
            <button
              type="button"
              className="icon-button"
              title={t("profiles.rename")}
              aria-label={t("profiles.rename")}
              onClick={() => {
                setName(profile.name);
                setRenaming(true);
              }}
            >
              <PencilIcon />
            </button>
            {selected ? (
              <button type="button" className="danger-button" onClick={() => onRemove(profile.id)}>
                {t("profiles.disconnect")}
              </button>
            ) : (
              <button type="button" onClick={() => onSelect(profile.id)}>
                <PlugIcon /> {t("profiles.connect")}
              </button>
            )}
          </>
        )}
      </form>
      <dl className="fields">
        <div>
          <dt className="field-label">{t("profiles.type")}</dt>
          <dd>{t(profile.kind === "local" ? "profiles.typeLocal" : "profiles.typeServer")}</dd>
        </div>
        {profile.kind !== "local" && (
          <>
            <div>
              <dt className="field-label">{t("profiles.address")}</dt>
              <dd className="copy-cell">
                <code>{profile.server_url}</code>
                <button
                  type="button"
                  className="icon-button"
                  title={t("common.copy")}
                  aria-label={t("common.copy")}
                  onClick={() => void navigator.clipboard?.writeText(profile.server_url).catch(() => {})}
                >
                  <CopyGlyph />
                </button>
              </dd>
            </div>
            <div>
              <dt className="field-label">{t("profiles.user")}</dt>
              <dd>{profile.username}</dd>
            </div>
          </>
        )}
        {contour && (
          <>
            <div>
              <dt className="field-label">{t("profiles.checked")}</dt>
              <dd>{contour.checked_at ? format_datetime(lang, contour.checked_at) : "—"}</dd>
            </div>
            <div>
              <dt className="field-label">{t("profiles.version")}</dt>
              <dd>
                {t("ui.revision")} {contour.revision} · {format_datetime(lang, contour.fetched_at)}
              </dd>
            </div>
          </>
        )}
      </dl>
    </section>
  );
}

export interface AddProfileFormsProps {
  hasLocal: boolean;
  onAdded: (summary: ProfileSummary) => void;
  onCancel?: () => void;
}

export function AddProfileForms({ hasLocal, onAdded, onCancel }: AddProfileFormsProps) {
  const { t } = useI18n();
  const { navigate } = useNavigationGuard();
  const [serverUrl, setServerUrl] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [name, setName] = useState("");
  const [localName, setLocalName] = useState("");
  const connecting = useSubmitState();
  const creating = useSubmitState();
  // One error line for both forms: each form clears the other's when it starts.
  const error = connecting.error ?? creating.error;
  const refuse = (form: typeof connecting, other: typeof connecting) => {
    other.setError(null);
    form.setError(t("ux.invalidForm"));
    return false;
  };

  const connect = async (): Promise<boolean> => {
    if (serverUrl.trim() === "" || username.trim() === "" || password === "") return refuse(connecting, creating);
    creating.setError(null);
    return connecting.run(async () => {
      const summary = await add_profile(serverUrl.trim(), username.trim(), password, name.trim() === "" ? null : name.trim());
      setServerUrl("");
      setUsername("");
      setPassword("");
      setName("");
      onAdded(summary);
    });
  };

  const create = async (): Promise<boolean> => {
    if (localName.trim() === "") return refuse(creating, connecting);
    connecting.setError(null);
    return creating.run(async () => {
      const summary = await create_local_profile(localName.trim());
      setLocalName("");
      onAdded(summary);
    });
  };

  const guarded_connect = useDraftGuard({ serverUrl, username, password, name }, connect);
  const guarded_create = useDraftGuard({ localName }, create, !hasLocal);
  const cancel = onCancel && (
    <button type="button" className="ghost" onClick={() => void navigate(onCancel)}>
      {t("common.cancel")}
    </button>
  );

  return (
    <div className="profile-forms">
      <h3>{t("ux.chooseStorage")}</h3>
      {error && (
        <p role="alert" className="error">
          <TranslatedText value={error} />
        </p>
      )}
      <form
        className="card form"
        onSubmit={(event) => {
          event.preventDefault();
          void guarded_connect();
        }}
      >
        <h3>{t("ux.serverChoice")}</h3>
        <label>
          {t("profiles.nameOptional")}
          <input value={name} placeholder={t("profiles.namePlaceholder")} onChange={(event) => setName(event.target.value)} />
        </label>
        <label>
          {t("profiles.serverUrl")}
          <input value={serverUrl} placeholder={t("profiles.serverUrlPlaceholder")} onChange={(event) => setServerUrl(event.target.value)} />
        </label>
        <label>
          {t("profiles.user")}
          <input value={username} autoComplete="off" onChange={(event) => setUsername(event.target.value)} />
        </label>
        <label>
          {t("reauth.password")}
          <input type="password" value={password} autoComplete="off" onChange={(event) => setPassword(event.target.value)} />
        </label>
        <div className="row end">
          {cancel}
          <button type="submit" disabled={connecting.busy || serverUrl.trim() === "" || username.trim() === "" || password === ""}>
            {t(connecting.busy ? "profiles.connectBusy" : "profiles.connectSubmit")}
          </button>
        </div>
      </form>
      <form
        className="card form"
        onSubmit={(event) => {
          event.preventDefault();
          void guarded_create();
        }}
      >
        <h3>{t("ux.localChoice")}</h3>
        {hasLocal ? (
          <p className="muted">{t("profiles.localExists")}</p>
        ) : (
          <>
            <p className="muted">{t("profiles.localHint")}</p>
            <label>
              {t("profiles.localName")}
              <input value={localName} placeholder={t("profiles.localNamePlaceholder")} onChange={(event) => setLocalName(event.target.value)} />
            </label>
            <div className="row end">
              {cancel}
              <button type="submit" disabled={creating.busy || localName.trim() === ""}>
                {t(creating.busy ? "profiles.localCreating" : "profiles.localCreate")}
              </button>
            </div>
          </>
        )}
      </form>
    </div>
  );
}
