// The detail of the tree view: which view shows for the current selection, with the breadcrumbs on top.

import { useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent } from "react";
import { useI18n } from "../core/i18n";
import { build_breadcrumbs, Breadcrumbs } from "../tree/breadcrumbs";
import { EnvironmentView, FolderView, ProjectView, type ContainerHandlers } from "../tree/container_views";
import { EntryView } from "../tree/entry_view";
import { ResourceForm } from "../tree/resource_form";
import { ResourceView } from "../tree/resource_view";
import { useSharing } from "../tree/sharing";
import { MemberCard, TeamView } from "../access/team_members";
import { reference, tree_index, type ShareTarget, type TreeIndex } from "../tree/tree_model";
import type { AppCallbacks } from "./state/app_callbacks";
import type { AppState, DerivedState } from "./state/app_state";

/** The object the pane's context menu is about; none while a member card, a member list or the resource form shows. */
function pane_target(state: AppState, index: TreeIndex | null): ShareTarget | null {
  if (!index || state.memberCard || state.teamViewProjectId !== null || state.resourceForm) return null;
  const named = (kind: ShareTarget["kind"], record: { id: number; name: string } | undefined) => (record ? { kind, id: record.id, name: record.name } : null);
  const pick = (id: number | null, lookup: ReadonlyMap<number, { id: number; name: string }>) => (id === null ? undefined : lookup.get(id));
  return (
    named("project_folder", pick(state.selectedProjectFolderId, index.projectFolder)) ??
    named("project", pick(state.selectedProjectId, index.project)) ??
    named("folder", pick(state.selectedFolderId, index.folder)) ??
    named("environment", pick(state.selectedEnvironmentId, index.environment)) ??
    (state.selectedEntry && !reference(state.selectedEntry.auth_source_resource_id) ? named("entry", state.selectedEntry) : null) ??
    named("resource", pick(state.selectedResourceId, index.resource))
  );
}

/** Whether the user may write anything the pane shows. */
function pane_can_edit(state: AppState, canWrite: (kind: string, id: number) => boolean): boolean {
  const checks: [string, number | null][] = [
    ["project", state.selectedProjectId],
    ["project_folder", state.selectedProjectFolderId],
    ["environment", state.selectedEnvironmentId],
    ["folder", state.selectedFolderId],
    ["resource", state.selectedResourceId],
    ["project", state.teamViewProjectId],
    ["project", state.memberCard?.projectId ?? null],
  ];
  const form = state.resourceForm;
  if (form) checks.push(form.folderId !== null ? ["folder", form.folderId] : ["environment", form.environmentId]);
  return checks.some(([kind, id]) => id !== null && canWrite(kind, id));
}

/** The item the pane shows, in the order the pane picks its view: another text means another view opened. */
function shown_item(state: AppState): string {
  const card = state.memberCard;
  if (card) return `member:${card.projectId}:${card.memberId ?? "new"}`;
  if (state.teamViewProjectId !== null) return `team:${state.teamViewProjectId}`;
  if (state.selectedProjectFolderId !== null) return `project_folder:${state.selectedProjectFolderId}`;
  if (state.selectedProjectId !== null) return `project:${state.selectedProjectId}`;
  const form = state.resourceForm;
  if (form) return `resource_form:${form.environmentId}:${form.resource?.id ?? "new"}:${form.folderId ?? ""}`;
  if (state.selectedFolderId !== null) return `folder:${state.selectedFolderId}`;
  if (state.selectedEnvironmentId !== null) return `environment:${state.selectedEnvironmentId}`;
  if (state.selectedEntry) return `entry:${state.selectedEntry.id}`;
  if (state.selectedResourceId !== null) return `resource:${state.selectedResourceId}`;
  return "start";
}

/** The pane's scroll goes back to the top when another item shows, before it is painted; a re-render keeps it. */
function useTopOnNewItem(item: string) {
  const pane = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (pane.current) pane.current.scrollTop = 0;
  }, [item]);
  return pane;
}

