import { Fragment } from "react";
import { useI18n, type Translate } from "../core/i18n";
import type { Snapshot } from "../core/records";
import type { MemberCard, ResourceForm, SelectionState } from "../core/tree_view_state";
import type { TreeHandlers } from "./tree_context";
import { folder_chain, project_folder_chain, reference, tree_index, type TreeIndex } from "./tree_model";

export interface Crumb {
  label: string;
  onClick?: () => void;
}

export type BreadcrumbSelection = SelectionState & { memberCard: MemberCard | null; resourceForm: ResourceForm | null };

export type BreadcrumbHandlers = Pick<TreeHandlers, "onSelectProject" | "onSelectProjectFolder" | "onSelectEnvironment" | "onSelectFolder" | "onSelectResource" | "onOpenTeam">;

/** Project, its project folders and the environment, each a link. */
function environment_crumbs(index: TreeIndex, environmentId: number | null, on: BreadcrumbHandlers): Crumb[] {
  const environment = environmentId === null ? undefined : index.environment.get(environmentId);
  if (!environment) return [];
  const project = index.project.get(environment.project_id);
  return [
    ...(project ? [{ label: project.name, onClick: () => on.onSelectProject(project.id) }] : []),
    ...project_folder_chain(index, reference(environment.project_folder_id)).map((f) => ({ label: f.name, onClick: () => on.onSelectProjectFolder(f.id) })),
    { label: environment.name, onClick: () => on.onSelectEnvironment(environment.id) },
  ];
}

export function build_breadcrumbs(selection: BreadcrumbSelection, tree: Snapshot | null, on: BreadcrumbHandlers, t: Translate): Crumb[] {
  if (!tree) return [];
  const index = tree_index(tree);
  const project_link = (id: number) => {
    const project = index.project.get(id);
    return project ? [{ label: project.name, onClick: () => on.onSelectProject(project.id) }] : [];
  };
  const card = selection.memberCard;
  if (card) {
    const member = card.memberId === null ? undefined : index.teamMembers.find((m) => m.id === card.memberId);
    const head = index.project.has(card.projectId) ? [...project_link(card.projectId), { label: t("tree.team"), onClick: () => on.onOpenTeam(card.projectId) }] : [];
    return [...head, ...(member ? [{ label: member.name }] : [])];
  }
  if (selection.teamViewProjectId !== null) {
    return index.project.has(selection.teamViewProjectId) ? [...project_link(selection.teamViewProjectId), { label: t("tree.team") }] : [];
  }
  if (selection.selectedProjectFolderId !== null) {
    const chain = project_folder_chain(index, selection.selectedProjectFolderId);
    const project_id = index.projectFolder.get(selection.selectedProjectFolderId)?.project_id;
    return [...(project_id === undefined ? [] : project_link(project_id)), ...chain.map((f) => ({ label: f.name, onClick: () => on.onSelectProjectFolder(f.id) }))];
  }
  if (selection.selectedProjectId !== null) {
    const project = index.project.get(selection.selectedProjectId);
    return project ? [{ label: project.name }] : [];
  }
  const form = selection.resourceForm;
  if (form) {
    const folder_id = form.folderId ?? reference(form.resource?.folder_id);
    return [
      ...environment_crumbs(index, form.environmentId, on),
      ...folder_chain(index, folder_id).map((f) => ({ label: f.name })),
      { label: t(form.resource ? "resourceForm.editTitle" : "resourceForm.newTitle") },
    ];
  }
  const resource = selection.selectedResourceId === null ? undefined : index.resource.get(selection.selectedResourceId);
  const folder_id = reference(resource?.folder_id) ?? selection.selectedFolderId;
  const folder = folder_id === null ? undefined : index.folder.get(folder_id);
  const environment_id = resource?.environment_id ?? folder?.environment_id ?? selection.selectedEnvironmentId;
  return [
    ...environment_crumbs(index, environment_id, on),
    ...folder_chain(index, folder_id).map((f) => ({ label: f.name, onClick: () => on.onSelectFolder(f.id) })),
    ...(resource ? [{ label: resource.name, onClick: () => on.onSelectResource(resource.id) }] : []),
    ...(selection.selectedEntry ? [{ label: selection.selectedEntry.name }] : []),
  ];
}

export function Breadcrumbs({ crumbs }: { crumbs: readonly Crumb[] }) {
  const { t } = useI18n();
  if (crumbs.length === 0) return null;
  return (
    <nav className="breadcrumbs" aria-label={t("breadcrumbs.label")}>
      {crumbs.map((crumb, index) => (
        <Fragment key={index}>
          {index > 0 && <span className="breadcrumb-sep">›</span>}
          <span className="breadcrumb">
            {crumb.onClick ? (
              <button type="button" className="breadcrumb-link" onClick={crumb.onClick}>
                {crumb.label}
              </button>
            ) : (
              <span className="breadcrumb-current">{crumb.label}</span>
            )}
          </span>
        </Fragment>
      ))}
    </nav>
  );
}
