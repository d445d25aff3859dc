// The views of a project (or project folder), a resource folder and an environment.

import { memo, useState, type KeyboardEvent, type ReactNode } from "react";
import { copy_to_clipboard, open_url, save_environment } from "../core/commands";
import { BriefcaseGlyph, CopyGlyph, FolderGlyph, MonitorGlyph, TeamGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { TranslatedText } from "../core/message_translation";
import { useSubmitState } from "../core/submit_state";
import type { DeleteRequest } from "../core/tree_view_state";
import type { Environment, Folder, PersonalAccount, Project, ProjectFolder, Resource, User } from "../core/records";
import { useDraftGuard, useNavigationGuard } from "../core/unsaved_changes_guard";
import { CopyCell } from "./copy_cells";
import { EnvironmentPasswords, environment_password_rows } from "./environment_passwords";
import { ResourceList } from "./resource_list";
import { useSharing } from "./sharing";
import type { ShareTarget, TreeIndex } from "./tree_model";

export interface ChildCard {
  id: string;
  icon?: string;
  glyph: ReactNode;
  title: string;
  subtitle?: string;
  target?: ShareTarget;
  action: () => void;
}

export function ChildCards({ cards }: { cards: readonly ChildCard[] }) {
  const { t } = useI18n();
  const { openContextMenu } = useSharing();
  if (cards.length === 0) return <p className="muted">{t("children.empty")}</p>;
  return (
    <div className="children-cards">
      {cards.map((card) => (
        <button
          key={card.id}
          type="button"
          className="child-card"
          onClick={card.action}
          onContextMenu={(event) => openContextMenu(card.target ?? null, [], event)}
          onKeyDown={(event: KeyboardEvent) => openContextMenu(card.target ?? null, [], event)}
        >
          <span className="child-icon">{card.icon ? <img src={`data:image/png;base64,${card.icon}`} alt="" width={24} height={24} /> : card.glyph}</span>
          <span className="child-title">{card.title}</span>
          {card.subtitle && <span className="child-subtitle">{card.subtitle}</span>}
        </button>
      ))}
    </div>
  );
}

function DeleteButton({ onClick }: { onClick: () => void }) {
  const { t } = useI18n();
  return (
    <button type="button" className="danger-button" title={t("common.delete")} onClick={onClick}>
      {t("common.delete")}
    </button>
  );
}

export interface ContainerHandlers {
  onSelectProjectFolder: (id: number) => void;
  onSelectEnvironment: (id: number) => void;
  onSelectFolder: (id: number) => void;
  onSelectResource: (id: number) => void;
  onOpenTeam: (projectId: number) => void;
  onNewItem: (kind: "project_folder" | "environment", parentId: number, parentFolderId: number | null) => void;
  onNewFolder: (environmentId: number, parentFolderId: number | null) => void;
  onNewResource: (environmentId: number, folderId: number | null) => void;
  onEditResource: (resource: Resource) => void;
  onDeleteItem: (request: DeleteRequest) => void;
  onChanged: () => void;
}

export interface ProjectViewProps {
  index: TreeIndex;
  project: Project;
  folder: ProjectFolder | null;
  canEdit: boolean;
  on: ContainerHandlers;
}

export const ProjectView = memo(function ProjectView({ index, project, folder, canEdit, on }: ProjectViewProps) {
  const { t } = useI18n();
  const folder_id = folder?.id ?? null;
  const cards: ChildCard[] = [
    ...index.projectFoldersUnder(project.id, folder_id).map((f) => ({
      id: `project_folder:${f.id}`,
      glyph: <FolderGlyph />,
      title: f.name,
      target: { kind: "project_folder" as const, id: f.id, name: f.name },
      action: () => on.onSelectProjectFolder(f.id),
    })),
    ...index.environmentsUnder(project.id, folder_id).map((e) => ({
      id: `environment:${e.id}`,
      glyph: <MonitorGlyph />,
      title: e.name,
      target: { kind: "environment" as const, id: e.id, name: e.name },
      action: () => on.onSelectEnvironment(e.id),
    })),
    ...(folder ? [] : [{ id: "team", glyph: <TeamGlyph />, title: t("tree.team"), action: () => on.onOpenTeam(project.id) }]),
  ];
  const shown = folder ?? project;
  return (
    <div className="detail">
      <header className="detail-header">
        {folder ? <FolderGlyph /> : <BriefcaseGlyph />}
        <h2>{shown.name}</h2>
        <span className="spacer" />
        {canEdit && (
          <>
            <button type="button" className="ghost" onClick={() => on.onNewItem("project_folder", project.id, folder_id)}>
              {t("ui.addFolder")}
            </button>
            <button type="button" className="ghost" onClick={() => on.onNewItem("environment", project.id, folder_id)}>
              {t("ui.addEnvironment")}
            </button>
            <DeleteButton onClick={() => on.onDeleteItem({ kind: folder ? "project_folder" : "project", id: shown.id, name: shown.name })} />
          </>
        )}
      </header>
      {!folder && project.description && <p className="env-description">{project.description}</p>}
      <ChildCards cards={cards} />
    </div>
  );
});

export interface FolderViewProps {
  index: TreeIndex;
  folder: Folder | null;
  canEdit: boolean;
  on: ContainerHandlers;
}

/** Opens the resource import for an environment or folder the user may write while online. */
function ImportButton({ target }: { target: ShareTarget }) {
  const { t } = useI18n();
  const { canImport, openImport } = useSharing();
  if (!canImport(target)) return null;
  return (
    <button type="button" className="ghost" onClick={() => openImport(target)}>
      {t("import.title")}
    </button>
  );
}

export const FolderView = memo(function FolderView({ index, folder, canEdit, on }: FolderViewProps) {
  const { t } = useI18n();
  const children = folder ? index.foldersUnder(folder.environment_id, folder.id) : [];
  const resources = folder ? index.resourcesUnder(folder.environment_id, folder.id) : [];
  return (
    <div className="detail">
      <header className="detail-header">
        <FolderGlyph />
        <h2>{folder ? folder.name : t("treeItemForm.kind.folder")}</h2>
        <span className="spacer" />
        {folder && canEdit && (
          <>
            <button type="button" className="ghost" onClick={() => on.onNewFolder(folder.environment_id, folder.id)}>
              {t("tree.addFolder")}
            </button>
            <button type="button" className="ghost" onClick={() => on.onNewResource(folder.environment_id, folder.id)}>
              {t("tree.addResource")}
            </button>
            <ImportButton target={{ kind: "folder", id: folder.id, name: folder.name }} />
            <DeleteButton onClick={() => on.onDeleteItem({ kind: "folder", id: folder.id, name: folder.name })} />
          </>
        )}
      </header>
      {children.length > 0 && (
        <ChildCards
          cards={children.map((child) => ({
            id: `folder:${child.id}`,
            icon: child.icon_b64 || undefined,
            glyph: <FolderGlyph />,
            title: child.name,
            target: { kind: "folder", id: child.id, name: child.name },
            action: () => on.onSelectFolder(child.id),
          }))}
        />
      )}
      <ResourceList
        title={t("env.resources")}
        resources={resources}
        index={index}
        hasFolders={false}
        emptyText={t("env.empty")}
        canEdit={canEdit}
        onSelect={on.onSelectResource}
        onEdit={on.onEditResource}
        onDelete={(r) => on.onDeleteItem({ kind: "resource", id: r.id, name: r.name })}
      />
    </div>
  );
});

function EnvField({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="env-field">
      <span className="field-label">{label}</span>
      <div>{children}</div>
    </div>
  );
}

function HostsField({ value, editing, onChange }: { value: string; editing: boolean; onChange: (value: string) => void }) {
  const { t } = useI18n();
  if (editing) {
    return (
      <label className="hosts-field">
        <span className="field-label">hosts</span>
        <textarea rows={5} spellCheck={false} value={value} placeholder={`10.0.0.10 app.example.test api.example.test\n# ${t("hosts.comment")}`} onChange={(event) => onChange(event.target.value)} />
        <span className="hint">{t("hosts.hint")}</span>
      </label>
    );
  }
  return (
    <div className="hosts-field">
      <div className="hosts-heading">
        <span className="field-label">hosts</span>
        <button type="button" className="icon-button" title={t("common.copy")} aria-label={t("common.copy")} disabled={value.trim() === ""} onClick={() => void copy_to_clipboard(value)}>
          <CopyGlyph />
        </button>
      </div>
      {value.trim() === "" ? <span>—</span> : <pre>{value}</pre>}
    </div>
  );
}

interface EnvironmentDraft {
  url: string;
  dns: string;
  hosts: string;
  description: string;
}

function draft_of(environment: Environment | null): EnvironmentDraft {
  return { url: environment?.url ?? "", dns: environment?.dns ?? "", hosts: environment?.hosts ?? "", description: environment?.description ?? "" };
}

export interface EnvironmentViewProps {
  profileId: string;
  index: TreeIndex;
  environment: Environment | null;
  personalAccounts: readonly PersonalAccount[];
  currentUser: User | null;
  online: boolean;
  canEdit: boolean;
  /** Offers the environment's delete button. */
  canDelete: boolean;
  on: ContainerHandlers;
}

/** Shown again only when its own inputs change, so that typing elsewhere leaves a long list alone. */
export const EnvironmentView = memo(function EnvironmentView({ profileId, index, environment, personalAccounts, currentUser, online, canEdit, canDelete, on }: EnvironmentViewProps) {
  const { t, lang } = useI18n();
  const { navigate } = useNavigationGuard();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState<EnvironmentDraft>(() => draft_of(environment));
  const { busy: saving, error, setError, run } = useSubmitState();
  const [section, setSection] = useState<"resources" | "passwords">("resources");
  const resources = environment ? index.resourcesOf(environment.id) : [];
  const rows = environment_password_rows(resources, index.entries, personalAccounts, currentUser, lang);

  const save = async (): Promise<boolean> => {
    if (!environment) {
      setError(t("ux.invalidForm"));
      return false;
    }
    return run(async () => {
      await save_environment({ profileId, environmentId: environment.id, name: environment.name, ...draft });
      setEditing(false);
      on.onChanged();
    });
  };
  const guarded_save = useDraftGuard(draft, save, editing);
  const field = (name: keyof EnvironmentDraft) => (value: string) => setDraft((current) => ({ ...current, [name]: value }));
  const url = environment?.url ?? "";

  const tab = (target: "resources" | "passwords", count: number) => (
    <button type="button" className="env-section-tab ghost small" onClick={() => setSection(target)}>
      {t(target === "passwords" ? "env.passwords" : "env.resources")} {count}
    </button>
  );

  return (
    <div className="detail">
      <section className="resource-card env-card">
        <header className="detail-header">
          <MonitorGlyph />
          <h2>{environment ? environment.name : t("treeItemForm.kind.environment")}</h2>
          <span className="spacer" />
          {editing ? (
            <>
              <button type="button" className="ghost" onClick={() => void navigate(() => setEditing(false))}>
                {t("env.cancel")}
              </button>
              <button type="button" disabled={saving} onClick={() => void guarded_save()}>
                {t(saving ? "env.saving" : "env.save")}
              </button>
            </>
          ) : (
            <>
              {url !== "" && (
                <button type="button" className="ghost" onClick={() => void open_url(url).catch(() => {})}>
                  {t("common.openBrowser")}
                </button>
              )}
              {canEdit && environment && <ImportButton target={{ kind: "environment", id: environment.id, name: environment.name }} />}
              {canEdit && (
                <button
                  type="button"
                  className="ghost"
                  title={t("env.edit")}
                  onClick={() => {
                    setDraft(draft_of(environment));
                    setEditing(true);
                  }}
                >
                  {t("env.edit")}
                </button>
              )}
              {canEdit && canDelete && environment && <DeleteButton onClick={() => on.onDeleteItem({ kind: "environment", id: environment.id, name: environment.name })} />}
            </>
          )}
        </header>
        <details className="environment-details" open={editing || undefined}>
          <summary>{t("ux.environmentDetails")}</summary>
          <div className="env-fields">
            <EnvField label={t("env.url")}>
              {editing ? <input aria-label={t("env.url")} value={draft.url} onChange={(event) => field("url")(event.target.value)} /> : url ? <CopyCell value={url} openable /> : "—"}
            </EnvField>
            <EnvField label={t("env.dns")}>
              {editing ? <input aria-label={t("env.dns")} value={draft.dns} onChange={(event) => field("dns")(event.target.value)} /> : environment?.dns ? <CopyCell value={environment.dns} /> : "—"}
            </EnvField>
            <EnvField label={t("env.description")}>
              {editing ? (
                <textarea aria-label={t("env.description")} rows={2} value={draft.description} onChange={(event) => field("description")(event.target.value)} />
              ) : (
                environment?.description || "—"
              )}
            </EnvField>
            <HostsField value={editing ? draft.hosts : (environment?.hosts ?? "")} editing={editing} onChange={field("hosts")} />
          </div>
        </details>
      </section>
      {section === "resources" ? (
        <ResourceList
          title={t("env.resources")}
          resources={resources}
          index={index}
          hasFolders={environment ? index.folders.some((f) => f.environment_id === environment.id) : false}
          emptyText={t("env.empty")}
          canEdit={canEdit}
          extra={tab("passwords", rows.length)}
          onSelect={on.onSelectResource}
          onEdit={on.onEditResource}
          onDelete={(r) => on.onDeleteItem({ kind: "resource", id: r.id, name: r.name })}
        />
      ) : (
        <EnvironmentPasswords profileId={profileId} rows={rows} tab={tab("resources", resources.length)} onSelectResource={on.onSelectResource} />
      )}
      {error && (
        <p className="error">
          <TranslatedText value={error} />
        </p>
      )}
      {!editing && !online && <p className="hint">{t("env.offline")}</p>}
    </div>
  );
});
