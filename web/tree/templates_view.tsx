// The templates of the selected profile: a list for everyone, and for an online node administrator
// an editor that creates and edits templates and a delete for custom ones. The frame builds the
// view anew for every profile, so an open editor never saves into another profile.

import { useState, type FormEvent } from "react";
import { delete_template, save_template } from "../core/commands";
import { BinGlyph, CloseGlyph, PencilGlyph } from "../core/glyphs";
import { template_display_name, useI18n } from "../core/i18n";
import { failure_text, TranslatedText } from "../core/message_translation";
import type { Template, TemplateField, TemplateFieldType } from "../core/records";
import { useDraftGuard, useNavigationGuard } from "../core/unsaved_changes_guard";
import { useSubmitState } from "../core/submit_state";

export const FIELD_TYPES: readonly TemplateFieldType[] = ["text", "secret", "host", "port", "url", "file", "date", "otp"];

const blank_row = (): TemplateField => ({ name: "", type: "text", required: false });

/** The rows to save: named rows as typed, in order; null when the name is blank, no row is named or two names repeat. */
export function template_rows_to_save(name: string, rows: readonly TemplateField[]): TemplateField[] | null {
  const kept = rows.filter((row) => row.name.trim() !== "");
  const names = kept.map((row) => row.name.trim());
  if (name.trim() === "" || kept.length === 0 || new Set(names).size !== names.length) return null;
  return kept;
}

export interface TemplatesViewProps {
  profileId: string;
  templates: readonly Template[];
  canAdmin: boolean;
  onChanged: () => void;
}

type OpenEditor = { kind: "new" } | { kind: "edit"; template: Template };

export function TemplatesView({ profileId, templates, canAdmin, onChanged }: TemplatesViewProps) {
  const { t } = useI18n();
  const { navigate } = useNavigationGuard();
  const [editor, setEditor] = useState<OpenEditor | null>(null);
  const [editorKey, setEditorKey] = useState(0);
  const open = (next: OpenEditor) =>
    void navigate(() => {
      setEditor(next);
      setEditorKey((key) => key + 1);
    });

  const remove = async (template: Template) => {
    if (!window.confirm(t("templates.deleteConfirm", { name: template.name }))) return;
    try {
      await delete_template(profileId, template.id);
      onChanged();
    } catch (failure) {
      window.alert(failure_text(failure));
    }
  };

  return (
    <main className="content">
      <div className="detail-header">
        <h2>{t("templates.title")}</h2>
        {canAdmin && (
          <button type="button" onClick={() => open({ kind: "new" })}>
            {t("templates.new")}
          </button>
        )}
      </div>
      <div className="table-card">
        <table className="data-table">
          <thead>
            <tr>
              <th>{t("templates.columnName")}</th>
              <th>{t("templates.columnType")}</th>
              <th>{t("templates.columnFields")}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {templates.map((template) => (
              <tr key={template.id}>
                <td>{template_display_name(template, t)}</td>
                <td>{t(template.kind === "builtin" ? "templates.kindBuiltin" : "templates.kindCustom")}</td>
                <td>{(template.schema_json ?? []).map((field) => field.name).join(", ")}</td>
                <td className="actions">
                  {canAdmin && (
                    <>
                      <button type="button" className="icon-button" title={t("entry.edit")} aria-label={t("entry.edit")} onClick={() => open({ kind: "edit", template })}>
                        <PencilGlyph />
                      </button>
                      {template.kind === "custom" && (
                        <button type="button" className="icon-button danger-button" title={t("templates.delete")} aria-label={t("templates.delete")} onClick={() => void remove(template)}>
                          <BinGlyph />
                        </button>
                      )}
                    </>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {editor && (
        <TemplateEditor
          key={editorKey}
          profileId={profileId}
          template={editor.kind === "edit" ? editor.template : null}
          canAdmin={canAdmin}
          onClose={() => setEditor(null)}
          onSaved={() => {
            setEditor(null);
            onChanged();
          }}
        />
      )}
    </main>
  );
}

interface TemplateEditorProps {
  profileId: string;
  template: Template | null;
  canAdmin: boolean;
  onClose: () => void;
  onSaved: () => void;
}

function TemplateEditor({ profileId, template, canAdmin, onClose, onSaved }: TemplateEditorProps) {
  const { t } = useI18n();
  const { navigate } = useNavigationGuard();
  const [name, setName] = useState(template?.name ?? "");
  const [instructions, setInstructions] = useState(template?.instructions_md ?? "");
  const [rows, setRows] = useState<TemplateField[]>(() => (template ? (template.schema_json ?? []).map((row) => ({ ...row })) : [blank_row()]));
  const { busy: saving, error, setError, run } = useSubmitState();

  const save = async (): Promise<boolean> => {
    if (!canAdmin) {
      setError(t("ux.offline"));
      return false;
    }
    const kept = template_rows_to_save(name, rows);
    if (!kept) {
      setError(t("templates.addFieldError"));
      return false;
    }
    return run(async () => {
      await save_template({ profileId, templateId: template?.id ?? null, name: name.trim(), schemaJson: kept, instructionsMd: instructions });
      // Also when the save was started from the unsaved-changes question.
      onSaved();
    });
  };
  const guarded_save = useDraftGuard({ name, instructions, rows }, save);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void guarded_save();
  };
  const change_row = (at: number, change: Partial<TemplateField>) => setRows((list) => list.map((row, index) => (index === at ? { ...row, ...change } : row)));
  const disabled = saving || !canAdmin;

  return (
    <form className="card form-card" onSubmit={submit}>
      <h3>{t(template ? "templates.editTitle" : "templates.new")}</h3>
      <fieldset disabled={disabled}>
        <label>
          {t("templates.name")}
          <input value={name} onChange={(event) => setName(event.target.value)} />
        </label>
        <label>
          {t("templates.instructions")}
          <textarea rows={2} value={instructions} onChange={(event) => setInstructions(event.target.value)} />
        </label>
        <div className="fields-editor">
          {rows.map((row, index) => (
            <div className="row" key={index}>
              <input aria-label={t("templates.fieldName")} placeholder={t("templates.fieldName")} value={row.name} onChange={(event) => change_row(index, { name: event.target.value })} />
              <select aria-label={t("templates.columnType")} value={row.type} onChange={(event) => change_row(index, { type: event.target.value as TemplateFieldType })}>
                {FIELD_TYPES.map((type) => (
                  <option key={type} value={type}>
                    {t(`ux.field.${type}`)}
                  </option>
                ))}
              </select>
              <label className="checkbox">
                <input type="checkbox" checked={row.required ?? false} onChange={(event) => change_row(index, { required: event.target.checked })} />
                {t("templates.required")}
              </label>
              <button type="button" className="icon-button" aria-label={t("templates.delete")} onClick={() => setRows((list) => list.filter((_, at) => at !== index))}>
                <CloseGlyph />
              </button>
            </div>
          ))}
          <button type="button" className="ghost" onClick={() => setRows((list) => [...list, blank_row()])}>
            {t("templates.addField")}
          </button>
        </div>
        {error && (
          <p className="error" role="alert">
            <TranslatedText value={error} />
          </p>
        )}
        <div className="form-actions">
          <button type="button" className="ghost" onClick={() => void navigate(onClose)}>
            {t("templates.cancel")}
          </button>
          <button type="submit" disabled={saving || name.trim() === ""}>
            {t(saving ? "templates.saving" : "templates.save")}
          </button>
        </div>
      </fieldset>
    </form>
  );
}
