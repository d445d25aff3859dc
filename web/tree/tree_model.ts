// The cached store as the tree shows it: lookups by id and by parent, built once per answer of
// `get_tree`, and the walks over parent links (which stop at a missing item or a repeat).

import type { Entry, Environment, Folder, Project, ProjectFolder, Resource, ScopePermission, Snapshot, TeamMember, Template } from "../core/records";
import type { SelectionState } from "../core/tree_view_state";

export type ShareKind = "project" | "project_folder" | "environment" | "folder" | "resource" | "entry";

export interface ShareTarget {
  kind: ShareKind;
  id: number;
  name: string;
}

/** The containers a resource import goes into. */
export type ImportTarget = { kind: "environment" | "folder"; id: number };

/** null, undefined and 0 all mean "no reference": the item sits at the root of its container. */
export function reference(value: number | null | undefined): number | null {
  return typeof value === "number" && value !== 0 ? value : null;
}

function group_by<T>(items: readonly T[], key_of: (item: T) => string): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const key = key_of(item);
    const group = groups.get(key);
    if (group) group.push(item);
    else groups.set(key, [item]);
  }
  return groups;
}

function by_id<T extends { id: number }>(items: readonly T[]): Map<number, T> {
  const map = new Map<number, T>();
  for (const item of items) if (!map.has(item.id)) map.set(item.id, item);
  return map;
}

const NONE: readonly never[] = [];

export class TreeIndex {
  readonly projects: readonly Project[];
  readonly projectFolders: readonly ProjectFolder[];
  readonly environments: readonly Environment[];
  readonly folders: readonly Folder[];
  readonly resources: readonly Resource[];
  readonly entries: readonly Entry[];
  readonly teamMembers: readonly TeamMember[];
  readonly templates: readonly Template[];
  readonly permissions: readonly ScopePermission[];

  readonly project: Map<number, Project>;
  readonly projectFolder: Map<number, ProjectFolder>;
  readonly environment: Map<number, Environment>;
  readonly folder: Map<number, Folder>;
  readonly resource: Map<number, Resource>;
  readonly template: Map<number, Template>;

  private readonly projectFoldersIn: Map<string, ProjectFolder[]>;
  private readonly environmentsIn: Map<string, Environment[]>;
  private readonly environmentsOfProject: Map<string, Environment[]>;
  private readonly foldersIn: Map<string, Folder[]>;
  private readonly resourcesIn: Map<string, Resource[]>;
  private readonly resourcesOfEnvironment: Map<string, Resource[]>;
  private readonly entriesOf: Map<string, Entry[]>;
  private readonly membersOf: Map<string, TeamMember[]>;
  private readonly access = new Map<string, ScopePermission["access"]>();

  constructor(tree: Snapshot) {
    this.projects = tree.projects ?? [];
    this.projectFolders = tree.project_folders ?? [];
    this.environments = tree.environments ?? [];
    this.folders = tree.folders ?? [];
    this.resources = tree.resources ?? [];
    this.entries = tree.entries ?? [];
    this.teamMembers = tree.team_members ?? [];
    this.templates = tree.templates ?? [];
    this.permissions = tree.permissions ?? [];
    this.project = by_id(this.projects);
    this.projectFolder = by_id(this.projectFolders);
    this.environment = by_id(this.environments);
    this.folder = by_id(this.folders);
    this.resource = by_id(this.resources);
    this.template = by_id(this.templates);
    this.projectFoldersIn = group_by(this.projectFolders, (f) => `${f.project_id}:${reference(f.parent_folder_id)}`);
    this.environmentsIn = group_by(this.environments, (e) => `${e.project_id}:${reference(e.project_folder_id)}`);
    this.environmentsOfProject = group_by(this.environments, (e) => `${e.project_id}`);
    this.foldersIn = group_by(this.folders, (f) => `${f.environment_id}:${reference(f.parent_folder_id)}`);
    this.resourcesIn = group_by(this.resources, (r) => `${r.environment_id}:${reference(r.folder_id)}`);
    this.resourcesOfEnvironment = group_by(this.resources, (r) => `${r.environment_id}`);
    this.entriesOf = group_by(this.entries, (e) => `${e.resource_id}`);
    this.membersOf = group_by(this.teamMembers, (m) => `${m.project_id}`);
    for (const permission of this.permissions) {
      const key = `${permission.kind}:${permission.id}`;
      if (!this.access.has(key)) this.access.set(key, permission.access);
    }
  }

  /** Project folders of a project directly under the given one (null: at the project's root). */
  projectFoldersUnder(projectId: number, parentFolderId: number | null): readonly ProjectFolder[] {
    return this.projectFoldersIn.get(`${projectId}:${parentFolderId}`) ?? NONE;
  }

  environmentsUnder(projectId: number, projectFolderId: number | null): readonly Environment[] {
    return this.environmentsIn.get(`${projectId}:${projectFolderId}`) ?? NONE;
  }

  environmentsOf(projectId: number): readonly Environment[] {
    return this.environmentsOfProject.get(`${projectId}`) ?? NONE;
  }

  /** Folders of an environment directly under the given folder (null: at the environment's root). */
  foldersUnder(environmentId: number, parentFolderId: number | null): readonly Folder[] {
    return this.foldersIn.get(`${environmentId}:${parentFolderId}`) ?? NONE;
  }

  resourcesUnder(environmentId: number, folderId: number | null): readonly Resource[] {
    return this.resourcesIn.get(`${environmentId}:${folderId}`) ?? NONE;
  }

