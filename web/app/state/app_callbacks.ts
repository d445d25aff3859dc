// The callbacks the frame and the views receive. They are made for the profile a render shows,
// so that a write answered after a switch of profile does not synchronise the new one.

import type { Entry, Folder, PersonalAccount, ProfileSummary, Resource, TeamMember } from "../../core/records";
import type { DeleteRequest, TreeItemKind } from "../../core/tree_view_state";
import type { ExpansionKind } from "../../tree/tree_model";
import type { SearchHit } from "../../tree/tree_search";
import type { AppStateStore, ViewKey } from "./app_state";
import { close_reauth, disconnect_profile, handle_profile_added, lock, open_copy, reauthenticate, save_profile_name, select_profile } from "./profile_flows";
import {
  close_active_form,
  navigate_after_form,
  open_account_for_edit,
  open_entry_for_edit,
  select,
  select_entry,
  select_hit,
  select_resource,
  set_query,
  set_show_help,
  set_view,
} from "./selection_flows";
import { sync_now } from "./sync_flows";
import {
  close_member,
  close_resource_form,
  close_tree_item_form,
  delete_item,
  member_deleted,
  member_saved,
  move_environment,
  move_resource,
  open_member,
  open_new_member,
  open_resource_form,
  open_tree_item_form,
  remove_member,
  rename_item,
  resource_saved,
} from "./tree_edit_flows";

export interface AppCallbacks {
  onView: (key: ViewKey) => void;
  onHelp: () => void;
  onCloseHelp: () => void;
  onLock: () => void;
  onSync: () => void;
  onOpenProfiles: () => void;
  onSelectProfile: (id: string) => void;
  onRemoveProfile: (id: string) => void;
  onRenameProfile: (id: string, name: string) => void;
  onProfileAdded: (summary: ProfileSummary) => void;
  onSelectEntry: (entry: Entry | null) => void;
  onSelectResource: (id: number) => void;
  onSelectHit: (hit: SearchHit) => void;
  onSelectEnvironment: (id: number) => void;
  onSelectProject: (id: number) => void;
  onSelectFolder: (id: number) => void;
  onSelectProjectFolder: (id: number) => void;
  onOpenTeam: (projectId: number) => void;
  onNewItem: (kind: Exclude<TreeItemKind, "folder">, parentId: number | null, parentFolderId: number | null) => void;
  onNewFolder: (environmentId: number, parentFolderId: number | null) => void;
  onEditFolder: (folder: Folder) => void;
  onNewResource: (environmentId: number, folderId: number | null) => void;
  onEditResource: (resource: Resource) => void;
  onResourceCancel: () => void;
  onResourceSaved: (resource: Resource) => void;
  onMoveResource: (resourceId: number, environmentId: number, folderId: number | null) => void;
  onMoveEnvironment: (environmentId: number, parentFolderId: number | null) => void;
  onRename: (kind: ExpansionKind, id: number, name: string) => void;
  onDeleteItem: (request: DeleteRequest) => void;
  onNewMember: (projectId: number) => void;
  onOpenMember: (member: TeamMember, editing: boolean) => void;
  onDeleteMember: (member: TeamMember) => void;
  onBackMember: () => void;
  onMemberSaved: () => void;
  onMemberDeleted: () => void;
  onChanged: () => void;
  onEditEntry: (entry: Entry) => void;
  onEditPersonalAccount: (account: PersonalAccount) => void;
  onOpenCopy: (destinationProfileId: string, item: { kind: string; id: number }) => void;
  onQueryChange: (text: string) => void;
  onCloseTreeItem: () => void;
  onTreeItemSaved: () => void;
  onRecovered: () => void;
  onReauthClose: () => void;
  onReauthSubmit: (password: string) => void;
}

