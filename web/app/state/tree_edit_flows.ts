// Changes to the cached tree: the tree-item and resource forms, moves, renames and deletions, the
// team member card, and a saved resource. Every write of the selected profile is followed by a
// synchronisation; a failure goes to the banner; both only while the profile is still selected.

import { delete_member, delete_tree_item, resource_private_data, save_resource, save_tree_item } from "../../core/commands";
import { failure_text } from "../../core/message_translation";
import type { Resource, TeamMember } from "../../core/records";
import type { DeleteRequest, ResourceForm, TreeItemForm } from "../../core/tree_view_state";
import { reference, tree_index, tree_item_parent_id, type ExpansionKind } from "../../tree/tree_model";
import { derive, type AppStateStore } from "./app_state";
import { close_active_form, select } from "./selection_flows";
import { sync_now } from "./sync_flows";

export function open_tree_item_form(app: AppStateStore, form: TreeItemForm): void {
  app.set({ treeItemForm: form });
}

export function close_tree_item_form(app: AppStateStore): void {
  app.set({ treeItemForm: null });
}

export function open_resource_form(app: AppStateStore, form: ResourceForm): void {
  app.set({ resourceForm: form });
}

export function close_resource_form(app: AppStateStore): void {
  app.set({ resourceForm: null });
}

/** A write of the selected profile: success synchronises, a failure goes to the banner; both only while current. */
async function write(app: AppStateStore, command: () => Promise<unknown>): Promise<void> {
  const profileId = app.getState().profileId;
  const current = app.currentScope();
  try {
    await command();
    if (current()) void sync_now(app, profileId);
  } catch (failure) {
    if (current()) app.set({ error: failure_text(failure) });
  }
}

/** Fails silently without a tree, a profile or a resource: nothing to move. */
export async function move_resource(app: AppStateStore, resourceId: number, environmentId: number, folderId: number | null): Promise<void> {
  const { tree, profileId } = app.getState();
  const resource = tree ? tree_index(tree).resource.get(resourceId) : undefined;
  if (!resource) return;
  const current = app.currentScope();
  if (!(await close_active_form(app)) || !current()) return;
  try {
    const data = derive(app.getState()).restricted ? await resource_private_data(profileId, resourceId) : resource.data;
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
    if (current()) void sync_now(app, profileId);
  } catch (failure) {
    if (current()) app.set({ error: failure_text(failure) });
  }
}

/** Environments never change project: a project folder of another project is refused without a word. */
export async function move_environment(app: AppStateStore, environmentId: number, parentFolderId: number | null): Promise<void> {
  const { tree, profileId } = app.getState();
  if (!tree) return;
  const index = tree_index(tree);
  const environment = index.environment.get(environmentId);
  if (!environment) return;
  if (parentFolderId !== null && index.projectFolder.get(parentFolderId)?.project_id !== environment.project_id) return;
  await write(app, () =>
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
export async function rename_item(app: AppStateStore, kind: ExpansionKind, id: number, name: string): Promise<void> {
  const { tree, profileId } = app.getState();
  if (!tree) return;
  const index = tree_index(tree);
  const parent_folder = kind === "project_folder" ? { parentFolderId: reference(index.projectFolder.get(id)?.parent_folder_id) } : {};
  await write(app, () =>
    save_tree_item({
      profileId,
      kind,
      itemId: id,
      parentId: tree_item_parent_id(index, kind, id),
      ...parent_folder,
      name,
      description: kind === "project" ? (index.project.get(id)?.description ?? "") : null,
    }),
  );
}

export async function delete_item(app: AppStateStore, request: DeleteRequest): Promise<void> {
  if (!app.deps.ask(app.deps.t("confirm.deleteItem", { name: request.name }))) return;
  const { profileId } = app.getState();
  await write(app, () => delete_tree_item(profileId, request.kind, request.id));
}

/** The saved resource replaces its old form in the tree at once and is selected; the sync follows. */
export function resource_saved(app: AppStateStore, shownProfileId: string, resource: Resource): void {
  if (app.getState().profileId !== shownProfileId) return;
  app.set((state) => {
    const resources = state.tree?.resources ?? [];
    const known = resources.some((r) => r.id === resource.id);
    const tree = state.tree && { ...state.tree, resources: known ? resources.map((r) => (r.id === resource.id ? resource : r)) : [...resources, resource] };
    return { tree, resourceForm: null, editEntry: null, editAccount: null, query: "", hits: [], view: "tree" };
  });
  select(app, { selectedResourceId: resource.id });
  void sync_now(app, shownProfileId);
}

export function open_new_member(app: AppStateStore, projectId: number): void {
  app.set({ memberCard: { projectId, memberId: null, editing: true } });
}

export function open_member(app: AppStateStore, member: TeamMember, editing: boolean): void {
  app.set({ memberCard: { projectId: member.project_id, memberId: member.id, editing } });
}

export async function remove_member(app: AppStateStore, member: TeamMember): Promise<void> {
  if (!app.deps.ask(app.deps.t("access.memberConfirm", { name: member.name }))) return;
  const { profileId } = app.getState();
  await write(app, () => delete_member(profileId, member.id));
}

export function close_member(app: AppStateStore): void {
  app.set({ memberCard: null });
}

/** A new member's card closes once saved; an edited member's card stays. */
export function member_saved(app: AppStateStore): void {
  const card = app.getState().memberCard;
  void sync_now(app);
  if (card && card.memberId === null) app.set({ memberCard: null });
}

export function member_deleted(app: AppStateStore): void {
  app.set({ memberCard: null });
  void sync_now(app);
}
