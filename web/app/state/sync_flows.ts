// Synchronisation of the selected profile with its node and the reading of its cached tree.

import { get_tree, list_personal_accounts, sync_profile, vault_status } from "../../core/commands";
import { translate_with_saved_language } from "../../core/i18n";
import { failure_text } from "../../core/message_translation";
import type { AppStateStore } from "./app_state";
import { preserve_after_refresh } from "./selection_flows";

/** The node's refusal of the saved sign-in: the answer "server returned 401: …", nothing else that mentions 401. */
export function is_refused_sign_in(text: string): boolean {
  return text.startsWith("server returned 401: ");
}

/** sync_profile, get_tree, vault_status; success clears the banner and marks the profile online. */
export async function synchronise(app: AppStateStore, id: string, current: () => boolean, failed: (text: string) => void): Promise<void> {
  try {
    await sync_profile(id);
    if (!current()) return;
    await refresh_tree(app, id);
    if (!current()) return;
    const status = await vault_status();
    if (!current()) return;
    app.set({ error: null, online: true, status });
  } catch (failure) {
    if (current()) failed(failure_text(failure));
  }
}

/** The cached tree of the selected profile, then its personal accounts; selections of vanished objects are dropped. */
export async function refresh_tree(app: AppStateStore, id: string): Promise<void> {
  const current = app.currentScope();
  if (!app.isCurrentProfile(id)) return;
  const tree = await get_tree(id);
  if (!current()) return;
  app.set((state) => ({ tree, ...preserve_after_refresh(state, tree) }));
  list_personal_accounts(id).then(
    (accounts) => current() && app.set({ personalAccounts: accounts ?? [] }),
    () => current() && app.set({ error: translate_with_saved_language("ux.accountLoadError") }),
  );
}

/** Does nothing unless `shownProfileId` (the profile of the view that asks) is still the selected one. */
export async function sync_now(app: AppStateStore, shownProfileId: string = app.getState().profileId): Promise<void> {
  const id = app.getState().profileId;
  if (id === "" || shownProfileId !== id) return;
  const current = app.currentScope();
  app.set({ busy: true, error: null });
  try {
    const result = await sync_profile(id);
    if (!current()) return;
    app.set({ serverRevision: typeof result?.revision === "number" ? result.revision : null });
    await refresh_tree(app, id);
    if (!current()) return;
    const status = await vault_status();
    if (!current()) return;
    app.set({ status, online: true });
  } catch (failure) {
    if (!current()) return;
    const text = failure_text(failure);
    app.set({ online: false, error: text, ...(is_refused_sign_in(text) ? { reauthProfileId: id } : {}) });
  } finally {
    if (current()) app.set({ busy: false });
  }
}
