// The flows around profiles: start-up and unlock, choosing, adding, re-authenticating, renaming and
// removing a profile, locking, and opening a copied object in its destination profile.

import { lock_vault, reauth_profile, remove_profile, rename_profile, try_auto_unlock, vault_status } from "../../core/commands";
import { failure_text } from "../../core/message_translation";
import type { ProfileSummary, VaultStatus } from "../../core/records";
import { CLEARED_SELECTION } from "../../core/tree_view_state";
import { profile_of, type AppStateStore } from "./app_state";
import { select } from "./selection_flows";
import { refresh_tree, sync_now, synchronise } from "./sync_flows";

export const PROFILE_STORAGE_KEY = "quorvane.profileId";

const LOCKED_EMPTY: VaultStatus = { locked: true, first_run: false, profiles: [], contours: [] };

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

/** A new scope for the profile (also the same one), remembered for the next start; the search starts afresh. */
function set_profile_id(app: AppStateStore, id: string): void {
  app.enterScope(id);
  if (id !== "") store_profile_id(id);
  app.set({ profileId: id, query: "", hits: [], searchState: "idle" });
}

function is_local(app: AppStateStore, id: string): boolean {
  return profile_of(app.getState().status, id)?.kind === "local";
}

export async function run_startup(app: AppStateStore): Promise<void> {
  const alive = () => app.isAlive();
  let status: VaultStatus;
  try {
    status = await vault_status();
    if (!alive()) return;
    if (status.locked) {
      status = await try_auto_unlock();
      if (!alive()) return;
    }
  } catch (failure) {
    if (alive()) app.set({ startupError: failure_text(failure), status: LOCKED_EMPTY });
    return;
  }
  app.set({ status });
  const id = preferred_profile(status);
  if (status.locked || id === null) return;
  set_profile_id(app, id);
  const current = app.currentScope();
  const local = is_local(app, id);
  try {
    await refresh_tree(app, id);
  } catch (failure) {
    // An unlocked vault whose profile has no cached tree yet: the banner tells it, the sync follows.
    if (!current()) return;
    app.set({ error: failure_text(failure), online: local });
    await synchronise(app, id, current, (text) => app.set({ error: text, online: local }));
    return;
  }
  if (!current()) return;
  app.set({ online: local });
  await synchronise(app, id, current, () => app.set({ online: local }));
}

export function handle_unlocked(app: AppStateStore, status: VaultStatus): void {
  app.set({ status, serverRevision: null, ...(status.locked ? {} : { startupError: null }) });
  const id = preferred_profile(status);
  if (status.locked || id === null) return;
  set_profile_id(app, id);
  app.set(CLEARED_SELECTION);
  void select_profile(app, id);
}

export async function select_profile(app: AppStateStore, id: string): Promise<void> {
  app.set({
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
  set_profile_id(app, id);
  const current = app.currentScope();
  try {
    await refresh_tree(app, id);
  } catch (failure) {
    if (!current()) return;
    app.set({ error: failure_text(failure) });
  }
  if (!current()) return;
  await synchronise(app, id, current, (text) => app.set({ error: text, online: false }));
}

export function handle_profile_added(app: AppStateStore, summary: ProfileSummary): Promise<void> {
  return select_profile(app, summary.id);
}

export async function reauthenticate(app: AppStateStore, password: string): Promise<void> {
  const id = app.getState().reauthProfileId;
  if (!id) return;
  app.set({ reauthBusy: true });
  const current = app.currentScope();
  try {
    await reauth_profile(id, password);
    if (!current()) return;
    app.set({ reauthProfileId: null });
    void sync_now(app);
  } catch (failure) {
    if (current()) app.set({ error: failure_text(failure) });
  } finally {
    // Not tied to the scope: a flag left on would disable the next dialog's button.
    app.set({ reauthBusy: false });
  }
}

export function close_reauth(app: AppStateStore): void {
  app.set({ reauthProfileId: null });
}

/** After the user's confirmation; removing the selected profile leaves no profile selected. */
export async function disconnect_profile(app: AppStateStore, id: string): Promise<void> {
  if (!app.deps.ask(app.deps.t("profiles.disconnectConfirm"))) return;
  let current = app.currentScope();
  try {
    await remove_profile(id);
    if (!current()) return;
    if (id === app.getState().profileId) {
      set_profile_id(app, "");
      app.set({ tree: null, personalAccounts: [], online: false, ...CLEARED_SELECTION });
      current = app.currentScope();
    }
    const status = await vault_status();
    if (current()) app.set({ status });
  } catch (failure) {
    if (current()) app.set({ error: failure_text(failure) });
  }
}

export async function save_profile_name(app: AppStateStore, id: string, name: string): Promise<void> {
  try {
    await rename_profile(id, name);
    const status = await vault_status();
    if (app.isAlive()) app.set({ status });
  } catch (failure) {
    if (app.isAlive()) app.set({ error: failure_text(failure) });
  }
}

export async function lock(app: AppStateStore): Promise<void> {
  set_profile_id(app, "");
  app.set({ online: false, personalAccounts: [], memberCard: null, resourceForm: null, treeItemForm: null, ...CLEARED_SELECTION });
  try {
    const status = await lock_vault();
    app.set({ status, tree: null, error: null, reauthProfileId: null, serverRevision: null });
  } catch (failure) {
    app.set({ tree: null, error: failure_text(failure) });
  }
}

/** Switches to the destination profile of a copy and selects the copied object there. */
export async function open_copy(app: AppStateStore, shownProfileId: string, destinationProfileId: string, item: { kind: string; id: number }): Promise<void> {
  if (app.getState().profileId !== shownProfileId) return;
  await select_profile(app, destinationProfileId);
  if (app.getState().profileId !== destinationProfileId) return;
  const selection = item.kind === "project_folder" ? { selectedProjectFolderId: item.id } : { selectedEnvironmentId: item.id };
  select(app, selection, { query: "", hits: [], view: "tree" });
}