  resourcesOf(environmentId: number): readonly Resource[] {
    return this.resourcesOfEnvironment.get(`${environmentId}`) ?? NONE;
  }

  entriesOfResource(resourceId: number): readonly Entry[] {
    return this.entriesOf.get(`${resourceId}`) ?? NONE;
  }

  membersOfProject(projectId: number): readonly TeamMember[] {
    return this.membersOf.get(`${projectId}`) ?? NONE;
  }

  /** The permission for exactly this scope; children inherit nothing here. */
  accessOf(kind: string, id: number): ScopePermission["access"] | null {
    return this.access.get(`${kind}:${id}`) ?? null;
  }
}

const INDEXES = new WeakMap<Snapshot, TreeIndex>();

/** One index per answered tree, shared by every view that shows it. */
export function tree_index(tree: Snapshot): TreeIndex {
  let index = INDEXES.get(tree);
  if (!index) {
    index = new TreeIndex(tree);
    INDEXES.set(tree, index);
  }
  return index;
}

/** The chain from the root down to `id`, following parent links; stops at a missing item or a repeat. */
export function parent_chain<T>(id: number | null, lookup: ReadonlyMap<number, T>, parent_of: (item: T) => number | null): T[] {
  const chain: T[] = [];
  const visited = new Set<number>();
  let current = id;
  while (current !== null && !visited.has(current)) {
    visited.add(current);
    const item = lookup.get(current);
    if (!item) break;
    chain.unshift(item);
    current = parent_of(item);
  }
  return chain;
}

export function folder_chain(index: TreeIndex, folderId: number | null): Folder[] {
  return parent_chain(folderId, index.folder, (f) => reference(f.parent_folder_id));
}

export function project_folder_chain(index: TreeIndex, projectFolderId: number | null): ProjectFolder[] {
  return parent_chain(projectFolderId, index.projectFolder, (f) => reference(f.parent_folder_id));
}

/** The names of a chain from the root down, each put in front as the links are followed. */
export function name_path<T extends { name: string }>(id: number | null, lookup: ReadonlyMap<number, T>, parent_of: (item: T) => number | null): string[] {
  return parent_chain(id, lookup, parent_of).map((item) => item.name);
}

export type ExpansionKind = "project" | "project_folder" | "environment" | "folder";

export const expansion_key = (kind: ExpansionKind, id: number) => `${kind}:${id}`;

/** The keys that open the tree down to a resource: its project, environment and folder chain. */
export function expand_to_resource(index: TreeIndex, resourceId: number | null): string[] {
  const resource = resourceId === null ? undefined : index.resource.get(resourceId);
  const environment = resource ? index.environment.get(resource.environment_id) : undefined;
  if (!resource || !environment) return [];
  return [
    expansion_key("project", environment.project_id),
    expansion_key("environment", environment.id),
    ...folder_chain(index, reference(resource.folder_id)).map((f) => expansion_key("folder", f.id)),
  ];
}

/** The keys that open the tree down to the container of the selection: project and project folder chain. */
export function expand_to_container(index: TreeIndex, resourceId: number | null, environmentId: number | null, projectFolderId: number | null): string[] {
  const resource = resourceId === null ? undefined : index.resource.get(resourceId);
  const environment = (resource ? index.environment.get(resource.environment_id) : undefined) ?? (environmentId === null ? undefined : index.environment.get(environmentId));
  const project_folder_id = projectFolderId ?? reference(environment?.project_folder_id);
  const project_folder = project_folder_id === null ? undefined : index.projectFolder.get(project_folder_id);
  const project_id = environment?.project_id ?? project_folder?.project_id;
  if (project_id === undefined) return [];
  return [expansion_key("project", project_id), ...project_folder_chain(index, project_folder_id).map((f) => expansion_key("project_folder", f.id))];
}

/** The project that holds what is selected in the tree (or is selected itself), null when none does. */
export function selection_project_id(index: TreeIndex, selection: Omit<SelectionState, "selectedEntry" | "teamViewProjectId">): number | null {
  const resource = selection.selectedResourceId === null ? undefined : index.resource.get(selection.selectedResourceId);
  const folder = selection.selectedFolderId === null ? undefined : index.folder.get(selection.selectedFolderId);
  const environment_id = resource?.environment_id ?? folder?.environment_id ?? selection.selectedEnvironmentId;
  const environment = environment_id === null ? undefined : index.environment.get(environment_id);
  const project_folder = selection.selectedProjectFolderId === null ? undefined : index.projectFolder.get(selection.selectedProjectFolderId);
  return environment?.project_id ?? project_folder?.project_id ?? selection.selectedProjectId;
}

/** The "parentId" a rename sends: 0 for a project, the project of an environment or project folder, the environment of a folder. */
export function tree_item_parent_id(index: TreeIndex, kind: ExpansionKind, id: number): number {
  switch (kind) {
    case "project":
      return 0;
    case "project_folder":
      return index.projectFolder.get(id)?.project_id ?? 0;
    case "environment":
      return index.environment.get(id)?.project_id ?? 0;
    case "folder":
      return index.folder.get(id)?.environment_id ?? 0;
  }
}

/** A member of a resource's free data as text: strings as they are, numbers and booleans written out. */
export function data_text(resource: Pick<Resource, "data">, name: string): string {
  const data = resource.data as unknown;
  if (typeof data !== "object" || data === null) return "";
  const value = (data as Record<string, unknown>)[name];
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}
