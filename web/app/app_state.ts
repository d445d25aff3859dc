// The page's one application state and the flows that change it. Every flow that awaits a native
// command captures the profile scope first and drops the answer once another selection happened.

import {
  delete_member,
  delete_tree_item,
  get_tree,
  list_personal_accounts,
  lock_vault,
  reauth_profile,
  remove_profile,
  rename_profile,
  resource_private_data,
  save_resource,
  save_tree_item,
  sync_profile,
  try_auto_unlock,
  vault_status,
} from "../core/commands";
import { translate_with_saved_language, type Translate } from "../core/i18n";
import { failure_text } from "../core/message_translation";
import type { Entry, PersonalAccount, ProfileSummary, Resource, Snapshot, TeamMember, User, VaultStatus } from "../core/records";
import { build_expiry_items, expiring_summary, type ExpiringSummary } from "../tree/expiry_items";
import { reference, tree_index, tree_item_parent_id, type ExpansionKind, type ShareTarget } from "../tree/tree_model";
import type { SearchHit, SearchState } from "../tree/tree_search";
import { CLEARED_SELECTION, type DeleteRequest, type MemberCard, type ResourceForm, type SelectionState, type TreeItemForm } from "../core/tree_view_state";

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

export const PROFILE_STORAGE_KEY = "quorvane.profileId";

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

const LOCKED_EMPTY: VaultStatus = { locked: true, first_run: false, profiles: [], contours: [] };

/** The node's refusal of the saved sign-in: the answer "server returned 401: …", nothing else that mentions 401. */
export function is_refused_sign_in(text: string): boolean {
  return text.startsWith("server returned 401: ");
}

/** Keeps each selection only while its object is still in the new tree. */
export function preserve_after_refresh(selection: SelectionState, tree: Snapshot): SelectionState {
  const index = tree_index(tree);
  const keep = (id: number | null, lookup: ReadonlyMap<number, unknown>) => (id !== null && lookup.has(id) ? id : null);
  const entry = selection.selectedEntry ? index.entries.find((e) => e.id === selection.selectedEntry!.id) ?? null : null;
  return {
    selectedEntry: entry,
    selectedResourceId: keep(selection.selectedResourceId, index.resource),
    selectedEnvironmentId: keep(selection.selectedEnvironmentId, index.environment),
    selectedProjectId: keep(selection.selectedProjectId, index.project),
    selectedFolderId: keep(selection.selectedFolderId, index.folder),
    selectedProjectFolderId: tree.project_folders ? keep(selection.selectedProjectFolderId, index.projectFolder) : null,
    teamViewProjectId: keep(selection.teamViewProjectId, index.project),
  };
}

