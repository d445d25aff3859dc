// Which nodes and containers a project folder or environment may be copied into.

import type { ProfileSummary, Snapshot } from "../core/records";
import { project_folder_chain, tree_index } from "../tree/tree_model";

export interface CopyDestination {
  kind: "project" | "project_folder";
  id: number;
  label: string;
}

const without_trailing_slash = (url: string) => (url.endsWith("/") ? url.slice(0, -1) : url);

/** The other remote profiles on another node than the source's, in list order. */
export function copy_destination_nodes(profiles: readonly ProfileSummary[], sourceProfileId: string): ProfileSummary[] {
  const source = profiles.find((profile) => profile.id === sourceProfileId);
  const source_url = without_trailing_slash(source?.server_url ?? "");
  return profiles.filter((profile) => profile.kind !== "local" && profile.id !== sourceProfileId && without_trailing_slash(profile.server_url) !== source_url);
}

/** The project's name, then the folder names from the root folder down, joined with " / "; missing names left out. */
export function project_folder_label(tree: Snapshot, projectFolderId: number): string {
  const index = tree_index(tree);
  const chain = project_folder_chain(index, projectFolderId);
  const project = index.project.get(chain[0]?.project_id ?? index.projectFolder.get(projectFolderId)?.project_id ?? -1);
  return [project?.name, ...chain.map((folder) => folder.name)].filter((name): name is string => typeof name === "string" && name !== "").join(" / ");
}

/** The projects, then the project folders, the user may write on the destination node. */
export function copy_destination_options(tree: Snapshot, username: string): CopyDestination[] {
  const admin = (tree.users ?? []).some((user) => user.username === username && user.role === "admin");
  const permissions = tree.permissions ?? [];
  const allowed = (kind: string, id: number) => admin || permissions.some((p) => p.kind === kind && p.id === id && (p.access === "write" || p.access === "manage"));
  return [
    ...(tree.projects ?? []).filter((p) => allowed("project", p.id)).map((p): CopyDestination => ({ kind: "project", id: p.id, label: p.name })),
    ...(tree.project_folders ?? []).filter((f) => allowed("project_folder", f.id)).map((f): CopyDestination => ({ kind: "project_folder", id: f.id, label: project_folder_label(tree, f.id) })),
  ];
}
