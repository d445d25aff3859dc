import { useMemo, useState, type ReactNode } from "react";
import { useI18n } from "../core/i18n";
import { REVEAL_STEP, useRevealedCount } from "../core/progressive";
import { json_cell_text, json_depth, json_table_data, minify_json, pretty_json, read_json, VALUE_COLUMN, type JsonTableData, type JsonValue } from "./json_format";
import { CopyIconButton, ToolError } from "./tool_parts";

export const JSON_INPUT_ONLY_KEY = "quorvane.tools.json.inputOnly";

/** The tree shows documents nested up to this depth (the nesting limit of the project's readers); deeper ones get the tool's error. */
export const JSON_TREE_MAX_DEPTH = 127;

type JsonResult = { kind: "text"; text: string } | { kind: "tree"; value: JsonValue } | { kind: "table"; table: JsonTableData };

function stored_input_only(): boolean {
  try {
    return globalThis.localStorage?.getItem(JSON_INPUT_ONLY_KEY) === "true";
  } catch {
    return false;
  }
}

function store_input_only(on: boolean) {
  try {
    globalThis.localStorage?.setItem(JSON_INPUT_ONLY_KEY, on ? "true" : "false");
  } catch {
    // the choice then lasts while the tool is shown
  }
}

const is_container = (value: JsonValue): value is JsonValue[] | { [name: string]: JsonValue } => typeof value === "object" && value !== null;

function child_count(value: JsonValue): number {
  if (!is_container(value)) return 0;
  return Array.isArray(value) ? value.length : Object.keys(value).length;
}

/** The children of a node, rendered in steps as the list scrolls into view, so a large document paints at once. */
function JsonTreeChildren({ value }: { value: JsonValue[] | { [name: string]: JsonValue } }) {
  const names = Array.isArray(value) ? null : Object.keys(value);
  const total = names ? names.length : (value as JsonValue[]).length;
  const { count, more, sentinelRef } = useRevealedCount(total);
  const shown = Array.from({ length: count }, (_, index): [string, JsonValue] =>
    names ? [names[index], (value as { [name: string]: JsonValue })[names[index]]] : [String(index), (value as JsonValue[])[index]],
  );
  return (
    <div className="json-tree-children">
      {shown.map(([child_label, child]) => (
        <JsonTreeNode key={child_label} label={child_label} value={child} />
      ))}
      {more && <div ref={sentinelRef} className="json-tree-more" />}
    </div>
  );
}

function JsonTreeNode({ label, value }: { label: string | null; value: JsonValue }) {
  const size = child_count(value);
  const name = label !== null && <span className="json-tree-label">{label}</span>;
  if (size === 0 || !is_container(value)) {
    return (
      <div className="json-tree-leaf">
        {name} <code>{json_cell_text(value)}</code>
      </div>
    );
  }
  return (
    <details className="json-tree-node" open>
      <summary>
        {name} <code>{Array.isArray(value) ? `[${size}]` : `{${size}}`}</code>
      </summary>
      <JsonTreeChildren value={value} />
    </details>
  );
}

/** Cells painted per step of a table: a table of 10,000 columns gets its rows two at a time. */
const CELLS_PER_STEP = 20_000;