function stored_profile_id(): string | null {
  try {
    return globalThis.localStorage?.getItem(PROFILE_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

function store_profile_id(id: string): void {
  try {
    globalThis.localStorage?.setItem(PROFILE_STORAGE_KEY, id);
  } catch {
    // without local storage the choice lasts for this page only
  }
}

/** The stored profile when it still exists, else the first one, else none. */
export function preferred_profile(status: VaultStatus): string | null {
  const stored = stored_profile_id();
  const profiles = status.profiles ?? [];
  if (stored && profiles.some((p) => p.id === stored)) return stored;
  return profiles[0]?.id ?? null;
}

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

export function derive(state: AppState): DerivedState {
  const profile = profile_of(state.status, state.profileId);
  const isLocalProfile = profile?.kind === "local";
  const users = state.tree?.users ?? [];
  const currentUser = isLocalProfile ? LOCAL_USER : profile ? users.find((u) => u.username === profile.username) ?? null : null;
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
    expiringSummary: expiring_summary(build_expiry_items(state.tree, state.personalAccounts)),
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

type Patch = Partial<AppState> | ((state: AppState) => Partial<AppState>);

export class AppController {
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

  private set(patch: Patch): void {
    const changes = typeof patch === "function" ? patch(this.state) : patch;
    this.state = { ...this.state, ...changes };
    for (const listener of this.listeners) listener();
  }

  /** Runs the start-up once; a root shown again (as React's strict mode does) keeps the running flow. */
  start(): void {
    this.alive = true;
    if (this.started) return;
    this.started = true;
    void this.runStartup();
  }

  stop(): void {
    this.alive = false;
  }

  /** Every selection, also of the same id, starts a new generation; the search starts afresh. */
  private setProfileId(id: string): void {
    this.scope = { profileId: id, generation: this.scope.generation + 1 };
    if (id !== "") store_profile_id(id);
    this.set({ profileId: id, query: "", hits: [], searchState: "idle" });
  }

  /** A checker that is true exactly while no later selection happened (and the root is still shown). */
  currentScope(): () => boolean {
    const captured = this.scope;
    return () => this.alive && this.scope === captured;
  }

  isCurrentProfile(id: string): boolean {
    return this.scope.profileId === id;
  }

  private is_local(id: string): boolean {
    return profile_of(this.state.status, id)?.kind === "local";
  }

  async runStartup(): Promise<void> {
    const alive = () => this.alive;
    let status: VaultStatus;
    try {
      status = await vault_status();
      if (!alive()) return;
      if (status.locked) {
        status = await try_auto_unlock();
        if (!alive()) return;
      }
    } catch (failure) {
      if (alive()) this.set({ startupError: failure_text(failure), status: LOCKED_EMPTY });
      return;
    }
    this.set({ status });
    const id = preferred_profile(status);
    if (status.locked || id === null) return;
    this.setProfileId(id);
    const current = this.currentScope();
    const local = this.is_local(id);
    try {
      await this.refreshTree(id);
    } catch (failure) {
      // An unlocked vault whose profile has no cached tree yet: the banner tells it, the sync follows.
      if (!current()) return;
      this.set({ error: failure_text(failure), online: local });
      await this.synchronise(id, current, (text) => this.set({ error: text, online: local }));
      return;
    }
    if (!current()) return;
    this.set({ online: local });
    await this.synchronise(id, current, () => this.set({ online: local }));
  }

  /** sync_profile, get_tree, vault_status; success clears the banner and marks the profile online. */
  private async synchronise(id: string, current: () => boolean, failed: (text: string) => void): Promise<void> {
    try {
      await sync_profile(id);
      if (!current()) return;
      await this.refreshTree(id);
      if (!current()) return;
      const status = await vault_status();
      if (!current()) return;
      this.set({ error: null, online: true, status });
    } catch (failure) {
      if (current()) failed(failure_text(failure));
    }
  }

  async refreshTree(id: string): Promise<void> {
    const current = this.currentScope();
    if (this.scope.profileId !== id) return;
    const tree = await get_tree(id);
    if (!current()) return;
    this.set((state) => ({ tree, ...preserve_after_refresh(state, tree) }));
    list_personal_accounts(id).then(
      (accounts) => current() && this.set({ personalAccounts: accounts ?? [] }),
      () => current() && this.set({ error: translate_with_saved_language("ux.accountLoadError") }),
    );
  }

  handleUnlocked = (status: VaultStatus): void => {
    this.set({ status, serverRevision: null, ...(status.locked ? {} : { startupError: null }) });
    const id = preferred_profile(status);
    if (status.locked || id === null) return;
    this.setProfileId(id);
    this.set(CLEARED_SELECTION);
    void this.selectProfile(id);
  };

  async selectProfile(id: string): Promise<void> {
    this.set({
      online: false,
      tree: null,
      personalAccounts: [],
      busy: false,
      reauthProfileId: null,
      view: "tree",
      memberCard: null,
      error: null,
      serverRevision: null,
      resourceForm: null,
      treeItemForm: null,
      ...CLEARED_SELECTION,
    });
    this.setProfileId(id);
    const current = this.currentScope();
    try {
      await this.refreshTree(id);
    } catch (failure) {
      if (!current()) return;
      this.set({ error: failure_text(failure) });
    }
    if (!current()) return;
    await this.synchronise(id, current, (text) => this.set({ error: text, online: false }));
  }

  handleProfileAdded = (summary: ProfileSummary) => this.selectProfile(summary.id);

  /** Does nothing unless `shownProfileId` (the profile of the view that asks) is still the selected one. */
  async syncNow(shownProfileId: string = this.state.profileId): Promise<void> {
    const id = this.state.profileId;
    if (id === "" || shownProfileId !== id) return;
    const current = this.currentScope();
    this.set({ busy: true, error: null });
    try {
      const result = await sync_profile(id);
      if (!current()) return;
      this.set({ serverRevision: typeof result?.revision === "number" ? result.revision : null });
      await this.refreshTree(id);
      if (!current()) return;
      const status = await vault_status();
      if (!current()) return;
      this.set({ status, online: true });
    } catch (failure) {
      if (!current()) return;
      const text = failure_text(failure);
      this.set({ online: false, error: text, ...(is_refused_sign_in(text) ? { reauthProfileId: id } : {}) });
    } finally {
      if (current()) this.set({ busy: false });
    }
  }

  async reauthProfile(password: string): Promise<void> {
    const id = this.state.reauthProfileId;
    if (!id) return;
    this.set({ reauthBusy: true });
    const current = this.currentScope();
    try {
      await reauth_profile(id, password);
      if (!current()) return;
      this.set({ reauthProfileId: null });
      void this.syncNow();
    } catch (failure) {
      if (current()) this.set({ error: failure_text(failure) });
    } finally {
      // Not tied to the scope: a flag left on would disable the next dialog's button.
      this.set({ reauthBusy: false });
    }
  }

  async removeProfile(id: string): Promise<void> {
    if (!this.deps.ask(this.deps.t("profiles.disconnectConfirm"))) return;
    let current = this.currentScope();
    try {
      await remove_profile(id);
      if (!current()) return;
      if (id === this.state.profileId) {
        this.setProfileId("");
        this.set({ tree: null, personalAccounts: [], online: false, ...CLEARED_SELECTION });
        current = this.currentScope();
      }
      const status = await vault_status();
      if (current()) this.set({ status });
    } catch (failure) {
      if (current()) this.set({ error: failure_text(failure) });
    }
  }

  async renameProfile(id: string, name: string): Promise<void> {
    try {
      await rename_profile(id, name);
      const status = await vault_status();
      if (this.alive) this.set({ status });
    } catch (failure) {
      if (this.alive) this.set({ error: failure_text(failure) });
    }
  }

  async lock(): Promise<void> {
    this.setProfileId("");
    this.set({ online: false, personalAccounts: [], memberCard: null, resourceForm: null, treeItemForm: null, ...CLEARED_SELECTION });
    try {
      const status = await lock_vault();
      this.set({ status, tree: null, error: null, reauthProfileId: null, serverRevision: null });
    } catch (failure) {
      this.set({ tree: null, error: failure_text(failure) });
    }
  }

  closeActiveForm = (): Promise<boolean> => this.deps.confirmNavigation();

  /** After the guard agreed: closes the resource form and the tree-item form, then runs the action. */
  async navigateAfterForm(action: () => void): Promise<void> {
    if (!(await this.closeActiveForm())) return;
    this.set({ resourceForm: null, treeItemForm: null });
    action();
  }

  private select(selection: Partial<SelectionState>, extra: Partial<AppState> = {}): void {
    this.set({ memberCard: null, ...CLEARED_SELECTION, ...selection, ...extra });
  }

  selectEntry(entry: Entry | null): void {
    const base: Partial<AppState> = { editEntry: null, editAccount: null, memberCard: null, view: "tree" };
    if (entry) this.set({ ...base, ...CLEARED_SELECTION, selectedResourceId: entry.resource_id, selectedEntry: entry });
    else this.set({ ...base, selectedEntry: null });
  }

  selectResource(id: number): void {
    this.select({ selectedResourceId: id }, { editEntry: null, editAccount: null, view: "tree" });
  }

  selectHit(hit: SearchHit): void {
    this.select({ selectedResourceId: hit.resource_id }, { query: "", hits: [] });
  }

  selectOnly(selection: Partial<SelectionState>): void {
    this.select(selection);
  }

  openTreeItemForm(form: TreeItemForm): void {
    this.set({ treeItemForm: form });
  }

  openResourceForm(form: ResourceForm): void {
    this.set({ resourceForm: form });
  }

  closeResourceForm(): void {
    this.set({ resourceForm: null });
  }

  closeTreeItemForm(): void {
    this.set({ treeItemForm: null });
  }

  setView(view: ViewKey): void {
    this.set({ view });
  }

  setShowHelp(showHelp: boolean): void {
    this.set({ showHelp });
  }

  setQuery(query: string): void {
    this.set({ query });
  }

  readonly publishSearch = (hits: SearchHit[], searchState: SearchState) => {
    if (this.state.hits.length === 0 && hits.length === 0 && this.state.searchState === searchState) return;
    this.set({ hits, searchState });
  };

  closeReauth(): void {
    this.set({ reauthProfileId: null });
  }

  /** Fails silently without a tree, a profile or a resource: nothing to move. */
  async moveResource(resourceId: number, environmentId: number, folderId: number | null): Promise<void> {
    const { tree, profileId } = this.state;
    const resource = tree ? tree_index(tree).resource.get(resourceId) : undefined;
    if (!resource) return;
    const current = this.currentScope();
    if (!(await this.closeActiveForm()) || !current()) return;
    try {
      const data = derive(this.state).restricted ? await resource_private_data(profileId, resourceId) : resource.data;
      if (!current()) return;
      await save_resource({
        profileId,
        resourceId,
        expectedUpdatedAt: resource.updated_at,
        environmentId,
        name: resource.name,
        templateId: reference(resource.template_id) ?? 0,
        folderId,
        isAuthSource: resource.is_auth_source ?? false,
        data: data ?? {},
        iconB64: resource.icon_b64 ?? "",
      });
      if (current()) void this.syncNow(profileId);
    } catch (failure) {
      if (current()) this.set({ error: failure_text(failure) });
    }
  }

  /** Environments never change project: a project folder of another project is refused without a word. */
  async moveEnvironment(environmentId: number, parentFolderId: number | null): Promise<void> {
    const { tree, profileId } = this.state;
    if (!tree) return;
    const index = tree_index(tree);
    const environment = index.environment.get(environmentId);
    if (!environment) return;
    if (parentFolderId !== null && index.projectFolder.get(parentFolderId)?.project_id !== environment.project_id) return;
    await this.write(() =>
      save_tree_item({
        profileId,
        kind: "environment",
        itemId: environment.id,
        parentId: environment.project_id,
        parentFolderId,
        moveToRoot: parentFolderId === null,
        name: environment.name,
      }),
    );
  }

  /**
   * Renames keep everything else: a project its description, a project folder its parent (the
   * native update takes the parent from the arguments, so leaving it out could move the folder).
   */
  async renameItem(kind: ExpansionKind, id: number, name: string): Promise<void> {
    const { tree, profileId } = this.state;
    if (!tree) return;
    const index = tree_index(tree);
    const parent_folder = kind === "project_folder" ? { parentFolderId: reference(index.projectFolder.get(id)?.parent_folder_id) } : {};
    await this.write(() =>
      save_tree_item({
        profileId,
        kind,
        itemId: id,
        parentId: tree_item_parent_id(index, kind, id),
        ...parent_folder,
        name,
        description: kind === "project" ? index.project.get(id)?.description ?? "" : null,
      }),
    );
  }

  async deleteItem(request: DeleteRequest): Promise<void> {
    if (!this.deps.ask(this.deps.t("confirm.deleteItem", { name: request.name }))) return;
    const { profileId } = this.state;
    await this.write(() => delete_tree_item(profileId, request.kind, request.id));
  }

  /** A write of the selected profile: success synchronises, a failure goes to the banner; both only while current. */
  private async write(command: () => Promise<unknown>): Promise<void> {
    const profileId = this.state.profileId;
    const current = this.currentScope();
    try {
      await command();
      if (current()) void this.syncNow(profileId);
    } catch (failure) {
      if (current()) this.set({ error: failure_text(failure) });
    }
  }

  openNewMember(projectId: number): void {
    this.set({ memberCard: { projectId, memberId: null, editing: true } });
  }

  openMember(member: TeamMember, editing: boolean): void {
    this.set({ memberCard: { projectId: member.project_id, memberId: member.id, editing } });
  }

  async removeMember(member: TeamMember): Promise<void> {
    if (!this.deps.ask(this.deps.t("access.memberConfirm", { name: member.name }))) return;
    const { profileId } = this.state;
    await this.write(() => delete_member(profileId, member.id));
  }

  closeMember(): void {
    this.set({ memberCard: null });
  }

  memberSaved(): void {
    const card = this.state.memberCard;
    void this.syncNow();
    if (card && card.memberId === null) this.set({ memberCard: null });
  }

  memberDeleted(): void {
    this.set({ memberCard: null });
    void this.syncNow();
  }

  async openEntryForEdit(entry: Entry): Promise<void> {
    if (!(await this.closeActiveForm())) return;
    this.select(
      { selectedResourceId: entry.resource_id, selectedEntry: entry },
      { editEntry: { id: entry.id, nonce: Date.now() }, editAccount: null, view: "tree" },
    );
  }

  async openAccountForEdit(account: PersonalAccount): Promise<void> {
    if (!(await this.closeActiveForm())) return;
    this.select({ selectedResourceId: account.resource_id }, { editAccount: { id: account.id, nonce: Date.now() }, editEntry: null, view: "tree" });
  }

  resourceSaved(shownProfileId: string, resource: Resource): void {
    if (this.state.profileId !== shownProfileId) return;
    this.set((state) => {
      const resources = state.tree?.resources ?? [];
      const known = resources.some((r) => r.id === resource.id);
      const tree = state.tree && { ...state.tree, resources: known ? resources.map((r) => (r.id === resource.id ? resource : r)) : [...resources, resource] };
      return { tree, resourceForm: null, editEntry: null, editAccount: null, query: "", hits: [], view: "tree" };
    });
    this.select({ selectedResourceId: resource.id });
    void this.syncNow(shownProfileId);
  }

  async openCopy(shownProfileId: string, destinationProfileId: string, item: { kind: string; id: number }): Promise<void> {
    if (this.state.profileId !== shownProfileId) return;
    await this.selectProfile(destinationProfileId);
    if (this.state.profileId !== destinationProfileId) return;
    const selection = item.kind === "project_folder" ? { selectedProjectFolderId: item.id } : { selectedEnvironmentId: item.id };
    this.select(selection, { query: "", hits: [], view: "tree" });
  }
}

/** The share target of a tree record of the given kind. */
export function share_target(kind: ShareTarget["kind"], record: { id: number; name: string }): ShareTarget {
  return { kind, id: record.id, name: record.name };
}
