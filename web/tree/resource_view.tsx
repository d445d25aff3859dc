// The detail of a selected resource: heading and badges, common fields, accounts, certificate,
// SSH commands, and the icon, edit, copy and delete actions.

import { useEffect, useState, type ClipboardEvent, type FormEvent } from "react";
import { delete_certificate, fetch_image, open_url, refresh_certificate, resource_private_data, save_resource } from "../core/commands";
import { AuthSourceGlyph, ChevronRightGlyph, MonitorGlyph, ShieldGlyph } from "../core/glyphs";
import { format_datetime, template_display_name, useI18n } from "../core/i18n";
import { image_file_to_icon } from "../core/image_icon";
import { failure_text, TranslatedText } from "../core/message_translation";
import { ModalDialog } from "../core/modal_dialog";
import type { Certificate, Entry, PersonalAccount, Resource, Template } from "../core/records";
import type { DeleteRequest } from "../core/tree_view_state";
import { AccountsList, NewAccountForm } from "./accounts_list";
import { bound_sources } from "./account_rows";
import { ActionsMenu } from "../core/actions_menu";
import { CopyCell } from "./copy_cells";
import { ExpiryBadge } from "./entry_parts";
import { ErrorLine } from "../core/form_parts";
import { CERTIFICATE_WARNING_DAYS } from "./expiry_items";
import { copy_resource } from "./resource_copy";
import { common_fields, data_object, MASKED_TYPES, template_of, value_text } from "./resource_fields";
import { SshConnections } from "./ssh_connections";
import { reference } from "./tree_model";
import { useSubmitState } from "../core/submit_state";

export interface EditRequest {
  id: number;
  nonce: number;
}

export interface ResourceViewHandlers {
  onSelect: (entry: Entry) => void;
  onEdit: (resource: Resource) => void;
  onDelete: (request: DeleteRequest) => void;
  onCopied: (resource: Resource) => void;
  onAccountsChanged: () => void;
  onCertificateChanged: () => void;
  onEditEntry: (entry: Entry) => void;
  onEditPersonalAccount: (account: PersonalAccount) => void;
}

export interface ResourceViewProps {
  profileId: string;
  resource: Resource | null;
  entries: readonly Entry[];
  resources: readonly Resource[];
  templates: readonly Template[];
  certificates: readonly Certificate[];
  personalAccounts: readonly PersonalAccount[];
  editAccount: EditRequest | null;
  canEdit: boolean;
  canEditEntries: boolean;
  restricted: boolean;
  online: boolean;
  on: ResourceViewHandlers;
}

/** The data a write sends: a restricted user's cache lacks the private values, so they come from the node. */
async function complete_data(profileId: string, resource: Resource, restricted: boolean): Promise<Record<string, string>> {
  return restricted ? await resource_private_data(profileId, resource.id) : resource.data;
}