function JsonTable({ table }: { table: JsonTableData }) {
  const { t } = useI18n();
  const step = Math.max(1, Math.min(REVEAL_STEP, Math.floor(CELLS_PER_STEP / Math.max(1, table.columns.length))));
  const { count, more, sentinelRef } = useRevealedCount(table.rows.length, step);
  if (table.columns.length === 0) return <pre className="tool-output" />;
  return (
    <div className="json-table-wrap">
      <table className="json-table">
        <thead>
          <tr>
            {table.columns.map((column, index) => (
              <th key={index}>{column === VALUE_COLUMN ? t("json.value") : column}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {table.rows.slice(0, count).map((row, index) => (
            <tr key={index}>
              {row.map((cell, column) => (
                <td key={column}>{cell}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {more && <div ref={sentinelRef} className="json-table-more" />}
    </div>
  );
}

const LINES_PER_CHUNK = 500;

/** A long text in steps of lines as it scrolls into view: a formatted 5 MB document has a million lines to lay out. */
function ProgressiveText({ text }: { text: string }) {
  const chunks = useMemo(() => {
    const lines = text.split("\n");
    const parts: string[] = [];
    for (let i = 0; i < lines.length; i += LINES_PER_CHUNK) parts.push(lines.slice(i, i + LINES_PER_CHUNK).join("\n"));
    return parts;
  }, [text]);
  const { count, more, sentinelRef } = useRevealedCount(chunks.length, 4);
  return (
    <pre className="tool-output">
      {chunks.slice(0, count).join("\n")}
      {more && <span ref={sentinelRef} className="json-text-more" />}
    </pre>
  );
}

function result_view(result: JsonResult | null): ReactNode {
  if (!result) return <pre className="tool-output" />;
  if (result.kind === "tree")
    return (
      <div className="json-tree">
        <JsonTreeNode label={null} value={result.value} />
      </div>
    );
  if (result.kind === "table") return <JsonTable table={result.table} />;
  return <ProgressiveText text={result.text} />;
}

export function JsonTool() {
  const { t } = useI18n();
  const [input, setInput] = useState("");
  const [result, setResult] = useState<JsonResult | null>(null);
  const [inputOnly, setInputOnly] = useState(stored_input_only);
  const [error, setError] = useState<string | null>(null);

  const write = (writer: typeof pretty_json) => {
    setError(null);
    const written = writer(input);
    if (!written.ok) return setError(t("json.invalid", { error: written.error }));
    if (inputOnly) {
      setInput(written.text);
      setResult(null);
    } else {
      setResult({ kind: "text", text: written.text });
    }
  };
  const show = (kind: "tree" | "table") => {
    setError(null);
    const reading = read_json(input);
    if (!reading.ok) return setError(t("json.invalid", { error: reading.error }));
    if (kind === "tree" && json_depth(reading.value) > JSON_TREE_MAX_DEPTH) return setError(t("json.invalid", { error: "the document is nested too deeply" }));
    setResult(kind === "tree" ? { kind, value: reading.value } : { kind, table: json_table_data(reading.value) });
    setInputOnly(false);
    store_input_only(false);
  };
  const toggle = (on: boolean) => {
    setInputOnly(on);
    store_input_only(on);
    if (on) setResult(null);
  };

  const input_column = (
    <label className="tool-col">
      {t("json.input")}
      <textarea rows={12} spellCheck={false} value={input} onChange={(event) => setInput(event.target.value)} />
    </label>
  );
  return (
    <section className="tool-card">
      <h3>{t("json.title")}</h3>
      <label className="checkbox tool-inline-option">
        <input type="checkbox" checked={inputOnly} onChange={(event) => toggle(event.target.checked)} />
        {t("json.inputOnly")}
      </label>
      {inputOnly ? (
        input_column
      ) : (
        <div className="tool-split">
          {input_column}
          <div className="tool-col">
            <div className="tool-col-header">
              <span className="field-label">{t("json.result")}</span>
              {result?.kind === "text" && <CopyIconButton text={result.text} titleKey="json.copy" />}
            </div>
            {result_view(result)}
          </div>
        </div>
      )}
      <div className="row end tool-actions">
        <button type="button" onClick={() => write(pretty_json)}>
          {t("json.format")}
        </button>
        <button type="button" onClick={() => write(minify_json)}>
          {t("json.minify")}
        </button>
        <button type="button" onClick={() => show("tree")}>
          {t("json.tree")}
        </button>
        <button type="button" onClick={() => show("table")}>
          {t("json.table")}
        </button>
      </div>
      <ToolError error={error} />
    </section>
  );
}
