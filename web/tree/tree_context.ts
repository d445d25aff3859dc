// What every row of the tree sidebar reads: the index, the selection, the open nodes, the rename in
// progress and the handlers of the application.

import type { Folder } from "../core/records";
import type { SelectionState } from "../core/tree_view_state";
import type { ExpansionKind, TreeIndex } from "./tree_model";
import type { SearchHit } from "./tree_search";

export type TreeSelection = Omit<SelectionState, "selectedEntry">;

export interface TreeHandlers {
  onSelectProject: (id: number) => void;
  onSelectProjectFolder: (id: number) => void;
  onSelectEnvironment: (id: number) => void;
  onSelectFolder: (id: number) => void;
  onSelectResource: (id: number) => void;
  onOpenTeam: (projectId: number) => void;
  onSelectHit: (hit: SearchHit) => void;
  onNewItem: (kind: "project" | "project_folder" | "environment", parentId: number | null, parentFolderId: number | null) => void;
  onNewFolder: (environmentId: number, parentFolderId: number | null) => void;
  onEditFolder: (folder: Folder) => void;
  onNewResource: (environmentId: number, folderId: number | null) => void;
  onMoveResource: (resourceId: number, environmentId: number, folderId: number | null) => void;
  onMoveEnvironment: (environmentId: number, parentFolderId: number | null) => void;
  onRename: (kind: ExpansionKind, id: number, name: string) => void;
  onQueryChange: (text: string) => void;
}

export interface RenameState {
  kind: ExpansionKind;
  id: number;
}

export interface TreeContext {
  index: TreeIndex;
  selection: TreeSelection;
  expanded: ReadonlySet<string>;
  expand: (keys: readonly string[]) => void;
  toggle: (key: string) => void;
  rename: RenameState | null;
  setRename: (rename: RenameState | null) => void;
  on: TreeHandlers;
}