export function ResourceView(props: ResourceViewProps) {
  const { profileId, resource, entries, resources, templates, certificates, personalAccounts, editAccount, canEdit, canEditEntries, restricted, online, on } = props;
  const { t, lang } = useI18n();
  const [adding, setAdding] = useState(false);
  const [copyError, setCopyError] = useState<string | null>(null);
  const [iconDialog, setIconDialog] = useState<{ error: string } | null>(null);
  // The icon dialog shows its own failure; the submit state keeps only the busy flag here.
  const { busy: iconBusy, run: runIcon } = useSubmitState();
  const template = template_of(resource, templates);
  const resource_id = resource?.id ?? 0;
  const certificate = certificates.find((c) => c.resource_id === resource_id) ?? null;
  const sources = bound_sources(resource_id, entries, resources);
  const expiry = template?.slug === "domain" && resource ? value_text(data_object(resource.data), "expiry_date") : "";

  const copy = async () => {
    if (!resource) return;
    setCopyError(null);
    try {
      on.onCopied(await copy_resource({ profileId, resource, resources, entries, restricted, language: lang }));
    } catch (failure) {
      setCopyError(failure_text(failure));
    }
  };

  const set_icon = async (obtain: () => Promise<string>) => {
    if (!resource) return;
    await runIcon(async () => {
      try {
        const iconB64 = await obtain();
        await save_resource({
          profileId,
          resourceId: resource.id,
          expectedUpdatedAt: resource.updated_at,
          environmentId: resource.environment_id,
          name: resource.name,
          templateId: reference(resource.template_id) ?? 0,
          folderId: reference(resource.folder_id),
          isAuthSource: resource.is_auth_source ?? false,
          data: (await complete_data(profileId, resource, restricted)) ?? {},
          iconB64,
        });
        setIconDialog(null);
        on.onCertificateChanged();
      } catch (failure) {
        setIconDialog({ error: failure_text(failure) });
      }
    });
  };

  const actions = resource
    ? [
        { label: t("resource.iconSet"), onSelect: () => setIconDialog({ error: "" }) },
        { label: t("resource.editButton"), onSelect: () => on.onEdit(resource) },
        { label: t("resource.copy"), onSelect: () => void copy() },
        { label: t("tree.deleteResource"), danger: true, onSelect: () => on.onDelete({ kind: "resource", id: resource.id, name: resource.name }) },
      ]
    : [];

  return (
    <div className="detail resource-view">
      <section className="resource-card">
        <header className="resource-heading">
          {resource?.icon_b64 ? <img src={`data:image/png;base64,${resource.icon_b64}`} alt="" width={32} height={32} /> : <MonitorGlyph />}
          <h1>{resource ? resource.name : t("treeItemForm.kind.resource")}</h1>
          {expiry !== "" && <ExpiryBadge date={expiry} />}
          {resource?.is_auth_source === true && <span className="resource-badge">{t("resource.isAuthSource")}</span>}
          {sources.map((source) => (
            <span key={source.id} className="resource-badge">
              <AuthSourceGlyph width={14} height={14} />
              {t("resource.authVia")}: {source.name}
            </span>
          ))}
          <span className="spacer" />
          {canEdit && resource && <ActionsMenu items={actions} />}
        </header>
        {template && <p className="resource-subtitle muted">{template_display_name(template, t)}</p>}
        <ErrorLine error={copyError} />
        {template && resource ? (
          <ResourceFields profileId={profileId} resource={resource} template={template} restricted={restricted} online={online} />
        ) : (
          <p className="muted">{t("resource.noTemplate")}</p>
        )}
      </section>
      <section className="accounts-card">
        <header className="row">
          <h2>{t("resource.accounts")}</h2>
          <span className="spacer" />
          {canEdit && resource && (
            <button type="button" className="ghost small" onClick={() => setAdding(true)}>
              {"+ "}
              {t("account.addAccount")}
            </button>
          )}
        </header>
        {adding && (
          <NewAccountForm
            profileId={profileId}
            resourceId={resource_id}
            onDone={() => {
              setAdding(false);
              on.onAccountsChanged();
            }}
            onCancel={() => setAdding(false)}
          />
        )}
        <AccountsList
          key={editAccount?.nonce ?? 0}
          profileId={profileId}
          resourceId={resource_id}
          entries={entries}
          resources={resources}
          personalAccounts={personalAccounts}
          canEdit={canEditEntries}
          restricted={restricted}
          editAccountId={editAccount?.id ?? null}
          on={{ onSelect: on.onSelect, onChanged: on.onAccountsChanged, onEditEntry: on.onEditEntry, onEditPersonalAccount: on.onEditPersonalAccount }}
        />
      </section>
      {resource && (
        <>
          <CertificateDetails profileId={profileId} resource={resource} certificate={certificate} canEdit={canEdit} onChanged={on.onCertificateChanged} />
          <SshConnections key={`${profileId}:${resource.id}`} profileId={profileId} resource={resource} template={template} entries={entries} personalAccounts={personalAccounts} />
        </>
      )}
      {iconDialog && (
        <ResourceIconDialog
          error={iconDialog.error}
          busy={iconBusy}
          onClose={() => setIconDialog(null)}
          onAddress={(address) => void set_icon(() => fetch_image(address))}
          onFile={(file) => void set_icon(() => image_file_to_icon(file))}
        />
      )}
    </div>
  );
}

