// The resource table of environments and folders: filter by template, search, group and sort.

import { useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { MonitorGlyph } from "../core/glyphs";
import { template_display_name, useI18n, type Language, type Translate } from "../core/i18n";
import type { Resource, Template } from "../core/records";
import { ActionsMenu } from "../core/actions_menu";
import type { MenuAction } from "../core/context_menu";
import { AddressCell, is_web_address } from "./copy_cells";
import { copy_to_clipboard } from "../core/commands";
import { useRevealedCount } from "../core/progressive";
import { useSharing } from "./sharing";
import { data_text, folder_chain, reference, type TreeIndex } from "./tree_model";

export type Grouping = "folder" | "template" | "none";
export type SortKey = "name" | "address" | "template";

export interface ListSettings {
  template: "all" | number;
  search: string;
  grouping: Grouping;
  sort: SortKey;
}

export interface ResourceGroup {
  id: string;
  label: string;
  resources: Resource[];
}

/** The locale's order with digit runs compared as numbers ("x2" before "x10"). */
const collators = new Map<Language, Intl.Collator>();

/** One collator per language: making one costs far more than a comparison. */
export function locale_collator(lang: Language): Intl.Collator {
  let collator = collators.get(lang);
  if (!collator) {
    collator = new Intl.Collator(lang, { numeric: true });
    collators.set(lang, collator);
  }
  return collator;
}

/** The first line of "host", else "url", else "endpoint": the first that is not empty. */
export function resource_address(resource: Resource): string {
  for (const name of ["host", "url", "endpoint"]) {
    const value = data_text(resource, name).trim().split(/\r?\n/)[0].trim();
    if (value !== "") return value;
  }
  return "";
}

export function folder_path_label(index: TreeIndex, resource: Resource, t: Translate): string {
  const path = folder_chain(index, reference(resource.folder_id))
    .map((f) => f.name)
    .join(" / ");
  return path === "" ? t("env.noFolder") : path;
}

export function template_label(index: TreeIndex, resource: Resource, t: Translate): string {
  const template = index.template.get(reference(resource.template_id) ?? -1);
  return template ? template_display_name(template, t) : "—";
}

export function group_resources(resources: readonly Resource[], settings: ListSettings, index: TreeIndex, t: Translate, lang: Language): ResourceGroup[] {
  const collator = locale_collator(lang);
  const needle = settings.search.trim().toLocaleLowerCase(lang);
  const rows = resources
    .filter((r) => settings.template === "all" || reference(r.template_id) === settings.template)
    .map((resource) => ({
      resource,
      address: resource_address(resource),
      template: template_label(index, resource, t),
      folder: folder_path_label(index, resource, t),
    }))
    .filter((row) => `${row.resource.name} ${row.address} ${row.template} ${row.folder}`.toLocaleLowerCase(lang).includes(needle));
  const sort_value = (row: (typeof rows)[number]) => (settings.sort === "address" ? row.address : settings.sort === "template" ? row.template : row.resource.name);
  rows.sort((a, b) => collator.compare(sort_value(a), sort_value(b)) || collator.compare(a.resource.name, b.resource.name));
  const groups = new Map<string, Resource[]>();
  for (const row of rows) {
    const label = settings.grouping === "folder" ? row.folder : settings.grouping === "template" ? row.template : "";
    const group = groups.get(label);
    if (group) group.push(row.resource);
    else groups.set(label, [row.resource]);
  }
  return [...groups.entries()].sort(([a], [b]) => collator.compare(a, b)).map(([label, list]) => ({ id: label === "" ? "all" : label, label, resources: list }));
}

export interface ResourceListProps {
  title: string;
  resources: readonly Resource[];
  index: TreeIndex;
  /** Offer grouping by folder (the environment's list); a folder's own list has none. */
  hasFolders: boolean;
  emptyText: string;
  canEdit: boolean;
  extra?: ReactNode;
  onSelect: (id: number) => void;
  onEdit: (resource: Resource) => void;
  onDelete: (resource: Resource) => void;
}

export function ResourceList({ title, resources, index, hasFolders, emptyText, canEdit, extra, onSelect, onEdit, onDelete }: ResourceListProps) {
  const { t, lang } = useI18n();
  const [settings, setSettings] = useState<ListSettings>(() => ({ template: "all", search: "", grouping: hasFolders ? "folder" : "none", sort: "name" }));
  const change = (patch: Partial<ListSettings>) => setSettings((current) => ({ ...current, ...patch }));
  const used_templates = useMemo(() => {
    const counts = new Map<number, number>();
    for (const r of resources) {
      const id = reference(r.template_id);
      if (id !== null) counts.set(id, (counts.get(id) ?? 0) + 1);
    }
    return index.templates.filter((template) => counts.has(template.id)).map((template) => ({ template, count: counts.get(template.id)! }));
  }, [resources, index]);
  const groups = group_resources(resources, settings, index, t, lang);
  const visible = groups.reduce((sum, group) => sum + group.resources.length, 0);
  const handlers: RowHandlers = { index, showFolder: hasFolders && settings.grouping !== "folder", canEdit, onSelect, onEdit, onDelete };
  // Group heads (for labelled groups) and rows in one list, so that long lists render in steps.
  const rows = groups.flatMap((group) => [
    ...(group.label !== "" ? [{ key: `group:${group.id}`, group, resource: null }] : []),
    ...group.resources.map((resource) => ({ key: `${resource.id}`, group, resource })),
  ]);
  const revealed = useRevealedCount(rows.length);

  return (
    <section className="env-section">
      <header className="env-section-header">
        <h3 className="env-section-title">{title}</h3>
        <span className="env-section-count">
          {visible} / {resources.length}
        </span>
        {extra}
      </header>
      <div className="resource-list-toolbar">
        <input
          className="resource-list-search"
          type="search"
          aria-label={t("env.searchResources")}
          placeholder={t("env.searchResources")}
          value={settings.search}
          onChange={(event) => change({ search: event.target.value })}
        />
        <label className="resource-list-select">
          {t("env.group")}
          <select value={settings.grouping} onChange={(event) => change({ grouping: event.target.value as Grouping })}>
            {hasFolders && <option value="folder">{t("env.groupFolder")}</option>}
            <option value="template">{t("env.groupTemplate")}</option>
            <option value="none">{t("env.groupNone")}</option>
          </select>
        </label>
        <label className="resource-list-select">
          {t("env.sort")}
          <select value={settings.sort} onChange={(event) => change({ sort: event.target.value as SortKey })}>
            <option value="name">{t("env.sortName")}</option>
            <option value="address">{t("env.sortAddress")}</option>
            <option value="template">{t("env.sortTemplate")}</option>
          </select>
        </label>
      </div>
      {used_templates.length > 1 && (
        <div className="env-filters resource-list-filters">
          <button type="button" className={settings.template === "all" ? "env-filter active" : "env-filter"} onClick={() => change({ template: "all" })}>
            {t("env.allTemplates")} {resources.length}
          </button>
          {used_templates.map(({ template, count }) => (
            <TemplateChip key={template.id} template={template} count={count} active={settings.template === template.id} onClick={() => change({ template: template.id })} />
          ))}
        </div>
      )}
      {visible === 0 ? (
        <p className="empty">{emptyText}</p>
      ) : (
        <table className="resource-table data-table">
          <thead>
            <tr>
              <th>{t("env.name")}</th>
              <th>{t("env.address")}</th>
              <th>{t("env.type")}</th>
              <th className="resource-table-actions-col" />
            </tr>
          </thead>
          <tbody>
            {rows.slice(0, revealed.count).map((row) =>
              row.resource ? (
                <ResourceRow key={row.key} resource={row.resource} {...handlers} />
              ) : (
                <tr key={row.key} className="resource-group-row">
                  <td colSpan={4}>
                    {row.group.label} <span className="tree-count">{row.group.resources.length}</span>
                  </td>
                </tr>
              ),
            )}
            {revealed.more && (
              <tr ref={revealed.sentinelRef} className="reveal-more" aria-hidden="true">
                <td colSpan={4} />
              </tr>
            )}
          </tbody>
        </table>
      )}
    </section>
  );
}

function TemplateChip({ template, count, active, onClick }: { template: Template; count: number; active: boolean; onClick: () => void }) {
  const { t } = useI18n();
  return (
    <button type="button" className={active ? "env-filter active" : "env-filter"} onClick={onClick}>
      {template_display_name(template, t)} {count}
    </button>
  );
}

interface RowHandlers {
  index: TreeIndex;
  showFolder: boolean;
  canEdit: boolean;
  onSelect: (id: number) => void;
  onEdit: (resource: Resource) => void;
  onDelete: (resource: Resource) => void;
}

function ResourceRow({ resource, index, showFolder, canEdit, onSelect, onEdit, onDelete }: RowHandlers & { resource: Resource }) {
  const { t } = useI18n();
  const { openContextMenu } = useSharing();
  const address = resource_address(resource);
  const port = data_text(resource, "port");
  const items: MenuAction[] = [
    ...(is_web_address(address) ? [{ label: t("common.copy"), onSelect: () => void copy_to_clipboard(address) }] : []),
    ...(canEdit
      ? [
          { label: t("tree.editResource"), onSelect: () => onEdit(resource) },
          { label: t("tree.deleteResource"), onSelect: () => onDelete(resource), danger: true },
        ]
      : []),
  ];
  const on_key_down = (event: KeyboardEvent) => {
    if (event.target === event.currentTarget && (event.key === "Enter" || event.key === " ")) {
      event.preventDefault();
      onSelect(resource.id);
      return;
    }
    openContextMenu({ kind: "resource", id: resource.id, name: resource.name }, [], event);
  };
  return (
    <tr
      className="clickable"
      tabIndex={0}
      onClick={() => onSelect(resource.id)}
      onKeyDown={on_key_down}
      onContextMenu={(event) => openContextMenu({ kind: "resource", id: resource.id, name: resource.name }, [], event)}
    >
      <td className="resource-name">
        <span className="resource-name-content">
          {resource.icon_b64 ? <img src={`data:image/png;base64,${resource.icon_b64}`} alt="" width={16} height={16} /> : <MonitorGlyph />}
          <span className="resource-name-label">
            <span className="resource-name-text">{resource.name}</span>
            {showFolder && <span className="resource-name-meta">{folder_path_label(index, resource, t)}</span>}
          </span>
        </span>
      </td>
      <td>{address === "" ? "—" : <AddressCell address={address} />}</td>
      <td className="resource-type-cell">
        {template_label(index, resource, t)}
        {port !== "" && (
          <>
            :<code>{port}</code>
          </>
        )}
      </td>
      <td className="resource-row-actions" onClick={(event) => event.stopPropagation()}>
        <ActionsMenu items={items} />
      </td>
    </tr>
  );
}
