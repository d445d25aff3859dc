// The resource tree sidebar: projects, project folders, environments, folders and resources of the
// cached store, with search, renaming in place, drag and drop and the object context menu.

import {
  memo,
  useCallback,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type DragEvent,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
} from "react";
import { useRevealedCount } from "../core/progressive";
import { BriefcaseGlyph, ChevronDownGlyph, ChevronRightGlyph, FolderGlyph, MonitorGlyph, TeamGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import type { Environment, Folder, Project, ProjectFolder, Resource, Snapshot } from "../core/records";
import { TREE_SIDEBAR, useSidebarWidth } from "../core/sidebar_width";
import type { SelectionState } from "../core/tree_view_state";
import { is_context_menu_trigger, type MenuAction } from "../core/context_menu";
import { useSharing } from "./sharing";
import { expand_to_container, expand_to_resource, expansion_key, tree_index, type ExpansionKind, type ShareTarget, type TreeIndex } from "./tree_model";
import type { SearchHit, SearchState } from "./tree_search";

export const RESOURCE_DRAG_TYPE = "text/plain";
export const ENVIRONMENT_DRAG_TYPE = "application/x-quorvane-environment";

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

export interface ResourceTreeSidebarProps extends TreeSelection {
  tree: Snapshot | null;
  query: string;
  hits: readonly SearchHit[];
  searchState: SearchState;
  canCreateProjects: boolean;
  on: TreeHandlers;
}

/** The expanded keys: added by clicks and by the selection, removed only by the chevron. */
export function useTreeExpansion() {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const add = useCallback((keys: readonly string[]) => {
    setExpanded((current) => (keys.every((key) => current.has(key)) ? current : new Set([...current, ...keys])));
  }, []);
  const toggle = useCallback((key: string) => {
    setExpanded((current) => {
      const next = new Set(current);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  }, []);
  return { expanded, add, toggle };
}

interface RenameState {
  kind: ExpansionKind;
  id: number;
}

/** A dropped id: a finite number above 0, else nothing. */
function dropped_id(event: DragEvent, type: string): number | null {
  const text = event.dataTransfer.getData(type);
  if (text.trim() === "") return null;
  const id = Number(text);
  return Number.isFinite(id) && id > 0 ? id : null;
}

interface TreeContext {
  index: TreeIndex;
  selection: TreeSelection;
  expanded: ReadonlySet<string>;
  expand: (keys: readonly string[]) => void;
  toggle: (key: string) => void;
  rename: RenameState | null;
  setRename: (rename: RenameState | null) => void;
  on: TreeHandlers;
}

interface DropTarget {
  type: string;
  onDrop: (id: number) => void;
}

interface TreeRowProps {
  context: TreeContext;
  depth: number;
  last: boolean;
  name: string;
  icon: ReactNode;
  /** The key of a node that opens; none for resources and contacts. */
  expansion?: string;
  count: number;
  selected: boolean;
  target: ShareTarget | null;
  actions: MenuAction[];
  onActivate: () => void;
  renameAs?: ExpansionKind;
  drag?: { type: string; id: number } | null;
  drop?: DropTarget | null;
  children?: ReactNode;
}

function TreeRow(props: TreeRowProps) {
  const { t } = useI18n();
  const { openContextMenu } = useSharing();
  const { context, depth, expansion, renameAs, drag, drop } = props;
  const [dragOver, setDragOver] = useState(false);
  const open = expansion !== undefined && context.expanded.has(expansion);
  const renaming = renameAs !== undefined && context.rename?.kind === renameAs && context.rename.id === props.target?.id;
  const actions = renameAs ? [...props.actions, { label: t("ui.rename"), onSelect: () => context.setRename({ kind: renameAs, id: props.target!.id }) }] : props.actions;

  const activate = () => {
    if (expansion) context.expand([expansion]);
    props.onActivate();
  };
  const on_key_down = (event: KeyboardEvent) => {
    if (is_context_menu_trigger(event)) {
      openContextMenu(props.target, actions, event);
      return;
    }
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    activate();
  };
  const style = { "--tree-depth": depth } as CSSProperties;
  const node_class = ["tree-node", depth > 0 && "tree-node--child", props.last && "tree-node--last"].filter(Boolean).join(" ");
  const row_class = ["tree-row", depth > 0 && "tree-row--child", props.selected && "selected", dragOver && "drag-over"].filter(Boolean).join(" ");
  const drop_handlers = drop
    ? {
        onDragOver: (event: DragEvent) => {
          event.preventDefault();
          event.stopPropagation();
          event.dataTransfer.dropEffect = "move";
          setDragOver(true);
        },
        onDragLeave: (event: DragEvent) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDragOver(false);
        },
        onDrop: (event: DragEvent) => {
          event.preventDefault();
          event.stopPropagation();
          setDragOver(false);
          const id = dropped_id(event, drop.type);
          if (id !== null) drop.onDrop(id);
        },
      }
    : {};
  const drag_handlers = drag
    ? {
        draggable: true,
        onDragStart: (event: DragEvent) => {
          event.stopPropagation();
          event.dataTransfer.setData(drag.type, String(drag.id));
          event.dataTransfer.effectAllowed = "move";
        },
      }
    : {};

  return (
    <div className={node_class} style={style}>
      <div
        className={row_class}
        style={style}
        role="button"
        tabIndex={0}
        onClick={activate}
        onKeyDown={on_key_down}
        onContextMenu={(event) => openContextMenu(props.target, actions, event)}
        {...drag_handlers}
        {...drop_handlers}
      >
        <span
          className={expansion ? "tree-icon clickable" : "tree-icon"}
          onClick={
            expansion
              ? (event: MouseEvent) => {
                  event.stopPropagation();
                  context.toggle(expansion);
                }
              : undefined
          }
        >
          {expansion && (open ? <ChevronDownGlyph /> : <ChevronRightGlyph />)}
          {props.icon}
        </span>
        {renaming ? (
          <RenameField name={props.name} onCommit={(name) => props.target && renameAs && context.on.onRename(renameAs, props.target.id, name)} onEnd={() => context.setRename(null)} />
        ) : (
          <span className="tree-label" onDoubleClick={renameAs ? () => context.setRename({ kind: renameAs, id: props.target!.id }) : undefined}>
            <span className="tree-name">{props.name}</span>
          </span>
        )}
        {props.count >= 2 && <span className="tree-count">{props.count}</span>}
        {dragOver && <span className="tree-drop-indicator" />}
      </div>
      {open && props.children}
    </div>
  );
}

function RenameField({ name, onCommit, onEnd }: { name: string; onCommit: (name: string) => void; onEnd: () => void }) {
  const input = useRef<HTMLInputElement>(null);
  const ended = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const end = (commit: boolean) => {
    if (ended.current) return;
    ended.current = true;
    const trimmed = input.current?.value.trim() ?? "";
    if (commit && trimmed !== "") onCommit(trimmed);
    onEnd();
  };
  return (
    <input
      ref={input}
      className="tree-rename"
      defaultValue={name}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === "Enter") end(true);
        else if (event.key === "Escape") end(false);
      }}
      onBlur={() => end(false)}
    />
  );
}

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

