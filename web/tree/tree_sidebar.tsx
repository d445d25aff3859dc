// The resource tree sidebar: projects, project folders, environments, folders and resources of the
// cached store, with search, renaming in place, drag and drop and the object context menu.

import { memo, useEffect, useState, type CSSProperties, type KeyboardEvent, type MouseEvent } from "react";
import { is_context_menu_trigger, type MenuAction } from "../core/context_menu";
import { useI18n } from "../core/i18n";
import { useRevealedCount } from "../core/progressive";
import type { Snapshot } from "../core/records";
import { TREE_SIDEBAR, useSidebarWidth } from "../core/sidebar_width";
import { useSharing } from "./sharing";
import type { RenameState, TreeContext, TreeHandlers, TreeSelection } from "./tree_context";
import { useTreeExpansion } from "./tree_expansion";
import { expand_to_container, expand_to_resource, selection_project_id, tree_index } from "./tree_model";
import { ProjectNode } from "./tree_nodes";
import type { SearchHit, SearchState } from "./tree_search";
import { TreeSearchResults } from "./tree_search_results";

export interface ResourceTreeSidebarProps extends TreeSelection {
  tree: Snapshot | null;
  query: string;
  hits: readonly SearchHit[];
  searchState: SearchState;
  canCreateProjects: boolean;
  on: TreeHandlers;
}

/** Shown again only when the tree, the search or the selection changes (the handlers stay per profile). */
export const ResourceTreeSidebar = memo(function ResourceTreeSidebar({ tree, query, hits, searchState, canCreateProjects, on, ...selection }: ResourceTreeSidebarProps) {
  const { t } = useI18n();
  const { openContextMenu } = useSharing();
  const { expanded, add, toggle } = useTreeExpansion();
  const [rename, setRename] = useState<RenameState | null>(null);
  const sidebar = useSidebarWidth(TREE_SIDEBAR);
  const { selectedResourceId, selectedEnvironmentId, selectedProjectFolderId } = selection;
  // Thousands of project rows would be laid out (and their DOM kept) although a view shows a few dozen.
  const revealed = useRevealedCount(tree ? tree_index(tree).projects.length : 0);

  useEffect(() => {
    if (!tree) return;
    const index = tree_index(tree);
    add([...expand_to_resource(index, selectedResourceId), ...expand_to_container(index, selectedResourceId, selectedEnvironmentId, selectedProjectFolderId)]);
  }, [tree, selectedResourceId, selectedEnvironmentId, selectedProjectFolderId, add]);

  if (!tree) return <aside className="sidebar muted">{t("empty.noData")}</aside>;
  const index = tree_index(tree);
  const context: TreeContext = { index, selection, expanded, expand: add, toggle, rename, setRename, on };
  const space_actions: MenuAction[] = canCreateProjects ? [{ label: t("tree.addProject"), onSelect: () => on.onNewItem("project", null, null) }] : [];
  const space_menu = (event: MouseEvent | KeyboardEvent) => {
    if (is_context_menu_trigger(event)) openContextMenu(null, space_actions, event);
  };
  const projects = index.projects;
  // The project that holds the selection is laid out however far down the list it stands (a search hit's).
  const selected_project = selection_project_id(index, selection);
  const shown = Math.max(revealed.count, projects.findIndex((project) => project.id === selected_project) + 1);

  return (
    <>
      <aside className="sidebar sidebar--unbounded" tabIndex={0} style={{ "--sidebar-width": `${sidebar.width}px` } as CSSProperties} onContextMenu={space_menu} onKeyDown={space_menu}>
        <label className="search-scope">
          <input type="search" placeholder={t("tree.search")} aria-label={t("tree.search")} value={query} onChange={(event) => on.onQueryChange(event.target.value)} />
        </label>
        {query.trim() !== "" ? (
          <TreeSearchResults hits={hits} state={searchState} onSelect={on.onSelectHit} />
        ) : (
          <div className="tree">
            {projects.slice(0, shown).map((project, i) => (
              <ProjectNode key={project.id} context={context} project={project} last={i === projects.length - 1} />
            ))}
            {shown < projects.length && <div ref={revealed.sentinelRef} className="reveal-more" aria-hidden="true" />}
          </div>
        )}
      </aside>
      <div className="sidebar-resizer" onMouseDown={sidebar.startResize} />
    </>
  );
});