export function ContentPane({ state, derived, on }: { state: AppState; derived: DerivedState; on: AppCallbacks }) {
  const { t } = useI18n();
  const { canWrite, openContextMenu } = useSharing();
  const index = state.tree ? tree_index(state.tree) : null;
  const canEdit = pane_can_edit(state, canWrite);
  const menu = (event: MouseEvent | KeyboardEvent) => openContextMenu(pane_target(state, index), [], event);
  const handlers: ContainerHandlers = on;
  const crumbs = build_breadcrumbs(state, state.tree, on, t);
  const pane = useTopOnNewItem(shown_item(state));

  const detail = () => {
    const card = state.memberCard;
    if (card) {
      const member = card.memberId === null ? null : (index?.teamMembers.find((m) => m.id === card.memberId) ?? null);
      return (
        <MemberCard
          key={`${card.projectId}:${card.memberId ?? "new"}`}
          profileId={state.profileId}
          projectId={card.projectId}
          member={member}
          startEditing={card.editing}
          online={state.online}
          canEdit={canEdit}
          onBack={on.onBackMember}
          onSaved={on.onMemberSaved}
          onDeleted={on.onMemberDeleted}
        />
      );
    }
    const team_project = state.teamViewProjectId;
    if (team_project !== null) {
      return <TeamView members={index?.membersOfProject(team_project) ?? []} canEdit={canEdit} onNew={() => on.onNewMember(team_project)} onOpen={on.onOpenMember} onDelete={on.onDeleteMember} />;
    }
    const project_folder = state.selectedProjectFolderId === null ? undefined : index?.projectFolder.get(state.selectedProjectFolderId);
    if (index && project_folder) {
      const project = index.project.get(project_folder.project_id);
      return project ? <ProjectView index={index} project={project} folder={project_folder} canEdit={canEdit} on={handlers} /> : null;
    }
    if (state.selectedProjectId !== null) {
      const project = index?.project.get(state.selectedProjectId);
      return index && project ? <ProjectView key={project.id} index={index} project={project} folder={null} canEdit={canEdit} on={handlers} /> : null;
    }
    const form = state.resourceForm;
    if (form) {
      const form_resource_id = form.resource?.id ?? null;
      return (
        <ResourceForm
          key={`${state.profileId}:${form.environmentId}:${form_resource_id ?? "new"}:${form.folderId ?? ""}`}
          profileId={state.profileId}
          environmentId={form.environmentId}
          folderId={form.folderId}
          resource={form.resource}
          restricted={derived.restricted}
          online={state.online}
          entries={index?.entries.filter((e) => e.resource_id === form_resource_id) ?? []}
          resources={index?.resources ?? []}
          onSaved={on.onResourceSaved}
          onCancel={on.onResourceCancel}
          onAuthChanged={on.onChanged}
        />
      );
    }
    if (state.selectedFolderId !== null && index) {
      return <FolderView key={state.selectedFolderId} index={index} folder={index.folder.get(state.selectedFolderId) ?? null} canEdit={canEdit} on={handlers} />;
    }
    if (state.selectedEnvironmentId !== null && index) {
      const environment = index.environment.get(state.selectedEnvironmentId) ?? null;
      return (
        <EnvironmentView
          key={state.selectedEnvironmentId}
          profileId={state.profileId}
          index={index}
          environment={environment}
          personalAccounts={state.personalAccounts}
          currentUser={derived.currentUser}
          online={state.online}
          canEdit={canEdit}
          canDelete={canEdit}
          on={handlers}
        />
      );
    }
    const entry = state.selectedEntry;
    if (entry) {
      return (
        <div className="detail">
          <button type="button" className="ghost" title={t("common.back")} aria-label={t("common.back")} onClick={() => on.onSelectEntry(null)}>
            ←
          </button>
          <EntryView
            key={`${entry.id}:${state.editEntry?.nonce ?? 0}`}
            profileId={state.profileId}
            resourceId={entry.resource_id}
            entry={entry}
            resources={index?.resources ?? []}
            online={state.online}
            canEdit={canWrite("entry", entry.id)}
            canAdmin={derived.canAdmin}
            restricted={derived.restricted}
            startEditing={state.editEntry?.id === entry.id}
            onSaved={on.onChanged}
            onDeleted={on.onChanged}
          />
        </div>
      );
    }
    if (state.selectedResourceId !== null) {
      const resource_id = state.selectedResourceId;
      return (
        <ResourceView
          profileId={state.profileId}
          resource={index?.resource.get(resource_id) ?? null}
          entries={index?.entries ?? []}
          resources={index?.resources ?? []}
          templates={index?.templates ?? []}
          certificates={state.tree?.certificates ?? []}
          personalAccounts={state.personalAccounts}
          editAccount={state.editAccount}
          canEdit={canEdit}
          canEditEntries={canWrite("resource", resource_id)}
          restricted={derived.restricted}
          online={state.online}
          on={{
            onSelect: on.onSelectEntry,
            onEdit: on.onEditResource,
            onDelete: on.onDeleteItem,
            onCopied: on.onResourceSaved,
            onAccountsChanged: on.onChanged,
            onCertificateChanged: on.onChanged,
            onEditEntry: on.onEditEntry,
            onEditPersonalAccount: on.onEditPersonalAccount,
          }}
        />
      );
    }
    return (
      <div className="detail">
        <h2>{t("ux.start")}</h2>
        <p className="muted">{t("ux.startHint")}</p>
      </div>
    );
  };

  return (
    <main ref={pane} className="content" onContextMenu={menu} onKeyDown={menu}>
      <Breadcrumbs crumbs={crumbs} />
      {detail()}
    </main>
  );
}
