// The page's one application state: its shape, what is derived from it, and the small store that
// holds it and tells its listeners. The flows that change it live beside it: profile_flows,
// sync_flows, selection_flows and tree_edit_flows. Every flow that awaits a native command captures
// the profile scope first and drops the answer once another selection happened.

import { translate_with_saved_language, type Translate } from "../../core/i18n";
import type { PersonalAccount, ProfileSummary, Snapshot, User, VaultStatus } from "../../core/records";
import { CLEARED_SELECTION, type MemberCard, type ResourceForm, type SelectionState, type TreeItemForm } from "../../core/tree_view_state";
import { expiring_summary_of_tree, type ExpiringSummary } from "../../tree/expiry_items";
import type { SearchHit, SearchState } from "../../tree/tree_search";

export type ViewKey = "tree" | "sites" | "profiles" | "authenticators" | "expirations" | "tools" | "templates" | "users";

export interface EditRequest {
  id: number;
  nonce: number;
}

export interface AppState extends SelectionState {
  status: VaultStatus | null;
  profileId: string;
  tree: Snapshot | null;
  personalAccounts: PersonalAccount[];
  online: boolean;
  busy: boolean;
  error: string | null;
  startupError: string | null;
  reauthProfileId: string | null;
  reauthBusy: boolean;
  serverRevision: number | null;
  view: ViewKey;
  treeItemForm: TreeItemForm | null;
  resourceForm: ResourceForm | null;
  showHelp: boolean;
  editEntry: EditRequest | null;
  editAccount: EditRequest | null;
  query: string;
  hits: SearchHit[];
  searchState: SearchState;
  memberCard: MemberCard | null;
}

export const INITIAL_STATE: AppState = {
  ...CLEARED_SELECTION,
  status: null,
  profileId: "",
  tree: null,
  personalAccounts: [],
  online: false,
  busy: false,
  error: null,
  startupError: null,
  reauthProfileId: null,
  reauthBusy: false,
  serverRevision: null,
  view: "tree",
  treeItemForm: null,
  resourceForm: null,
  showHelp: false,
  editEntry: null,
  editAccount: null,
  query: "",
  hits: [],
  searchState: "idle",
  memberCard: null,
};

export function profile_of(status: VaultStatus | null, id: string): ProfileSummary | null {
  return status?.profiles?.find((p) => p.id === id) ?? null;
}

export const LOCAL_USER: User = { id: 0, username: "local", role: "admin" };

export interface DerivedState {
  profile: ProfileSummary | null;
  isLocalProfile: boolean;
  currentUser: User | null;
  canEdit: boolean;
  canAdmin: boolean;
  canManageAccess: boolean;
  restricted: boolean;
  expiringSummary: ExpiringSummary;
  clientRevision: number | null;
}

let last_summary: { tree: Snapshot | null; accounts: readonly PersonalAccount[]; day: string; summary: ExpiringSummary } | null = null;

/**
 * The top bar's count walks every dated item of the tree: it is counted again only for another tree,
 * other personal accounts or another day, not on each keystroke, click or notice that changes the state.
 */
function expiring_summary_of(tree: Snapshot | null, accounts: readonly PersonalAccount[]): ExpiringSummary {
  const day = new Date().toDateString();
  if (last_summary?.tree !== tree || last_summary.accounts !== accounts || last_summary.day !== day) {
    last_summary = { tree, accounts, day, summary: expiring_summary_of_tree(tree, accounts) };
  }
  return last_summary.summary;
}

export function derive(state: AppState): DerivedState {
  const profile = profile_of(state.status, state.profileId);
  const isLocalProfile = profile?.kind === "local";
  const users = state.tree?.users ?? [];
  const currentUser = isLocalProfile ? LOCAL_USER : profile ? (users.find((u) => u.username === profile.username) ?? null) : null;
  const permissions = state.tree?.permissions ?? [];
  const is_admin = currentUser?.role === "admin";
  const canEdit = state.online && (is_admin || permissions.some((p) => p.access === "write" || p.access === "manage"));
  const canAdmin = state.online && is_admin && !isLocalProfile;
  const canManageAccess = canAdmin || (state.online && permissions.some((p) => p.access === "manage"));
  const contour = state.status?.contours?.find((c) => c.profile_id === state.profileId);
  return {
    profile,
    isLocalProfile,
    currentUser,
    canEdit,
    canAdmin,
    canManageAccess,
    restricted: !isLocalProfile && currentUser !== null && currentUser.role !== "admin",
    expiringSummary: expiring_summary_of(state.tree, state.personalAccounts),
    clientRevision: contour ? contour.revision : null,
  };
}

export interface AppDeps {
  /** The unsaved-changes guard's question: true when navigation may go on. */
  confirmNavigation: () => Promise<boolean>;
  /** The web view's confirmation box. */
  ask: (text: string) => boolean;
  t: Translate;
}

interface ProfileScope {
  profileId: string;
  generation: number;
}

export type Patch = Partial<AppState> | ((state: AppState) => Partial<AppState>);

/** Holds the state, tells the listeners of every change, and keeps the scope of the selected profile. */
export class AppStateStore {
  private state: AppState = INITIAL_STATE;
  private scope: ProfileScope = { profileId: "", generation: 0 };
  private readonly listeners = new Set<() => void>();
  private alive = true;
  private started = false;
  deps: AppDeps = {
    confirmNavigation: async () => true,
    ask: (text) => window.confirm(text),
    t: (key, parameters) => translate_with_saved_language(key, parameters),
  };

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = () => this.state;

  set(patch: Patch): void {
    const changes = typeof patch === "function" ? patch(this.state) : patch;
    this.state = { ...this.state, ...changes };
    for (const listener of this.listeners) listener();
  }

  /** Runs the start-up once; a root shown again (as React's strict mode does) keeps the running flow. */
  start(startup: () => void): void {
    this.alive = true;
    if (this.started) return;
    this.started = true;
    startup();
  }

  stop(): void {
    this.alive = false;
  }

  /** False once the root is no longer shown. */
  isAlive(): boolean {
    return this.alive;
  }

  /** Every selection of a profile, also of the same id, starts a new generation. */
  enterScope(profileId: string): void {
    this.scope = { profileId, generation: this.scope.generation + 1 };
  }

  /** A checker that is true exactly while no later selection happened (and the root is still shown). */
  currentScope(): () => boolean {
    const captured = this.scope;
    return () => this.alive && this.scope === captured;
  }

  isCurrentProfile(id: string): boolean {
    return this.scope.profileId === id;
  }
}