function ProjectNode({ context, project, last }: { context: TreeContext; project: Project; last: boolean }) {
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

function TreeSearchResults({ hits, state, onSelect }: { hits: readonly SearchHit[]; state: SearchState; onSelect: (hit: SearchHit) => void }) {
  const { t } = useI18n();
  const revealed = useRevealedCount(hits.length);
  return (
    <div className="tree search-results" aria-live="polite" aria-busy={state === "loading"}>
      {state === "loading" && <p role="status" className="muted">{t("ux.searchLoading")}</p>}
      {state === "idle" && hits.length === 0 && <p className="muted">{t("tree.notFound")}</p>}
      {hits.slice(0, revealed.count).map((hit) => (
        <button key={hit.resource_id} type="button" className="search-result" onClick={() => onSelect(hit)}>
          <b>{hit.name}</b>
          {hit.address !== "" && <span className="resource-address">{hit.address}</span>}
          <span className="search-path">{hit.path}</span>
        </button>
      ))}
      {revealed.more && <div ref={revealed.sentinelRef} className="reveal-more" aria-hidden="true" />}
    </div>
  );
}

/** Shown again only when the tree, the search or the selection changes (the handlers stay per profile). */
export const ResourceTreeSidebar = memo(function ResourceTreeSidebar({ tree, query, hits, searchState, canCreateProjects, on, ...selection }: ResourceTreeSidebarProps) {
  const { t } = useI18n();
  const { openContextMenu } = useSharing();
  const { expanded, add, toggle } = useTreeExpansion();
  const [rename, setRename] = useState<RenameState | null>(null);
  const sidebar = useSidebarWidth(TREE_SIDEBAR);
  const { selectedResourceId, selectedEnvironmentId, selectedProjectFolderId } = selection;

  useEffect(() => {
    if (!tree) return;
    const index = tree_index(tree);
    add([
      ...expand_to_resource(index, selectedResourceId),
      ...expand_to_container(index, selectedResourceId, selectedEnvironmentId, selectedProjectFolderId),
    ]);
  }, [tree, selectedResourceId, selectedEnvironmentId, selectedProjectFolderId, add]);

  if (!tree) return <aside className="sidebar muted">{t("empty.noData")}</aside>;
  const index = tree_index(tree);
  const context: TreeContext = { index, selection, expanded, expand: add, toggle, rename, setRename, on };
  const space_actions: MenuAction[] = canCreateProjects ? [{ label: t("tree.addProject"), onSelect: () => on.onNewItem("project", null, null) }] : [];
  const space_menu = (event: MouseEvent | KeyboardEvent) => {
    if (is_context_menu_trigger(event)) openContextMenu(null, space_actions, event);
  };
  const projects = index.projects;

  return (
    <>
      <aside
        className="sidebar sidebar--unbounded"
        tabIndex={0}
        style={{ "--sidebar-width": `${sidebar.width}px` } as CSSProperties}
        onContextMenu={space_menu}
        onKeyDown={space_menu}
      >
        <label className="search-scope">
          <input type="search" placeholder={t("tree.search")} aria-label={t("tree.search")} value={query} onChange={(event) => on.onQueryChange(event.target.value)} />
        </label>
        {query.trim() !== "" ? (
          <TreeSearchResults hits={hits} state={searchState} onSelect={on.onSelectHit} />
        ) : (
          <div className="tree">
            {projects.map((project, i) => (
              <ProjectNode key={project.id} context={context} project={project} last={i === projects.length - 1} />
            ))}
          </div>
        )}
      </aside>
      <div className="sidebar-resizer" onMouseDown={sidebar.startResize} />
    </>
  );
});

