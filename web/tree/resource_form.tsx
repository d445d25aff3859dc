// The form that creates or edits a resource: name, template, folder, auth-source flag, icon and
// the template's common fields; for an existing resource also the binding of auth sources.

import { useEffect, useState, type FormEvent } from "react";
import { delete_entry, get_tree, resource_private_data, save_entry, save_resource } from "../core/commands";
import { AuthSourceGlyph } from "../core/glyphs";
import { IconPicker } from "../core/icon_picker";
import { template_display_name, useI18n } from "../core/i18n";
import { failure_text } from "../core/message_translation";
import type { Entry, Folder, Resource, Template } from "../core/records";
import { useDraftGuard, useNavigationGuard } from "../core/unsaved_changes_guard";
import { bound_sources } from "./account_rows";
import { build_resource_request, data_object, folder_options, form_fields, value_text, type ResourceDraft } from "./resource_fields";
import { ErrorLine, FormFooter } from "../core/form_parts";
import { locale_collator } from "./resource_list";
import { reference } from "./tree_model";
import { useSubmitState } from "../core/submit_state";

export interface ResourceFormProps {
  profileId: string;
  environmentId: number;
  folderId: number | null;
  resource: Resource | null;
  restricted: boolean;
  online: boolean;
  entries: readonly Entry[];
  resources: readonly Resource[];
  onSaved: (resource: Resource) => void;
  onCancel: () => void;
  onAuthChanged: () => void;
}

/** Every member of the data as text, kept as own members whatever their names. */
function text_data(data: unknown): Record<string, string> {
  const source = data_object(data);
  const result: Record<string, string> = {};
  for (const name of Object.keys(source)) {
    const value = value_text(source, name);
    Object.defineProperty(result, name, { value, enumerable: true, writable: true, configurable: true });
  }
  return result;
}

const with_member = (data: Record<string, string>, name: string, value: string): Record<string, string> => ({ ...data, [name]: value });

