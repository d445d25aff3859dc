// What the page shows: the selected tree object, the view, the help and the search, and the
// unsaved-changes question that comes before leaving an open form.

import type { Entry, PersonalAccount, Snapshot } from "../../core/records";
import { CLEARED_SELECTION, type SelectionState } from "../../core/tree_view_state";
import { tree_index } from "../../tree/tree_model";
import type { SearchHit, SearchState } from "../../tree/tree_search";
import type { AppState, AppStateStore, ViewKey } from "./app_state";

/** Keeps each selection only while its object is still in the new tree. */
export function preserve_after_refresh(selection: SelectionState, tree: Snapshot): SelectionState {
  const index = tree_index(tree);
  const keep = (id: number | null, lookup: ReadonlyMap<number, unknown>) => (id !== null && lookup.has(id) ? id : null);
  const entry = selection.selectedEntry ? (index.entries.find((e) => e.id === selection.selectedEntry!.id) ?? null) : null;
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

/** The unsaved-changes guard's question before an open form is left: true when the page may go on. */
export function close_active_form(app: AppStateStore): Promise<boolean> {
  return app.deps.confirmNavigation();
}

/** After the guard agreed: closes the resource form and the tree-item form, then runs the action. */
export async function navigate_after_form(app: AppStateStore, action: () => void): Promise<void> {
  if (!(await close_active_form(app))) return;
  app.set({ resourceForm: null, treeItemForm: null });
  action();
}

/** Replaces the whole selection (and closes a member card). */
export function select(app: AppStateStore, selection: Partial<SelectionState>, extra: Partial<AppState> = {}): void {
  app.set({ memberCard: null, ...CLEARED_SELECTION, ...selection, ...extra });
}

export function select_entry(app: AppStateStore, entry: Entry | null): void {
  const base: Partial<AppState> = { editEntry: null, editAccount: null, memberCard: null, view: "tree" };
  if (entry) app.set({ ...base, ...CLEARED_SELECTION, selectedResourceId: entry.resource_id, selectedEntry: entry });
  else app.set({ ...base, selectedEntry: null });
}

export function select_resource(app: AppStateStore, id: number): void {
  select(app, { selectedResourceId: id }, { editEntry: null, editAccount: null, view: "tree" });
}

export function select_hit(app: AppStateStore, hit: SearchHit): void {
  select(app, { selectedResourceId: hit.resource_id }, { query: "", hits: [] });
}

export async function open_entry_for_edit(app: AppStateStore, entry: Entry): Promise<void> {
  if (!(await close_active_form(app))) return;
  select(app, { selectedResourceId: entry.resource_id, selectedEntry: entry }, { editEntry: { id: entry.id, nonce: Date.now() }, editAccount: null, view: "tree" });
}

export async function open_account_for_edit(app: AppStateStore, account: PersonalAccount): Promise<void> {
  if (!(await close_active_form(app))) return;
  select(app, { selectedResourceId: account.resource_id }, { editAccount: { id: account.id, nonce: Date.now() }, editEntry: null, view: "tree" });
}

export function set_view(app: AppStateStore, view: ViewKey): void {
  app.set({ view });
}

export function set_show_help(app: AppStateStore, showHelp: boolean): void {
  app.set({ showHelp });
}

export function set_query(app: AppStateStore, query: string): void {
  app.set({ query });
}

/** The search's answer; an empty answer that changes nothing is not published again. */
export function publish_search(app: AppStateStore, hits: SearchHit[], searchState: SearchState): void {
  const state = app.getState();
  if (state.hits.length === 0 && hits.length === 0 && state.searchState === searchState) return;
  app.set({ hits, searchState });
}
