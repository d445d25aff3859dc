// The import of many resources of one template into an environment or folder from a pasted JSON
// document. A request whose answer was lost is sent again unchanged (same operation id), so the
// node reports the earlier result instead of importing twice.

import { useMemo, useRef, useState } from "react";
import { import_resources, save_binary_file } from "../core/commands";
import { useI18n } from "../core/i18n";
import { failure_text, TranslatedText } from "../core/message_translation";
import type { ImportResult, Template } from "../core/records";
import { ObjectDialog } from "../core/object_dialog";
import { build_import_request, import_error_text, import_request_of, INVALID_IMPORT_PREFIX, parse_import_document, schema_file_base64, schema_file_name, type ImportDocument } from "./resource_import";
import type { ImportTarget, ShareTarget } from "../tree/tree_model";
import { useSubmitState } from "../core/submit_state";

const PLACEHOLDER = '{"resources":[{"name":"app-01","data":{"host":"192.0.2.10","port":"22"},"accounts":[{"username":"tester","password":"..."}]}]}';

export interface ResourceImportDialogProps {
  profileId: string;
  target: ShareTarget & ImportTarget;
  templates: readonly Template[];
  onClose: () => void;
  onChanged: () => void;
}

/** The pasted text read once per text, for the preview and the request: a render reads no document. */
function read_document(text: string): ImportDocument | { failure: unknown } {
  try {
    return parse_import_document(text);
  } catch (failure) {
    return { failure };
  }
}

function ImportPreview({ text, read }: { text: string; read: ImportDocument | { failure: unknown } }) {
  const { t } = useI18n();
  if (text.trim() === "" || "failure" in read) return null;
  return (
    <p role="status">
      {t("import.resources")} {read.resources.length}
      {t("import.accounts")} {read.accounts}.
    </p>
  );
}

export function ResourceImportDialog({ profileId, target, templates, onClose, onChanged }: ResourceImportDialogProps) {
  const { t } = useI18n();
  const [templateId, setTemplateId] = useState(templates[0]?.id ?? 0);
  const [text, setText] = useState("");
  const { busy, error, setError, run } = useSubmitState();
  const [attempted, setAttempted] = useState(false);
  const [receipt, setReceipt] = useState<ImportResult | null>(null);
  const prepared = useRef("");
  const read = useMemo(() => read_document(text), [text]);
  const template = templates.find((item) => item.id === templateId) ?? null;
  const locked = busy || attempted || receipt !== null;

  const download = async () => {
    if (!template || busy) return;
    await run(async () => {
      await save_binary_file(schema_file_name(template), schema_file_base64(template));
    });
  };

  const submit = async () => {
    if (busy || text.trim() === "" || !template) return;
    // The request is prepared before the run: a page check that fails leaves the dialog idle at once.
    if (prepared.current === "") {
      try {
        // A text that failed is read again, so that its failure is told in the language of now.
        prepared.current = "failure" in read ? build_import_request(text, target, template.id) : import_request_of(read, target, template.id);
      } catch (failure) {
        setError(failure_text(failure));
        return;
      }
    }
    // The import tells its own failure; the submit state keeps the busy flag and clears the error.
    await run(async () => {
      setAttempted(true);
      try {
        const result = await import_resources(profileId, prepared.current);
        setReceipt(result);
        setText("");
        prepared.current = "";
        onChanged();
      } catch (failure) {
        const message = failure_text(failure);
        if (message.startsWith(INVALID_IMPORT_PREFIX)) {
          prepared.current = "";
          setAttempted(false);
        }
        setError(import_error_text(message));
      }
    });
  };

  return (
    <ObjectDialog className="share-dialog resource-import-dialog" canClose={!busy} onClose={onClose}>
      <div className="modal-header">
        <div>
          <small className="eyebrow">{t("import.title")}</small>
          <h3>{target.name}</h3>
        </div>
      </div>
      <p className="muted">{t("import.hint")}</p>
      <div className="row">
        <label>
          {t("import.template")}
          <select value={templateId} disabled={locked} onChange={(event) => setTemplateId(Number(event.target.value))}>
            {templates.map((item) => (
              <option key={item.id} value={item.id}>
                {item.name}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="ghost" disabled={busy || !template} onClick={() => void download()}>
          {t("import.download")}
        </button>
      </div>
      {templates.length === 0 && <p role="alert">{t("import.noTemplate")}</p>}
      {receipt === null && (
        <>
          <label>
            {t("import.json")}
            <textarea rows={12} value={text} readOnly={locked} data-autofocus spellCheck={false} autoComplete="off" placeholder={PLACEHOLDER} onChange={(event) => setText(event.target.value)} />
          </label>
          <ImportPreview text={text} read={read} />
        </>
      )}
      <p className="muted">{t("import.accountsHint")}</p>
      {error && (
        <p className="error" role="alert">
          <TranslatedText value={error} />
        </p>
      )}
      {error && attempted && <p className="muted">{t("import.retry")}</p>}
      {receipt && (
        <p role="status">
          {t("import.imported")} {receipt.resource_ids.length}.{receipt.cache_synced === false && t("import.sync")}
        </p>
      )}
      <div className="form-actions">
        <button type="button" className="ghost" disabled={busy} onClick={onClose}>
          {t("ui.close")}
        </button>
        {receipt === null && (
          <button type="button" disabled={busy || text.trim() === "" || !template} onClick={() => void submit()}>
            {t(busy ? "import.busy" : attempted ? "import.check" : "import.action")}
          </button>
        )}
      </div>
    </ObjectDialog>
  );
}