function first_line(text: string): string {
  return text.trim().split(/\r?\n/)[0].trim();
}

interface PrivateValues {
  profileId: string;
  resourceId: number;
  values: Record<string, unknown>;
}

/** The common fields with values; a restricted user online sees the private values read from the node. */
export function ResourceFields({ profileId, resource, template, restricted, online }: { profileId: string; resource: Resource; template: Template; restricted: boolean; online: boolean }) {
  const { t } = useI18n();
  const [loaded, setLoaded] = useState<PrivateValues | null>(null);
  const [error, setError] = useState<string | null>(null);
  const resource_id = resource.id;
  useEffect(() => {
    setLoaded(null);
    setError(null);
    if (!restricted || !online) return;
    let current = true;
    resource_private_data(profileId, resource_id).then(
      (values) => current && setLoaded({ profileId, resourceId: resource_id, values: data_object(values) }),
      () => current && setError(t("ui.privateFieldsFailed")),
    );
    return () => {
      current = false;
    };
    // t follows the language; a switch of language must not load again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [profileId, resource_id, restricted, online]);
  const mine = loaded !== null && loaded.profileId === profileId && loaded.resourceId === resource_id;
  const values = restricted && online && mine ? loaded.values : data_object(resource.data);
  const fields = common_fields(template).filter((field) => field.name !== "hosts" && value_text(values, field.name) !== "");
  return (
    <div className="resource-fields">
      {restricted && online && !mine && !error && <p className="muted">{t("ui.privateFieldsLoading")}</p>}
      {restricted && !online && <p className="muted">{t("ui.privateFieldsOnline")}</p>}
      <ErrorLine error={error} />
      {fields.map((field) => {
        const value = value_text(values, field.name);
        return (
          <div key={field.name} className="resource-field">
            <span className="resource-field-label">{field.name}</span>
            <CopyCell value={value} secret={MASKED_TYPES.has(field.type)} />
            {field.type === "url" && (
              <button type="button" className="icon-button" title={t("common.openBrowser")} aria-label={t("common.openBrowser")} onClick={() => void open_url(first_line(value)).catch(() => {})}>
                ↗
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}

interface IconDialogProps {
  error: string;
  busy: boolean;
  onClose: () => void;
  onAddress: (address: string) => void;
  onFile: (file: File) => void;
}

function ResourceIconDialog({ error, busy, onClose, onAddress, onFile }: IconDialogProps) {
  const { t } = useI18n();
  const [address, setAddress] = useState("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!busy && address.trim() !== "") onAddress(address.trim());
  };
  const paste = (event: ClipboardEvent) => {
    const item = [...(event.clipboardData?.items ?? [])].find((i) => i.type.startsWith("image/"));
    const file = item?.getAsFile();
    if (!file) return;
    event.preventDefault();
    onFile(file);
  };
  return (
    <ModalDialog title={t("resource.iconDialogTitle")} onClose={onClose} canClose={!busy}>
      <ErrorLine error={error} alert />
      <p className="muted">{t("resource.iconDialogHint")}</p>
      <form onSubmit={submit}>
        <label>
          {t("resource.iconDialogUrl")}
          <input data-autofocus value={address} placeholder={t("resource.iconDialogUrlPlaceholder")} onChange={(event) => setAddress(event.target.value)} onPaste={paste} />
        </label>
        <input
          type="file"
          accept="image/png,image/jpeg,image/webp"
          aria-label={t("resource.iconDialogTitle")}
          onChange={(event) => {
            const file = event.target.files?.[0];
            if (file) onFile(file);
          }}
        />
        <div className="row end">
          <button type="button" className="ghost" disabled={busy} onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" disabled={busy || address.trim() === ""}>
            {busy ? t("common.saving") : t("resource.iconDialogLoad")}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

function TimeValue({ value }: { value: string | undefined }) {
  const { lang } = useI18n();
  if (!value) return <span>—</span>;
  return <time dateTime={value}>{format_datetime(lang, value)}</time>;
}

interface CertificateProps {
  profileId: string;
  resource: Resource;
  certificate: Certificate | null;
  canEdit: boolean;
  onChanged: () => void;
}

function CertificateDetails({ profileId, resource, certificate, canEdit, onChanged }: CertificateProps) {
  const { t } = useI18n();
  const { busyKey: running, error, run } = useSubmitState<"refresh" | "delete">();
  const act = async (action: "refresh" | "delete") => {
    if (running || !canEdit) return;
    if (action === "delete" && !window.confirm(t("resource.certDeleteConfirm"))) return;
    await run(
      async () => {
        await (action === "delete" ? delete_certificate(profileId, resource.id) : refresh_certificate(profileId, resource.id));
        onChanged();
      },
      failure_text,
      { key: action },
    );
  };
  const san = Array.isArray(certificate?.san) ? certificate.san : [];
  return (
    <details className="resource-details">
      <summary>
        <ShieldGlyph />
        <span>{t("ux.details")}</span>
        {certificate && <ExpiryBadge date={(certificate.not_after ?? "").slice(0, 10)} warn={CERTIFICATE_WARNING_DAYS} />}
        <ChevronRightGlyph />
      </summary>
      {certificate ? (
        <dl>
          <dt>{t("resource.certCn")}</dt>
          <dd>{certificate.cn || "—"}</dd>
          <dt>{t("resource.certSan")}</dt>
          <dd>
            {san.length === 0 ? (
              "—"
            ) : (
              <ul>
                {san.map((name, i) => (
                  <li key={i}>{String(name)}</li>
                ))}
              </ul>
            )}
          </dd>
          <dt>{t("resource.certStarts")}</dt>
          <dd>
            <TimeValue value={certificate.not_before} />
          </dd>
          <dt>{t("resource.certEnds")}</dt>
          <dd>
            <TimeValue value={certificate.not_after} />
          </dd>
          <dt>{t("resource.certFetched")}</dt>
          <dd>
            <TimeValue value={certificate.fetched_at} />
          </dd>
        </dl>
      ) : (
        <>
          <p>{t("resource.certEmpty")}</p>
          <p className="muted">{t(canEdit ? "resource.certEmptyHint" : "resource.certEmptyReadOnly")}</p>
        </>
      )}
      {canEdit && (
        <div className="row" aria-busy={running !== null}>
          <button type="button" className="ghost small" disabled={running !== null} onClick={() => void act("refresh")}>
            {t(certificate ? "resource.certRefresh" : "resource.certRequest")}
          </button>
          {certificate && (
            <button type="button" className="ghost small danger" disabled={running !== null} onClick={() => void act("delete")}>
              {t("resource.certDelete")}
            </button>
          )}
        </div>
      )}
      <p className="muted" role="status">
        {running === "delete" ? t("resource.certDeleting") : running === "refresh" ? t("resource.certRequesting") : ""}
      </p>
      {error && (
        <p className="error" role="alert">
          {t("resource.certError")} <TranslatedText value={error} />
        </p>
      )}
      <p className="muted">{t("resource.certResourceInfo")}</p>
      <dl>
        <dt>{t("resource.certResourceCreated")}</dt>
        <dd>
          <TimeValue value={resource.created_at} />
        </dd>
        <dt>{t("resource.certResourceUpdated")}</dt>
        <dd>
          <TimeValue value={resource.updated_at} />
        </dd>
      </dl>
    </details>
  );
}
