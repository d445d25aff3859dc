// The nodes of the tree sidebar, one component for each level of the store: projects, project
// folders and resource folders (one component), environments and resources.

import type { ReactNode } from "react";
import type { MenuAction } from "../core/context_menu";
import { BriefcaseGlyph, FolderGlyph, MonitorGlyph, TeamGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { useRevealedCount } from "../core/progressive";
import type { Environment, Folder, Project, ProjectFolder, Resource } from "../core/records";
import { useSharing } from "./sharing";
import type { TreeContext, TreeHandlers } from "./tree_context";
import { ENVIRONMENT_DRAG_TYPE, RESOURCE_DRAG_TYPE } from "./tree_drag";
import { expansion_key } from "./tree_model";
import { TreeRow } from "./tree_row";

function ResourceIcon({ icon, fallback }: { icon?: string; fallback: ReactNode }) {
  return icon ? <img className="tree-icon-img" src={`data:image/png;base64,${icon}`} alt="" width={16} height={16} /> : <>{fallback}</>;
}

function ResourceNode({ context, resource, depth, last }: { context: TreeContext; resource: Resource; depth: number; last: boolean }) {
  const { canWrite } = useSharing();
  return (
    <TreeRow
      context={context}
      depth={depth}
      last={last}
      name={resource.name}
      icon={<ResourceIcon icon={resource.icon_b64} fallback={<MonitorGlyph />} />}
      count={context.index.entriesOfResource(resource.id).length}
      selected={context.selection.selectedResourceId === resource.id}
      target={{ kind: "resource", id: resource.id, name: resource.name }}
      actions={[]}
      onActivate={() => context.on.onSelectResource(resource.id)}
      drag={canWrite("resource", resource.id) ? { type: RESOURCE_DRAG_TYPE, id: resource.id } : null}
    />
  );
}

/** The folders under `folderId` (root: none), then the resources directly in it. */
function ContainerContents({ context, environmentId, folderId, depth }: { context: TreeContext; environmentId: number; folderId: number | null; depth: number }) {
  const folders = context.index.foldersUnder(environmentId, folderId);
  const resources = context.index.resourcesUnder(environmentId, folderId);
  const revealed = useRevealedCount(resources.length);
  return (
    <>
      {folders.map((folder, i) => (
        <FolderNode key={`f${folder.id}`} context={context} of={{ kind: "folder", folder }} depth={depth} last={i === folders.length - 1 && resources.length === 0} />
      ))}
      {resources.slice(0, revealed.count).map((resource, i) => (
        <ResourceNode key={`r${resource.id}`} context={context} resource={resource} depth={depth} last={i === resources.length - 1} />
      ))}
      {revealed.more && <div ref={revealed.sentinelRef} className="reveal-more" aria-hidden="true" />}
    </>
  );
}

type FolderOf = { kind: "folder"; folder: Folder } | { kind: "project_folder"; folder: ProjectFolder };

/**
 * What sets the two folder levels apart is what each holds: a resource folder holds folders and
 * resources, takes dropped resources, may carry a picture and is edited as a whole; a project folder
 * holds project folders and environments and takes dropped environments.
 */
function folder_level(context: TreeContext, of: FolderOf, depth: number, t: (key: string) => string) {
  const { index, on, selection } = context;
  if (of.kind === "folder") {
    const { folder } = of;
    return {
      icon: folder.icon_b64,
      count: index.foldersUnder(folder.environment_id, folder.id).length + index.resourcesUnder(folder.environment_id, folder.id).length,
      selected: selection.selectedFolderId === folder.id,
      actions: [
        { label: t("tree.editFolder"), onSelect: () => on.onEditFolder(folder) },
        { label: t("tree.addFolder"), onSelect: () => on.onNewFolder(folder.environment_id, folder.id) },
        { label: t("tree.addResource"), onSelect: () => on.onNewResource(folder.environment_id, folder.id) },
      ],
      onActivate: () => on.onSelectFolder(folder.id),
      drop: { type: RESOURCE_DRAG_TYPE, onDrop: (id: number) => on.onMoveResource(id, folder.environment_id, folder.id) },
      contents: <ContainerContents context={context} environmentId={folder.environment_id} folderId={folder.id} depth={depth + 1} />,
    };
  }
  const { folder } = of;
  return {
    icon: undefined,
    count: index.environmentsUnder(folder.project_id, folder.id).length,
    selected: selection.selectedProjectFolderId === folder.id,
    actions: container_actions(t, on, folder.project_id, folder.id),
    onActivate: () => on.onSelectProjectFolder(folder.id),
    drop: { type: ENVIRONMENT_DRAG_TYPE, onDrop: (id: number) => on.onMoveEnvironment(id, folder.id) },
    contents: <ProjectContents context={context} projectId={folder.project_id} folderId={folder.id} depth={depth + 1} followed={false} />,
  };
}

/** A folder of either level: the rights, renaming, menu and drop rules are the same for both. */
function FolderNode({ context, of, depth, last }: { context: TreeContext; of: FolderOf; depth: number; last: boolean }) {
  const { t } = useI18n();
  const { canWrite } = useSharing();
  const { kind, folder } = of;
  const writable = canWrite(kind, folder.id);
  const level = folder_level(context, of, depth, t);
  return (
    <TreeRow
      context={context}
      depth={depth}
      last={last}
      name={folder.name}
      icon={<ResourceIcon icon={level.icon} fallback={<FolderGlyph />} />}
      expansion={expansion_key(kind, folder.id)}
      count={level.count}
      selected={level.selected}
      target={{ kind, id: folder.id, name: folder.name }}
      actions={writable ? level.actions : []}
      onActivate={level.onActivate}
      renameAs={writable ? kind : undefined}
      drop={writable ? level.drop : null}
    >
      {level.contents}
    </TreeRow>
  );
}

function EnvironmentNode({ context, environment, depth, last }: { context: TreeContext; environment: Environment; depth: number; last: boolean }) {
  const { t } = useI18n();
  const { canWrite } = useSharing();
  const { on } = context;
  const writable = canWrite("environment", environment.id);
  const actions: MenuAction[] = writable
    ? [
        { label: t("tree.addFolder"), onSelect: () => on.onNewFolder(environment.id, null) },
        { label: t("tree.addResource"), onSelect: () => on.onNewResource(environment.id, null) },
      ]
    : [];
  return (
    <TreeRow
      context={context}
      depth={depth}
      last={last}
      name={environment.name}
      icon={<MonitorGlyph />}
      expansion={expansion_key("environment", environment.id)}
      count={context.index.resourcesOf(environment.id).length}
      selected={context.selection.selectedEnvironmentId === environment.id}
      target={{ kind: "environment", id: environment.id, name: environment.name }}
      actions={actions}
      onActivate={() => on.onSelectEnvironment(environment.id)}
      renameAs={writable ? "environment" : undefined}
      drag={writable ? { type: ENVIRONMENT_DRAG_TYPE, id: environment.id } : null}
      drop={writable ? { type: RESOURCE_DRAG_TYPE, onDrop: (id) => on.onMoveResource(id, environment.id, null) } : null}
    >
      <ContainerContents context={context} environmentId={environment.id} folderId={null} depth={depth + 1} />
    </TreeRow>
  );
}

function container_actions(t: (key: string) => string, on: TreeHandlers, projectId: number, projectFolderId: number | null): MenuAction[] {
  return [
    { label: t("tree.addProjectFolder"), onSelect: () => on.onNewItem("project_folder", projectId, projectFolderId) },
    { label: t("tree.addEnvironment"), onSelect: () => on.onNewItem("environment", projectId, projectFolderId) },
  ];
}

/** The project folders under `folderId` (root: none), then the environments in it; `followed`: a row comes after them. */
function ProjectContents({ context, projectId, folderId, depth, followed }: { context: TreeContext; projectId: number; folderId: number | null; depth: number; followed: boolean }) {
  const folders = context.index.projectFoldersUnder(projectId, folderId);
  const environments = context.index.environmentsUnder(projectId, folderId);
  return (
    <>
      {folders.map((folder, i) => (
        <FolderNode key={`p${folder.id}`} context={context} of={{ kind: "project_folder", folder }} depth={depth} last={!followed && i === folders.length - 1 && environments.length === 0} />
      ))}
      {environments.map((environment, i) => (
        <EnvironmentNode key={`e${environment.id}`} context={context} environment={environment} depth={depth} last={!followed && i === environments.length - 1} />
      ))}
    </>
  );
}

export function ProjectNode({ context, project, last }: { context: TreeContext; project: Project; last: boolean }) {
  const { t } = useI18n();
  const { canWrite } = useSharing();
  const { index, on, selection } = context;
  const writable = canWrite("project", project.id);
  const folders = index.projectFoldersUnder(project.id, null);
  const environments = index.environmentsUnder(project.id, null);
  return (
    <TreeRow
      context={context}
      depth={0}
      last={last}
      name={project.name}
      icon={<BriefcaseGlyph />}
      expansion={expansion_key("project", project.id)}
      count={environments.length + folders.length}
      selected={selection.selectedProjectId === project.id}
      target={{ kind: "project", id: project.id, name: project.name }}
      actions={writable ? container_actions(t, on, project.id, null) : []}
      onActivate={() => on.onSelectProject(project.id)}
      renameAs={writable ? "project" : undefined}
      drop={writable ? { type: ENVIRONMENT_DRAG_TYPE, onDrop: (id) => on.onMoveEnvironment(id, null) } : null}
    >
      <ProjectContents context={context} projectId={project.id} folderId={null} depth={1} followed />
      <TreeRow
        context={context}
        depth={1}
        last
        name={t("tree.team")}
        icon={<TeamGlyph />}
        count={index.membersOfProject(project.id).length}
        selected={selection.teamViewProjectId === project.id}
        target={null}
        actions={[]}
        onActivate={() => on.onOpenTeam(project.id)}
      />
    </TreeRow>
  );
}
