// The grants of one object of the store: who has access (directly or through an enclosing object),
// a form that grants access to a user or an access team until an optional time, and the revoke of
// direct grants. A revoke asks no confirmation: a grant is given back in one step.

import { useEffect, useState } from "react";
import { delete_scope_grant, put_scope_grant, scope_grants, share_recipients } from "../core/commands";
import { format_datetime, useI18n, type Translate } from "../core/i18n";
import { TranslatedText } from "../core/message_translation";
import type { ScopeGrant, ShareRecipient } from "../core/records";
import { ObjectDialog } from "../core/object_dialog";
import { sharing_error_text } from "./sharing_errors";
import type { ShareKind, ShareTarget } from "../tree/tree_model";
import { useSubmitState } from "../core/submit_state";

export const SHARE_KIND_LABELS: Record<ShareKind, string> = {
  project: "sharing.project",
  project_folder: "sharing.projectFolder",
  environment: "sharing.environment",
  folder: "sharing.folder",
  resource: "sharing.resource",
  entry: "sharing.account",
};

const TEAM_ROLE_LABELS: Record<string, string> = {
  observer: "access.observers",
  editor: "access.editors",
  administrator: "access.administrators",
};

export const team_role_name = (role: string | undefined, t: Translate) => (role && TEAM_ROLE_LABELS[role] ? t(TEAM_ROLE_LABELS[role]) : (role ?? ""));

const kind_name = (kind: string, t: Translate) => (kind in SHARE_KIND_LABELS ? t(SHARE_KIND_LABELS[kind as ShareKind]) : kind);

/** The UTC instant of a local date-and-time field value, with milliseconds and "Z"; null for an empty field, undefined for an unreadable one. */
export function local_time_to_utc(value: string): string | null | undefined {
  if (value === "") return null;
  const instant = new Date(value);
  return Number.isNaN(instant.getTime()) ? undefined : instant.toISOString();
}

export interface SharingDialogProps {
  profileId: string;
  target: ShareTarget;
  onClose: () => void;
  onChanged: () => void;
}

export function SharingDialog({ profileId, target, onClose, onChanged }: SharingDialogProps) {
  const { t, lang } = useI18n();
  const [grants, setGrants] = useState<ScopeGrant[]>([]);
  const [recipients, setRecipients] = useState<ShareRecipient[]>([]);
  const [chosen, setChosen] = useState("");
  const [expires, setExpires] = useState("");
  const { busy, error, setError, run } = useSubmitState();
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let alive = true;
    setLoading(true);
    Promise.all([scope_grants(profileId, target.kind, target.id), share_recipients(profileId)])
      .then(([loaded_grants, loaded_recipients]) => {
        if (!alive) return;
        setGrants(loaded_grants ?? []);
        setRecipients(loaded_recipients ?? []);
      })
      .catch((failure) => alive && setError(sharing_error_text(t("sharing.loadFailed"), failure)))
      .finally(() => alive && setLoading(false));
    return () => {
      alive = false;
    };
    // The lead is taken once per load; a language switch translates the shown text.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [profileId, target.kind, target.id]);

  const change = async (lead: string, write: () => Promise<unknown>, after: () => void = () => {}) => {
    await run(
      async () => {
        await write();
        setGrants((await scope_grants(profileId, target.kind, target.id)) ?? []);
        onChanged();
        after();
      },
      (failure) => sharing_error_text(t(lead), failure),
    );
  };

  const grant = () => {
    const [kind, id] = chosen.split(":");
    if (!kind || !id || busy || loading) return;
    const expiresAt = local_time_to_utc(expires);
    // An expiry that cannot be read is never sent as a grant without expiry.
    if (expiresAt === undefined) return;
    void change(
      "sharing.grantFailed",
      () => put_scope_grant(profileId, target.kind, target.id, kind, Number(id), expiresAt),
      () => setChosen(""),
    );
  };
  const revoke = (row: ScopeGrant) => void change("sharing.revokeFailed", () => delete_scope_grant(profileId, target.kind, target.id, row.id));

  const direct = grants.filter((row) => !row.inherited);
  const inherited = grants.filter((row) => row.inherited);
  const option = (recipient: ShareRecipient) => (
    <option key={`${recipient.kind}:${recipient.id}`} value={`${recipient.kind}:${recipient.id}`}>
      {recipient.kind === "team" ? `${recipient.name} · ${team_role_name(recipient.role, t)}` : recipient.name}
    </option>
  );
  const row = (item: ScopeGrant) => {
    const expiry = item.expires_at;
    const expired = expiry !== null && new Date(expiry).getTime() <= Date.now();
    return (
      <li key={item.id} className="grant-row">
        <div>
          <strong>{item.recipient_name}</strong>
          <div className="muted">
            {t(item.recipient_kind === "team" ? "sharing.team" : "sharing.user")}
            {item.inherited && t("sharing.via", { scope: kind_name(item.target_kind, t) })}
            {expiry !== null && expiry !== undefined && ` · ${expired ? t("sharing.expired") : `${t("sharing.until")} ${format_datetime(lang, expiry)}`}`}
          </div>
        </div>
        {!item.inherited && (
          <button type="button" className="ghost danger-button" disabled={busy} onClick={() => revoke(item)}>
            {t("sharing.revoke")}
          </button>
        )}
      </li>
    );
  };

  return (
    <ObjectDialog className="native-modal share-dialog" onClose={onClose}>
      <div className="modal-header">
        <div>
          <small className="eyebrow">{t("sharing.eyebrow")}</small>
          <h3>
            {t("sharing.title")} {target.name}
          </h3>
        </div>
        <button type="button" className="ghost" aria-label={t("ui.close")} onClick={onClose}>
          ×
        </button>
      </div>
      <p>
        <strong>{kind_name(target.kind, t)}</strong> {t(target.kind === "entry" ? "sharing.accountOnly" : "sharing.allChildren")}
      </p>
      <p className="muted">{t("sharing.onlineHint")}</p>
      <div className="share-form">
        <label>
          {t("sharing.recipient")}
          <select value={chosen} disabled={busy || loading} onChange={(event) => setChosen(event.target.value)}>
            <option value="">{t("sharing.selectRecipient")}</option>
            <optgroup label={t("access.users")}>{recipients.filter((r) => r.kind === "user").map(option)}</optgroup>
            <optgroup label={t("access.teams")}>{recipients.filter((r) => r.kind === "team").map(option)}</optgroup>
          </select>
        </label>
        <label>
          {t("sharing.expires")} <span className="muted">{t("sharing.optional")}</span>
          <input type="datetime-local" value={expires} onChange={(event) => setExpires(event.target.value)} />
        </label>
        <button type="button" disabled={chosen === "" || busy || loading} onClick={grant}>
          {t("sharing.grant")}
        </button>
      </div>
      <section aria-label={t("sharing.grants")}>
        <h4>
          {t("sharing.direct")} <span className="tree-count">{direct.length}</span>
        </h4>
        {loading && <p role="status">{t("sharing.loading")}</p>}
        {!loading && direct.length === 0 && <p className="muted">{t("sharing.empty")}</p>}
        <ul className="grant-list">{direct.map(row)}</ul>
        {inherited.length > 0 && (
          <>
            <h4>
              {t("sharing.inherited")} <span className="tree-count">{inherited.length}</span>
            </h4>
            <ul className="grant-list">{inherited.map(row)}</ul>
          </>
        )}
      </section>
      {error && (
        <p className="error" role="alert">
          <TranslatedText value={error} />
        </p>
      )}
    </ObjectDialog>
  );
}
