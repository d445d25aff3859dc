// The parts of the page's state that the tree's views read and ask for: what is selected, which
// form or card is open, and a request to delete a tree object.

import type { Entry, Resource } from "./records";

export type TreeItemKind = "project" | "project_folder" | "environment" | "folder";
export type DeleteKind = TreeItemKind | "resource";

export interface TreeItemForm {
  kind: TreeItemKind;
  itemId: number | null;
  parentId: number | null;
  parentFolderId: number | null;
  name: string;
  description: string;
  iconB64: string;
}

export interface ResourceForm {
  environmentId: number;
  resource: Resource | null;
  folderId: number | null;
}

export interface MemberCard {
  projectId: number;
  memberId: number | null;
  editing: boolean;
}

export interface SelectionState {
  selectedEntry: Entry | null;
  selectedResourceId: number | null;
  selectedEnvironmentId: number | null;
  selectedProjectId: number | null;
  selectedFolderId: number | null;
  selectedProjectFolderId: number | null;
  teamViewProjectId: number | null;
}

export const CLEARED_SELECTION: SelectionState = {
  selectedEntry: null,
  selectedResourceId: null,
  selectedEnvironmentId: null,
  selectedProjectId: null,
  selectedFolderId: null,
  selectedProjectFolderId: null,
  teamViewProjectId: null,
};

export interface DeleteRequest {
  kind: DeleteKind;
  id: number;
  name: string;
}
