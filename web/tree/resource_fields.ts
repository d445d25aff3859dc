// The template fields a resource shows and saves, read defensively from whatever the node sent,
// the save request of the resource form, its folder choices and the name of a resource copy.

import type { Language } from "../core/i18n";
import { lookup_text } from "../core/i18n";
import type { Folder, Resource, Template, TemplateField, TemplateFieldType } from "../core/records";
import type { ResourceInput } from "../core/commands";
import { reference } from "./tree_model";

const FIELD_TYPES: readonly TemplateFieldType[] = ["host", "port", "secret", "text", "url", "date", "file", "otp"];
/** Values of these types show masked. */
export const MASKED_TYPES: ReadonlySet<string> = new Set(["secret", "file", "otp"]);

/** The template of a resource: only for a template id that is set, not 0, and known. */
export function template_of(resource: Pick<Resource, "template_id"> | null, templates: readonly Template[]): Template | null {
  const id = reference(resource?.template_id);
  return id === null ? null : (templates.find((template) => template.id === id) ?? null);
}

/** The common fields in schema order; a schema that is no list, or an item without a name or with an unknown type, counts for nothing. */
export function common_fields(template: Pick<Template, "schema_json"> | null): TemplateField[] {
  const schema = template?.schema_json as unknown;
  if (!Array.isArray(schema)) return [];
  return schema.filter((item): item is TemplateField => {
    if (typeof item !== "object" || item === null) return false;
    const field = item as Record<string, unknown>;
    const scope = field.scope;
    return typeof field.name === "string" && field.name !== "" && FIELD_TYPES.includes(field.type as TemplateFieldType) && (scope === undefined || scope === null || scope === "common");
  });
}

/** The fields the form shows and saves: the common ones except "hosts". */
export const form_fields = (template: Pick<Template, "schema_json"> | null) => common_fields(template).filter((field) => field.name !== "hosts");

/** The resource's data as an object of its own members; anything else (a list, text, null) is empty. */
export function data_object(data: unknown): Record<string, unknown> {
  if (typeof data !== "object" || data === null || Array.isArray(data)) return {};
  return data as Record<string, unknown>;
}

/** A data value as text: texts as they are, numbers and flags written out, anything else empty. */
export function value_text(data: Record<string, unknown>, name: string): string {
  if (!Object.prototype.hasOwnProperty.call(data, name)) return "";
  const value = data[name];
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

export interface ResourceDraft {
  name: string;
  templateId: number;
  folderId: number | null;
  isAuthSource: boolean;
  data: Record<string, string>;
  iconB64: string;
}

/**
 * The save request: only the data members named by a shown field of the chosen template, as own
 * members (a field named "__proto__" is a member like any other).
 */
export function build_resource_request(
  profileId: string,
  environmentId: number,
  resource: Resource | null,
  expectedUpdatedAt: string | null,
  draft: ResourceDraft,
  templates: readonly Template[],
): ResourceInput {
  const template = templates.find((t) => t.id === draft.templateId) ?? null;
  const data: Record<string, string> = Object.create(null);
  for (const field of form_fields(template)) {
    if (Object.prototype.hasOwnProperty.call(draft.data, field.name)) {
      Object.defineProperty(data, field.name, { value: draft.data[field.name], enumerable: true, writable: true, configurable: true });
    }
  }
  return {
    profileId,
    resourceId: resource?.id ?? null,
    expectedUpdatedAt,
    environmentId,
    name: draft.name.trim(),
    templateId: draft.templateId,
    folderId: draft.folderId,
    isAuthSource: draft.isAuthSource,
    data,
    iconB64: draft.iconB64,
  };
}

export interface FolderOption {
  id: number;
  label: string;
}

/** Folders depth-first, each level by name, every folder followed by its subtree; a loop is entered once. */
export function folder_options(folders: readonly Folder[], compare: (a: string, b: string) => number): FolderOption[] {
  const children = new Map<number | null, Folder[]>();
  const ids = new Set(folders.map((f) => f.id));
  for (const folder of folders) {
    const parent = reference(folder.parent_folder_id);
    const key = parent !== null && ids.has(parent) ? parent : null;
    children.set(key, [...(children.get(key) ?? []), folder]);
  }
  const options: FolderOption[] = [];
  const visited = new Set<number>();
  const walk = (parent: number | null, depth: number) => {
    for (const folder of [...(children.get(parent) ?? [])].sort((a, b) => compare(a.name, b.name))) {
      if (visited.has(folder.id)) continue;
      visited.add(folder.id);
      options.push({ id: folder.id, label: `${"  ".repeat(depth)}${folder.name}` });
      walk(folder.id, depth + 1);
    }
  };
  walk(null, 0);
  return options;
}

/** "{name} — копия", or the first numbered form from 2 that no name of the list takes. */
export function copy_name(name: string, taken: readonly string[], language: Language): string {
  const names = new Set(taken);
  const plain = lookup_text(language, "copy.name", { name });
  if (!names.has(plain)) return plain;
  for (let suffix = 2; ; suffix += 1) {
    const numbered = lookup_text(language, "copy.numberedName", { name, suffix });
    if (!names.has(numbered)) return numbered;
  }
}