export function app_callbacks(app: AppStateStore, shownProfileId: string): AppCallbacks {
  const guarded = (action: () => void) => void navigate_after_form(app, action);
  const sync = () => void sync_now(app, shownProfileId);
  return {
    onView: (key) => guarded(() => set_view(app, key)),
    onHelp: () => set_show_help(app, true),
    onCloseHelp: () => set_show_help(app, false),
    onLock: () => guarded(() => void lock(app)),
    onSync: sync,
    onOpenProfiles: () => guarded(() => set_view(app, "profiles")),
    onSelectProfile: (id) => guarded(() => void select_profile(app, id)),
    onRemoveProfile: (id) => guarded(() => void disconnect_profile(app, id)),
    onRenameProfile: (id, name) => void save_profile_name(app, id, name),
    onProfileAdded: (summary) => void handle_profile_added(app, summary),
    onSelectEntry: (entry) => guarded(() => select_entry(app, entry)),
    onSelectResource: (id) => guarded(() => select_resource(app, id)),
    onSelectHit: (hit) => guarded(() => select_hit(app, hit)),
    onSelectEnvironment: (id) => guarded(() => select(app, { selectedEnvironmentId: id })),
    onSelectProject: (id) => guarded(() => select(app, { selectedProjectId: id })),
    onSelectFolder: (id) => guarded(() => select(app, { selectedFolderId: id })),
    onSelectProjectFolder: (id) => guarded(() => select(app, { selectedProjectFolderId: id })),
    onOpenTeam: (projectId) => guarded(() => select(app, { teamViewProjectId: projectId })),
    onNewItem: (kind, parentId, parentFolderId) => guarded(() => open_tree_item_form(app, { kind, itemId: null, parentId, parentFolderId, name: "", description: "", iconB64: "" })),
    onNewFolder: (environmentId, parentFolderId) =>
      guarded(() => open_tree_item_form(app, { kind: "folder", itemId: null, parentId: environmentId, parentFolderId, name: "", description: "", iconB64: "" })),
    onEditFolder: (folder) =>
      guarded(() =>
        open_tree_item_form(app, {
          kind: "folder",
          itemId: folder.id,
          parentId: folder.environment_id,
          parentFolderId: folder.parent_folder_id ?? null,
          name: folder.name,
          description: "",
          iconB64: folder.icon_b64 ?? "",
        }),
      ),
    onNewResource: (environmentId, folderId) => guarded(() => open_resource_form(app, { environmentId, resource: null, folderId })),
    onEditResource: (resource) =>
      void close_active_form(app).then((ok) => {
        if (ok) open_resource_form(app, { environmentId: resource.environment_id, resource, folderId: resource.folder_id ?? null });
      }),
    onResourceCancel: () => close_resource_form(app),
    onResourceSaved: (resource) => resource_saved(app, shownProfileId, resource),
    onMoveResource: (resourceId, environmentId, folderId) => void move_resource(app, resourceId, environmentId, folderId),
    onMoveEnvironment: (environmentId, parentFolderId) => void move_environment(app, environmentId, parentFolderId),
    onRename: (kind, id, name) => void rename_item(app, kind, id, name),
    onDeleteItem: (request) => void delete_item(app, request),
    onNewMember: (projectId) => guarded(() => open_new_member(app, projectId)),
    onOpenMember: (member, editing) => guarded(() => open_member(app, member, editing)),
    onDeleteMember: (member) => void remove_member(app, member),
    onBackMember: () => close_member(app),
    onMemberSaved: () => member_saved(app),
    onMemberDeleted: () => member_deleted(app),
    onChanged: sync,
    onEditEntry: (entry) => void open_entry_for_edit(app, entry),
    onEditPersonalAccount: (account) => void open_account_for_edit(app, account),
    onOpenCopy: (destinationProfileId, item) => guarded(() => void open_copy(app, shownProfileId, destinationProfileId, item)),
    onQueryChange: (text) => set_query(app, text),
    onCloseTreeItem: () => close_tree_item_form(app),
    onTreeItemSaved: () => {
      close_tree_item_form(app);
      sync();
    },
    onRecovered: sync,
    onReauthClose: () => close_reauth(app),
    onReauthSubmit: (password) => void reauthenticate(app, password),
  };
}
