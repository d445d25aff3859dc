// The page's side of a resource import: the shape and limits of the pasted document, the request
// that wraps it with an operation id, and the JSON Schema of a template's import document.

import { translate_with_saved_language } from "../core/i18n";
import type { Template, TemplateField } from "../core/records";
import type { ImportTarget } from "../tree/tree_model";

export const MAX_IMPORT_RESOURCES = 1000;
export const MAX_IMPORT_ACCOUNTS = 10_000;
export const MAX_IMPORT_REQUEST_BYTES = 16 * 1024 * 1024;
export const INVALID_IMPORT_PREFIX = "INVALID_IMPORT:";

export interface ImportDocument {
  resources: unknown[];
  accounts: number;
}

/** Fails with the page's text (a thrown string) for the first check that does not hold. */
export function parse_import_document(text: string): ImportDocument {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw translate_with_saved_language("import.invalidJson");
  }
  if (typeof value !== "object" || value === null || Array.isArray(value) || !Array.isArray((value as { resources?: unknown }).resources)) {
    throw translate_with_saved_language("import.objectRequired");
  }
  const resources = (value as { resources: unknown[] }).resources;
  if (resources.length < 1 || resources.length > MAX_IMPORT_RESOURCES) throw translate_with_saved_language("import.resourceLimit");
  if (Object.keys(value).length !== 1) throw translate_with_saved_language("import.topLevel");
  let accounts = 0;
  for (const resource of resources) {
    const list = typeof resource === "object" && resource !== null ? (resource as { accounts?: unknown }).accounts : undefined;
    if (Array.isArray(list)) accounts += list.length;
  }
  if (accounts > MAX_IMPORT_ACCOUNTS) throw translate_with_saved_language("import.accountLimit");
  return { resources, accounts };
}

/** A random version 4 UUID from the web view's cryptographic generator, without hyphens. */
export function new_operation_id(): string {
  return crypto.randomUUID().replaceAll("-", "");
}

/** The request text for `import_resources`; fails like parse_import_document, or when it is over 16 MiB. */
export function build_import_request(text: string, target: ImportTarget, templateId: number, operationId = new_operation_id()): string {
  return import_request_of(parse_import_document(text), target, templateId, operationId);
}

/** The request text for a document already read (the dialog reads it once for its preview and its request). */
export function import_request_of({ resources }: ImportDocument, target: ImportTarget, templateId: number, operationId = new_operation_id()): string {
  let request: string;
  try {
    request = JSON.stringify({ operation_id: operationId, target: { kind: target.kind, id: target.id }, template_id: templateId, resources });
  } catch {
    // Only a nesting too deep for the page's own writer gets here.
    throw translate_with_saved_language("import.invalidJson");
  }
  if (new TextEncoder().encode(request).length > MAX_IMPORT_REQUEST_BYTES) throw translate_with_saved_language("import.sizeLimit");
  return request;
}

/** The text the dialog shows for a failure: without the "INVALID_IMPORT:" prefix and the blanks after it. */
export function import_error_text(text: string): string {
  return text.startsWith(INVALID_IMPORT_PREFIX) ? text.slice(INVALID_IMPORT_PREFIX.length).trimStart() : text;
}

type SchemaObject = Record<string, unknown>;

/** Sets a member as an own property, so that a field named "__proto__" stays a field. */
function own(target: SchemaObject, name: string, value: unknown): void {
  Object.defineProperty(target, name, { value, enumerable: true, writable: true, configurable: true });
}

const OTP_PATTERN = "^[A-Z2-7]{16,}$";

/**
 * An optional one-time secret or date also accepts the empty text, as the accounts of the same
 * document do; a required one keeps "minLength" 1 and its exact form.
 */
export function import_field_schema(field: TemplateField): SchemaObject {
  const schema: SchemaObject = {
    type: "string",
    description: field.type === "port" ? translate_with_saved_language("import.portSchema", { name: field.name }) : `${field.name} (${field.type})`,
  };
  if (field.default !== undefined) schema.default = field.default;
  const required = field.required === true;
  if (required) schema.minLength = 1;
  if (field.type === "date") {
    if (required) schema.format = "date";
    else schema.anyOf = [{ const: "" }, { format: "date" }];
  }
  if (field.type === "otp") schema.pattern = required ? OTP_PATTERN : `^$|${OTP_PATTERN}`;
  return schema;
}

export function template_import_schema(template: Template): SchemaObject {
  const fields = (template.schema_json ?? []).filter((field) => field.scope !== "entry" && field.name !== "hosts");
  const properties: SchemaObject = {};
  for (const field of fields) own(properties, field.name, import_field_schema(field));
  return {
    $schema: "https://json-schema.org/draft/2020-12/schema",
    title: translate_with_saved_language("import.schemaTitle", { name: template.name }),
    type: "object",
    additionalProperties: false,
    required: ["resources"],
    properties: {
      resources: {
        type: "array",
        minItems: 1,
        maxItems: MAX_IMPORT_RESOURCES,
        items: {
          type: "object",
          additionalProperties: false,
          required: ["name", "data"],
          properties: {
            name: { type: "string", minLength: 1, maxLength: 200 },
            data: { type: "object", additionalProperties: false, properties, required: fields.filter((field) => field.required === true).map((field) => field.name) },
            accounts: {
              type: "array",
              maxItems: MAX_IMPORT_ACCOUNTS,
              default: [],
              description: "Общие учётки, доступ определяется правами места импорта",
              items: { $ref: "#/$defs/account" },
            },
          },
        },
      },
    },
    $defs: {
      account: {
        type: "object",
        additionalProperties: false,
        required: ["username"],
        properties: {
          name: { type: "string", minLength: 1, maxLength: 200, description: "Без этого поля используется username" },
          username: { type: "string", minLength: 1, maxLength: 200 },
          password: { type: "string", default: "" },
          otp_secret: { type: "string", default: "", pattern: `^$|${OTP_PATTERN}` },
          expires_at: { type: "string", default: "", anyOf: [{ const: "" }, { format: "date" }] },
          password_period_days: { type: ["integer", "null"], minimum: 1, maximum: 3650 },
          note: { type: "string", default: "" },
        },
      },
    },
  };
}

/** The schema as the downloaded file holds it: JSON with two-space indentation, as standard Base64 of its UTF-8 bytes. */
export function schema_file_base64(template: Template): string {
  const bytes = new TextEncoder().encode(JSON.stringify(template_import_schema(template), null, 2));
  let binary = "";
  const chunk = 0x8000;
  for (let at = 0; at < bytes.length; at += chunk) binary += String.fromCharCode(...bytes.subarray(at, at + chunk));
  return btoa(binary);
}

export const schema_file_name = (template: Template) => `${template.slug}-import.schema.json`;
