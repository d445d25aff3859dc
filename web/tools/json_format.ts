// Formatting, minifying and tabulating JSON texts with the page's own JSON reader and writer.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [name: string]: JsonValue };

export type JsonReading = { ok: true; value: JsonValue } | { ok: false; error: string };

const is_container = (value: unknown): value is object => typeof value === "object" && value !== null;

/**
 * The first number that a double cannot hold (such as 1e400, read as Infinity), found without
 * recursion, so that a document nested 100,000 deep is checked too.
 */
function out_of_range_number(value: JsonValue): boolean {
  const pending: JsonValue[] = [value];
  while (pending.length > 0) {
    const next = pending.pop()!;
    if (typeof next === "number" && !Number.isFinite(next)) return true;
    if (is_container(next)) for (const child of Object.values(next)) pending.push(child);
  }
  return false;
}

/** Standard JSON; of repeated member names the last wins; a number beyond the doubles is refused, never written as null. */
export function read_json(text: string): JsonReading {
  let value: JsonValue;
  try {
    value = JSON.parse(text) as JsonValue;
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  if (out_of_range_number(value)) return { ok: false, error: "a number is out of the range of double values" };
  return { ok: true, value };
}

export type JsonWriting = { ok: true; text: string } | { ok: false; error: string };

const TOO_DEEP = "the document is nested too deeply";

function write(text: string, indent: number): JsonWriting {
  const reading = read_json(text);
  if (!reading.ok) return reading;
  try {
    return { ok: true, text: JSON.stringify(reading.value, null, indent) };
  } catch {
    return { ok: false, error: TOO_DEEP }; // the writer's stack ends before the document does
  }
}

export const pretty_json = (text: string): JsonWriting => write(text, 2);
export const minify_json = (text: string): JsonWriting => write(text, 0);

/** How deep containers nest (a scalar is 0), counted without recursion. */
export function json_depth(value: JsonValue): number {
  let deepest = 0;
  const pending: [JsonValue, number][] = [[value, 0]];
  while (pending.length > 0) {
    const [next, depth] = pending.pop()!;
    if (!is_container(next)) continue;
    deepest = Math.max(deepest, depth + 1);
    for (const child of Object.values(next)) pending.push([child, depth + 1]);
  }
  return deepest;
}

/** A string as it is, a missing member empty, anything else its minified JSON text. */
export function json_cell_text(value: JsonValue | undefined): string {
  if (value === undefined) return "";
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value);
  } catch {
    return TOO_DEEP;
  }
}

export const VALUE_COLUMN = "$value";

export interface JsonTableData {
  columns: string[];
  rows: string[][];
}

const is_record = (value: JsonValue): value is { [name: string]: JsonValue } => is_container(value) && !Array.isArray(value);

function object_rows(objects: { [name: string]: JsonValue }[]): JsonTableData {
  const seen = new Set<string>();
  const columns: string[] = [];
  for (const object of objects)
    for (const name of Object.keys(object))
      if (!seen.has(name)) {
        seen.add(name);
        columns.push(name);
      }
  const rows = objects.map((object) => columns.map((name) => json_cell_text(Object.prototype.hasOwnProperty.call(object, name) ? object[name] : undefined)));
  return { columns, rows };
}

export function json_table_data(value: JsonValue): JsonTableData {
  if (Array.isArray(value)) {
    if (value.length === 0) return { columns: [], rows: [] };
    if (value.every(is_record)) return object_rows(value as { [name: string]: JsonValue }[]);
    return { columns: [VALUE_COLUMN], rows: value.map((element) => [json_cell_text(element)]) };
  }
  if (is_record(value)) return Object.keys(value).length === 0 ? { columns: [], rows: [] } : object_rows([value]);
  return { columns: [VALUE_COLUMN], rows: [[json_cell_text(value)]] };
}
