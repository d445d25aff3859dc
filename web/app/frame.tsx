// The frame of the unlocked page: top bar, dialogs, error banner, content and status bar.

import { useEffect, useReducer } from "react";
import { HelpGlyph, LockGlyph, RefreshGlyph } from "../core/glyphs";
import { format_relative_time, useI18n } from "../core/i18n";
import { TranslatedText } from "../core/message_translation";
import type { ProfileSummary, User } from "../core/records";
import { ResourceTreeSidebar } from "../tree/tree_sidebar";
import { SharingProvider } from "../tree/sharing";
import { OBJECT_DIALOGS } from "./object_dialogs";
import { TreeItemDialog } from "../tree/tree_item_dialog";
import type { AppCallbacks } from "./state/app_callbacks";
import { profile_of, type AppState, type DerivedState, type ViewKey } from "./state/app_state";
import { certificate_change_profile, CertificateTrustControl } from "./certificate_trust";
import { ContentPane } from "./content_pane";
import { HelpDialog } from "./help_dialog";
import { tab_view } from "./tab_views";
import { personal_view } from "./personal_views";
import { ProfilesView } from "./profiles_view";
import { ReauthDialog } from "./reauth_dialog";
import { UpdateButton } from "./updates";
import { ToolsTab } from "../tools/tools_tab";

const PRIMARY_TABS: readonly ViewKey[] = ["tree", "sites", "profiles", "authenticators", "expirations", "tools"];
const TAB_LABELS: Record<ViewKey, string> = {
  tree: "nav.tree",
  sites: "nav.sites",
  profiles: "nav.contours",
  authenticators: "",
  expirations: "nav.expirations",
  tools: "nav.tools",
  templates: "nav.templates",
  users: "nav.access",
};

/** The first character of the trimmed user name in upper case, "?" for a blank name. */
export function avatar_letter(username: string): string {
  const first = [...username.trim()][0];
  return first ? first.toLocaleUpperCase() : "?";
}

interface TopBarProps {
  view: ViewKey;
  canManageAccess: boolean;
  expiring: DerivedState["expiringSummary"];
  currentUser: User | null;
  on: AppCallbacks;
}

function TopBar({ view, canManageAccess, expiring, currentUser, on }: TopBarProps) {
  const { t, lang, setLang } = useI18n();
  const tab = (key: ViewKey) => (
    <button key={key} type="button" className={view === key ? "tab active" : "tab"} onClick={() => on.onView(key)}>
      {key === "authenticators" ? "2FA" : t(TAB_LABELS[key])}
      {key === "expirations" && expiring.count > 0 && (
        <span className={expiring.tone ? `tab-balloon tab-balloon--${expiring.tone}` : "tab-balloon"} title={t("topbar.expiringSoon")}>
          <span className="tab-balloon-dot" />
          {expiring.count}
        </span>
      )}
    </button>
  );
  return (
    <header className="topbar">
      <span className="topbar-title">Quorvane</span>
      <nav className="topbar-primary">{PRIMARY_TABS.map(tab)}</nav>
      <span className="spacer" />
      <div className="topbar-utilities">
        <UpdateButton onOpen={on.onHelp} />
        {tab("templates")}
        {canManageAccess && tab("users")}
        <button type="button" className="icon-button" title={t("topbar.lock")} aria-label={t("topbar.lock")} onClick={on.onLock}>
          <LockGlyph />
        </button>
        <span className="lang-switch">
          <button type="button" className={lang === "ru" ? "active" : undefined} onClick={() => setLang("ru")}>
            RU
          </button>
          |
          <button type="button" className={lang === "en" ? "active" : undefined} onClick={() => setLang("en")}>
            EN
          </button>
        </span>
        {currentUser && (
          <span className="topbar-avatar" title={currentUser.username}>
            {avatar_letter(currentUser.username)}
          </span>
        )}
        <button type="button" className="icon-button" title={t("topbar.help")} aria-label={t("topbar.help")} onClick={on.onHelp}>
          <HelpGlyph />
        </button>
      </div>
    </header>
  );
}

function ErrorBanner({ error, profiles, profileId, onRecovered }: { error: string; profiles: readonly ProfileSummary[]; profileId: string; onRecovered: () => void }) {
  const { t } = useI18n();
  const changed = certificate_change_profile(error, profiles, profileId);
  return (
    <div className="banner error" role="alert">
      {changed ? (
        <>
          {t("tls.changed")}
          <CertificateTrustControl key={profileId} profile={changed} onRecovered={onRecovered} />
        </>
      ) : (
        <TranslatedText value={error} />
      )}
    </div>
  );
}

interface StatusBarProps {
  profile: ProfileSummary | null;
  online: boolean;
  fetchedAt: string | null;
  busy: boolean;
  clientRevision: number | null;
  serverRevision: number | null;
  onSync: () => void;
}

const STATUS_REDRAW_MS = 60_000;

/** The node has a newer revision than the cached copy. */
export const revisions_differ = (client: number | null, server: number | null) => client !== null && server !== null && client !== server;

