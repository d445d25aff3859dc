// The callbacks the frame and the views receive. They are made for the profile a render shows,
// so that a write answered after a switch of profile does not synchronise the new one.

import type { Entry, Folder, PersonalAccount, ProfileSummary, Resource, TeamMember } from "../core/records";
import type { DeleteRequest, TreeItemKind } from "../core/tree_view_state";
import type { ExpansionKind } from "../tree/tree_model";
import type { SearchHit } from "../tree/tree_search";
import type { AppController, ViewKey } from "./app_state";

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

export function app_callbacks(app: AppController, shownProfileId: string): AppCallbacks {
  const guarded = (action: () => void) => void app.navigateAfterForm(action);
  const sync = () => void app.syncNow(shownProfileId);
  return {
    onView: (key) => guarded(() => app.setView(key)),
    onHelp: () => app.setShowHelp(true),
    onCloseHelp: () => app.setShowHelp(false),
    onLock: () => guarded(() => void app.lock()),
    onSync: sync,
    onOpenProfiles: () => guarded(() => app.setView("profiles")),
    onSelectProfile: (id) => guarded(() => void app.selectProfile(id)),
    onRemoveProfile: (id) => guarded(() => void app.removeProfile(id)),
    onRenameProfile: (id, name) => void app.renameProfile(id, name),
    onProfileAdded: (summary) => void app.handleProfileAdded(summary),
    onSelectEntry: (entry) => guarded(() => app.selectEntry(entry)),
    onSelectResource: (id) => guarded(() => app.selectResource(id)),
    onSelectHit: (hit) => guarded(() => app.selectHit(hit)),
    onSelectEnvironment: (id) => guarded(() => app.selectOnly({ selectedEnvironmentId: id })),
    onSelectProject: (id) => guarded(() => app.selectOnly({ selectedProjectId: id })),
    onSelectFolder: (id) => guarded(() => app.selectOnly({ selectedFolderId: id })),
    onSelectProjectFolder: (id) => guarded(() => app.selectOnly({ selectedProjectFolderId: id })),
    onOpenTeam: (projectId) => guarded(() => app.selectOnly({ teamViewProjectId: projectId })),
    onNewItem: (kind, parentId, parentFolderId) =>
      guarded(() => app.openTreeItemForm({ kind, itemId: null, parentId, parentFolderId, name: "", description: "", iconB64: "" })),
    onNewFolder: (environmentId, parentFolderId) =>
      guarded(() =>
        app.openTreeItemForm({ kind: "folder", itemId: null, parentId: environmentId, parentFolderId, name: "", description: "", iconB64: "" }),
      ),
    onEditFolder: (folder) =>
      guarded(() =>
        app.openTreeItemForm({
          kind: "folder",
          itemId: folder.id,
          parentId: folder.environment_id,
          parentFolderId: folder.parent_folder_id ?? null,
          name: folder.name,
          description: "",
          iconB64: folder.icon_b64 ?? "",
        }),
      ),
    onNewResource: (environmentId, folderId) => guarded(() => app.openResourceForm({ environmentId, resource: null, folderId })),
    onEditResource: (resource) =>
      void app.closeActiveForm().then((ok) => {
        if (ok) app.openResourceForm({ environmentId: resource.environment_id, resource, folderId: resource.folder_id ?? null });
      }),
    onResourceCancel: () => app.closeResourceForm(),
    onResourceSaved: (resource) => app.resourceSaved(shownProfileId, resource),
    onMoveResource: (resourceId, environmentId, folderId) => void app.moveResource(resourceId, environmentId, folderId),
    onMoveEnvironment: (environmentId, parentFolderId) => void app.moveEnvironment(environmentId, parentFolderId),
    onRename: (kind, id, name) => void app.renameItem(kind, id, name),
    onDeleteItem: (request) => void app.deleteItem(request),
    onNewMember: (projectId) => guarded(() => app.openNewMember(projectId)),
    onOpenMember: (member, editing) => guarded(() => app.openMember(member, editing)),
    onDeleteMember: (member) => void app.removeMember(member),
    onBackMember: () => app.closeMember(),
    onMemberSaved: () => app.memberSaved(),
    onMemberDeleted: () => app.memberDeleted(),
    onChanged: sync,
    onEditEntry: (entry) => void app.openEntryForEdit(entry),
    onEditPersonalAccount: (account) => void app.openAccountForEdit(account),
    onOpenCopy: (destinationProfileId, item) => guarded(() => void app.openCopy(shownProfileId, destinationProfileId, item)),
    onQueryChange: (text) => app.setQuery(text),
    onCloseTreeItem: () => app.closeTreeItemForm(),
    onTreeItemSaved: () => {
      app.closeTreeItemForm();
      sync();
    },
    onRecovered: sync,
    onReauthClose: () => app.closeReauth(),
    onReauthSubmit: (password) => void app.reauthProfile(password),
  };
}
