// The SSH section of a resource: one ready command per account with a login, copied or launched
// in a terminal (the account's password goes to the clipboard first).

import { useState } from "react";
import { copy_to_clipboard } from "../core/commands";
import { CopyGlyph, PlugGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { useRevealedCount } from "../core/progressive";
import { TranslatedText } from "../core/message_translation";
import type { Entry, PersonalAccount, Resource, SshConnection, Template } from "../core/records";
import { locale_collator } from "./resource_list";
import { ssh_account_list, ssh_command_text, ssh_connection_valid, ssh_target_of_resource, start_ssh_connection, type SshAccount, type SshTarget } from "./ssh_command";
import { useSubmitState } from "../core/submit_state";

/** Commands added at a time: each is some twenty elements. */
const SSH_ACCOUNTS_STEP = 50;

interface SshConnectionsProps {
  profileId: string;
  resource: Resource;
  template: Template | null;
  entries: readonly Entry[];
  personalAccounts: readonly PersonalAccount[];
}

export function SshConnections({ profileId, resource, template, entries, personalAccounts }: SshConnectionsProps) {
  const { lang } = useI18n();
  const target = ssh_target_of_resource(resource.data, template);
  if (!target) return null;
  const accounts = ssh_account_list(resource.id, entries, personalAccounts, locale_collator(lang).compare);
  return <SshAccounts profileId={profileId} target={target} accounts={accounts} />;
}

function SshAccounts({ profileId, target, accounts }: { profileId: string; target: SshTarget; accounts: SshAccount[] }) {
  const { t } = useI18n();
  // The section follows the accounts table, below the view when a resource has many accounts: its
  // commands are rendered when it comes near, not with the table, and a few screens at a time.
  const revealed = useRevealedCount(accounts.length, SSH_ACCOUNTS_STEP, 0);
  return (
    <section className="instructions-card ssh-connections" aria-label={t("ssh.title")}>
      <h2>{t("ssh.title")}</h2>
      <p className="muted">{t("ssh.hint")}</p>
      {accounts.length === 0 ? (
        <p className="muted">{t("ssh.noAccounts")}</p>
      ) : (
        <ul className="ssh-account-list">
          {accounts.slice(0, revealed.count).map((account) => (
            <SshAccountItem key={account.key} profileId={profileId} account={account} connection={{ ...target, username: account.username }} />
          ))}
          {revealed.more && <li ref={revealed.sentinelRef} className="reveal-more" aria-hidden="true" />}
        </ul>
      )}
    </section>
  );
}

function useSshLaunch(profileId: string, connection: SshConnection, account: SshAccount) {
  const { t } = useI18n();
  const { busy, error, run } = useSubmitState();
  const [status, setStatus] = useState("");
  const launch = async () => {
    if (busy || !ssh_connection_valid(connection)) return;
    setStatus("");
    await run(async () => {
      const copied = await start_ssh_connection(profileId, connection, account);
      setStatus(t(copied ? "ssh.openedCopied" : "ssh.opened"));
    });
  };
  return { busy, status, error, launch };
}

function SshAccountItem({ profileId, account, connection }: { profileId: string; account: SshAccount; connection: SshConnection }) {
  const { t } = useI18n();
  const { busy, status, error, launch } = useSshLaunch(profileId, connection, account);
  const valid = ssh_connection_valid(connection);
  const command = ssh_command_text(connection);
  return (
    <li className="ssh-account" aria-busy={busy}>
      <div className="row">
        <strong>{account.name || account.username}</strong>
        <span className="tag">{t(account.personal ? "account.kind.personal" : "account.kind.shared")}</span>
      </div>
      <div className="row">
        <button type="button" className="ssh-command" title={t("ssh.openFor", { username: account.username })} disabled={!valid || busy} onClick={() => void launch()}>
          <code>{command}</code>
        </button>
        <span className="ssh-actions">
          <button type="button" disabled={!valid || busy} onClick={() => void launch()}>
            <PlugGlyph /> {t(busy ? "ssh.opening" : "ssh.connect")}
          </button>
          <button
            type="button"
            className="icon-button"
            title={t("ssh.copyCommand")}
            aria-label={t("ssh.copyFor", { username: account.username })}
            disabled={!valid}
            onClick={() => void copy_to_clipboard(command)}
          >
            <CopyGlyph width={14} height={14} />
          </button>
        </span>
      </div>
      {!valid && (
        <p className="error" role="alert">
          {t("ssh.invalid")}
        </p>
      )}
      <p className="ssh-feedback muted" role="status">
        {status}
      </p>
      {error && (
        <p className="error" role="alert">
          {t("ssh.failed")} <TranslatedText value={error} />
        </p>
      )}
    </li>
  );
}