function StatusBar({ profile, online, fetchedAt, busy, clientRevision, serverRevision, onSync }: StatusBarProps) {
  const { t, lang } = useI18n();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const timer = setInterval(redraw, STATUS_REDRAW_MS);
    return () => clearInterval(timer);
  }, []);
  const badge = (
    <>
      <span className={online ? "badge ok" : "badge off"} />
      <span>{t(online ? "ux.online" : "ux.offline")}</span>
    </>
  );
  if (!profile) {
    return (
      <footer className="statusbar">
        {badge}
        <span>{t("status.noContour")}</span>
      </footer>
    );
  }
  const local = profile.kind === "local";
  const outdated = revisions_differ(clientRevision, serverRevision);
  return (
    <footer className="statusbar">
      {badge}
      <span>{profile.name}</span>
      {local ? <span className="muted">{t("status.localContour")}</span> : profile.server_url !== profile.name && <span className="muted">{profile.server_url}</span>}
      <span className="spacer" />
      {!local && <span>{profile.username}</span>}
      {fetchedAt &&
        (outdated ? (
          <span className="statusbar-outdated" title={t("status.outdated")}>
            {t("status.updated", { time: format_relative_time(lang, fetchedAt) })}
            <span className="statusbar-outdated-dot" />
          </span>
        ) : (
          <span className="muted">{t("status.updated", { time: format_relative_time(lang, fetchedAt) })}</span>
        ))}
      <button
        type="button"
        disabled={busy}
        title={t(busy ? "status.syncing" : online ? "status.sync" : "ux.retry")}
        aria-label={t(busy ? "status.syncing" : online ? "status.sync" : "ux.retry")}
        onClick={onSync}
      >
        {busy ? "…" : <RefreshGlyph />}
      </button>
    </footer>
  );
}

function NoProfileCard({ onOpenProfiles }: { onOpenProfiles: () => void }) {
  const { t } = useI18n();
  return (
    <main className="content">
      <div className="center-screen">
        <div className="card">
          <h2>{t("empty.title")}</h2>
          <p className="muted">{t("empty.text")}</p>
          <button type="button" onClick={onOpenProfiles}>
            {t("empty.button")}
          </button>
        </div>
      </div>
    </main>
  );
}

interface FrameProps {
  state: AppState;
  derived: DerivedState;
  on: AppCallbacks;
}

function ContentArea({ state, derived, on }: FrameProps) {
  const profiles = state.status?.profiles ?? [];
  if (state.view === "profiles") {
    return (
      <ProfilesView
        profiles={profiles}
        contours={state.status?.contours ?? []}
        currentProfileId={state.profileId}
        online={state.online}
        onSelect={on.onSelectProfile}
        onRemove={on.onRemoveProfile}
        onRename={on.onRenameProfile}
        onAdded={on.onProfileAdded}
      />
    );
  }
  if (state.view === "tools") {
    const historyAvailable = state.profileId !== "" && !derived.isLocalProfile;
    return (
      <ToolsTab
        profileId={state.profileId}
        passwordHistory={state.tree?.generated_passwords ?? []}
        historyAvailable={historyAvailable}
        canWriteHistory={historyAvailable && state.online}
        onHistoryChanged={on.onChanged}
      />
    );
  }
  // The views of the other tabs join here with their own parts of the page.
  if (state.profileId === "") return <NoProfileCard onOpenProfiles={on.onOpenProfiles} />;
  const tabbed = tab_view(state, derived, on);
  if (tabbed) return tabbed;
  const personal = personal_view(state, derived, on);
  if (personal) return <main className="content">{personal}</main>;
  if (state.view !== "tree") return <main className="content" />;
  return (
    <SharingProvider
      key={state.profileId}
      profileId={state.profileId}
      tree={state.tree}
      online={state.online}
      globalAdmin={derived.canAdmin}
      allowLocalWrite={derived.isLocalProfile}
      profiles={profiles}
      onChanged={on.onChanged}
      onOpenCopy={on.onOpenCopy}
      dialogs={OBJECT_DIALOGS}
    >
      <div className="layout">
        <ResourceTreeSidebar
          tree={state.tree}
          query={state.query}
          hits={state.hits}
          searchState={state.searchState}
          selectedProjectId={state.selectedProjectId}
          selectedProjectFolderId={state.selectedProjectFolderId}
          selectedEnvironmentId={state.selectedEnvironmentId}
          selectedFolderId={state.selectedFolderId}
          selectedResourceId={state.selectedResourceId}
          teamViewProjectId={state.teamViewProjectId}
          canCreateProjects={derived.canEdit && derived.currentUser?.role === "admin"}
          on={on}
        />
        <ContentPane state={state} derived={derived} on={on} />
      </div>
    </SharingProvider>
  );
}

export function Frame({ state, derived, on }: FrameProps) {
  const profiles = state.status?.profiles ?? [];
  const reauth_profile = state.reauthProfileId ? profile_of(state.status, state.reauthProfileId) : null;
  const contour = state.status?.contours?.find((c) => c.profile_id === state.profileId);
  return (
    <div className="app">
      <TopBar view={state.view} canManageAccess={derived.canManageAccess} expiring={derived.expiringSummary} currentUser={derived.currentUser} on={on} />
      {state.showHelp && <HelpDialog onClose={on.onCloseHelp} />}
      {reauth_profile && <ReauthDialog key={reauth_profile.id} profile={reauth_profile} busy={state.reauthBusy} onClose={on.onReauthClose} onSubmit={on.onReauthSubmit} />}
      {state.error && <ErrorBanner error={state.error} profiles={profiles} profileId={state.profileId} onRecovered={on.onRecovered} />}
      <ContentArea state={state} derived={derived} on={on} />
      {state.treeItemForm && <TreeItemDialog profileId={state.profileId} form={state.treeItemForm} onClose={on.onCloseTreeItem} onSaved={on.onTreeItemSaved} />}
      <StatusBar
        profile={derived.profile}
        online={state.online}
        fetchedAt={contour?.fetched_at ?? null}
        busy={state.busy}
        clientRevision={derived.clientRevision}
        serverRevision={state.serverRevision}
        onSync={on.onSync}
      />
    </div>
  );
}