export function ResourceForm({ profileId, environmentId, folderId, resource, restricted, online, entries, resources, onSaved, onCancel, onAuthChanged }: ResourceFormProps) {
  const { t, lang } = useI18n();
  const { navigate } = useNavigationGuard();
  const [templates, setTemplates] = useState<Template[]>([]);
  const [folders, setFolders] = useState<Folder[]>([]);
  const [draft, setDraft] = useState<ResourceDraft>(() => ({
    name: resource?.name ?? "",
    templateId: reference(resource?.template_id) ?? 0,
    folderId,
    isAuthSource: resource?.is_auth_source ?? false,
    data: text_data(resource?.data),
    iconB64: resource?.icon_b64 ?? "",
  }));
  const [expectedUpdatedAt] = useState(resource?.updated_at ?? null);
  const [privateLoaded, setPrivateLoaded] = useState(!(restricted && resource));
  const { busy, error, setError, run } = useSubmitState();
  const resource_id = resource?.id ?? null;

  useEffect(() => {
    let current = true;
    get_tree(profileId).then(
      (tree) => {
        if (!current) return;
        const list = Array.isArray(tree?.templates) ? tree.templates : [];
        setTemplates(list);
        setFolders((tree?.folders ?? []).filter((f) => f.environment_id === environmentId));
        if (resource_id === null) setDraft((d) => ({ ...d, templateId: (list.find((x) => x.slug === "web") ?? list[0])?.id ?? 0 }));
      },
      (failure) => current && setError(failure_text(failure)),
    );
    return () => {
      current = false;
    };
  }, [profileId, resource_id, environmentId, setError]);

  useEffect(() => {
    if (!restricted || resource_id === null || !online) return;
    let current = true;
    resource_private_data(profileId, resource_id).then(
      (values) => {
        if (!current) return;
        setDraft((d) => ({ ...d, data: text_data(values) }));
        setPrivateLoaded(true);
      },
      () => current && setError(t("ui.privateFieldsFailed")),
    );
    return () => {
      current = false;
    };
    // t follows the language; a switch of language must not load the private values again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [profileId, resource_id, restricted, online]);

  const template_known = templates.some((x) => x.id === draft.templateId);
  const save = async (): Promise<boolean> => {
    if (draft.name.trim() === "" || draft.templateId === 0 || !template_known) {
      setError(t("ux.invalidForm"));
      return false;
    }
    if (!privateLoaded || (restricted && !online)) {
      setError(t("ui.editOnline"));
      return false;
    }
    return run(async () => {
      const saved = await save_resource(build_resource_request(profileId, environmentId, resource, expectedUpdatedAt, draft, templates));
      onSaved(saved);
    });
  };
  // Armed once the templates and (for a restricted user) the private values are in: their arrival is no edit.
  const guarded_save = useDraftGuard(draft, save, templates.length > 0 && privateLoaded);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void guarded_save();
  };
  const template = templates.find((x) => x.id === draft.templateId) ?? null;
  const fields = form_fields(template);
  const change = (patch: Partial<ResourceDraft>) => setDraft((d) => ({ ...d, ...patch }));

  return (
    <div className="detail">
      <form className="form-card" onSubmit={submit}>
        <h2>{t(resource ? "resourceForm.editTitle" : "resourceForm.newTitle")}</h2>
        <label>
          {t("resourceForm.name")}
          <input autoFocus value={draft.name} onChange={(event) => change({ name: event.target.value })} />
        </label>
        <div className="field-label">{t("resourceForm.template")}</div>
        <div className="template-picker">
          {templates.map((x) => (
            <button key={x.id} type="button" className={x.id === draft.templateId ? "ghost small active" : "ghost small"} onClick={() => change({ templateId: x.id })}>
              {template_display_name(x, t)}
            </button>
          ))}
        </div>
        <label>
          {t("resourceForm.folder")}
          <select value={draft.folderId ?? ""} onChange={(event) => change({ folderId: event.target.value === "" ? null : Number(event.target.value) })}>
            <option value="">{t("resourceForm.noFolder")}</option>
            {folder_options(folders, locale_collator(lang).compare).map((option) => (
              <option key={option.id} value={option.id}>
                {option.label.replace(/ /g, "\u00a0")}
              </option>
            ))}
          </select>
        </label>
        <label className="checkbox">
          <input type="checkbox" checked={draft.isAuthSource} onChange={(event) => change({ isAuthSource: event.target.checked })} />
          {t("resourceForm.isAuthSource")}
        </label>
        {resource && <AuthSourceBinding profileId={profileId} resource={resource} entries={entries} resources={resources} onChanged={onAuthChanged} />}
        {fields.map((field) => (
          <TemplateFieldInput
            key={field.name}
            name={field.name}
            type={field.type}
            required={field.required === true}
            placeholder={typeof field.default === "string" ? field.default : undefined}
            value={Object.prototype.hasOwnProperty.call(draft.data, field.name) ? draft.data[field.name] : ""}
            onChange={(value) => change({ data: with_member(draft.data, field.name, value) })}
          />
        ))}
        <IconPicker value={draft.iconB64} label={t("resourceForm.icon")} emptyLabel={t("resourceForm.noIcon")} onChange={(iconB64) => change({ iconB64 })} />
        {!privateLoaded && <p className="muted">{t("ui.privateFieldsHint")}</p>}
        <FormFooter
          error={error}
          busy={busy}
          canSave={privateLoaded && !(restricted && !online) && draft.name.trim() !== "" && draft.templateId !== 0}
          cancelLabel={t("resourceForm.cancel")}
          saveLabel={t("resourceForm.save")}
          savingLabel={t("resourceForm.saving")}
          onCancel={() => void navigate(onCancel)}
        />
      </form>
    </div>
  );
}

interface FieldInputProps {
  name: string;
  type: string;
  required: boolean;
  placeholder?: string;
  value: string;
  onChange: (value: string) => void;
}

/**
 * One template field: a date input, a masked line with a show toggle for a one-time secret, else a text area.
 * Its label ("template-field") keeps the name and the required mark on one line above the control.
 */
function TemplateFieldInput({ name, type, required, placeholder, value, onChange }: FieldInputProps) {
  const { t } = useI18n();
  const [shown, setShown] = useState(false);
  const label = (
    <>
      {name}
      {required && <span className="required"> *</span>}
    </>
  );
  if (type === "date") {
    return (
      <label className="template-field">
        {label}
        <input type="date" value={value} onChange={(event) => onChange(event.target.value)} />
      </label>
    );
  }
  if (type === "otp") {
    return (
      <div className="field">
        <label className="template-field">
          {label}
          <input type={shown ? "text" : "password"} autoComplete="off" spellCheck={false} placeholder={placeholder} value={value} onChange={(event) => onChange(event.target.value)} />
        </label>
        <button type="button" className="ghost small" aria-pressed={shown} onClick={() => setShown((v) => !v)}>
          {t(shown ? "common.hide" : "common.show")}
        </button>
      </div>
    );
  }
  return (
    <label className="template-field">
      {label}
      <textarea rows={type === "file" ? 4 : type === "url" ? 3 : 1} placeholder={placeholder} value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

interface BindingProps {
  profileId: string;
  resource: Resource;
  entries: readonly Entry[];
  resources: readonly Resource[];
  onChanged: () => void;
}

function AuthSourceBinding({ profileId, resource, entries, resources, onChanged }: BindingProps) {
  const { t, lang } = useI18n();
  const [choice, setChoice] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const bound = bound_sources(resource.id, entries, resources);
  const bound_ids = new Set(bound.map((r) => r.id));
  const collator = locale_collator(lang);
  const available = resources.filter((r) => r.is_auth_source === true && !bound_ids.has(r.id)).sort((a, b) => collator.compare(a.name, b.name));

  const bind = async () => {
    const source = resources.find((r) => r.id === choice);
    if (choice === 0 || !source) return;
    setError(null);
    try {
      await save_entry({
        profileId,
        resourceId: resource.id,
        entryId: null,
        name: source.name,
        username: "",
        password: "",
        otpSecret: "",
        expiresAt: "",
        passwordPeriodDays: null,
        note: "",
        authSourceResourceId: source.id,
      });
      onChanged();
      setChoice(0);
    } catch (failure) {
      setError(failure_text(failure));
    }
  };
  const unbind = async (sourceId: number) => {
    if (!window.confirm(t("resourceForm.unbindConfirm"))) return;
    setError(null);
    const links = entries.filter((e) => e.resource_id === resource.id && reference(e.auth_source_resource_id) === sourceId);
    try {
      for (const link of links) await delete_entry(profileId, link.id);
      if (links.length > 0) onChanged();
    } catch (failure) {
      setError(failure_text(failure));
    }
  };
  return (
    <div className="auth-source-bind">
      <div className="field-label">{t("resourceForm.authSources")}</div>
      {bound.length === 0 ? (
        <p className="muted">{t("resourceForm.noAuthSources")}</p>
      ) : (
        <ul>
          {bound.map((source) => (
            <li key={source.id} className="row">
              <AuthSourceGlyph />
              <span>{source.name}</span>
              <button type="button" className="ghost small danger" title={t("resourceForm.unbind")} onClick={() => void unbind(source.id)}>
                {t("resourceForm.unbind")}
              </button>
            </li>
          ))}
        </ul>
      )}
      {available.length > 0 && (
        <div className="row">
          <select aria-label={t("resourceForm.chooseSource")} value={choice} onChange={(event) => setChoice(Number(event.target.value))}>
            <option value={0}>{t("resourceForm.chooseSource")}</option>
            {available.map((source) => (
              <option key={source.id} value={source.id}>
                {source.name}
              </option>
            ))}
          </select>
          <button type="button" className="ghost small" disabled={choice === 0} onClick={() => void bind()}>
            {t("resourceForm.bind")}
          </button>
        </div>
      )}
      <ErrorLine error={error} />
    </div>
  );
}
