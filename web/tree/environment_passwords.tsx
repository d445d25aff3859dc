import { useState, type KeyboardEvent, type ReactNode } from "react";
import { useI18n, type Language } from "../core/i18n";
import type { Entry, PersonalAccount, Resource, User } from "../core/records";
import { CopyCell, SecretCopyButton } from "./copy_cells";
import { locale_collator } from "./resource_list";

export interface PasswordRow {
  key: string;
  entryId: number | null;
  resourceId: number;
  resourceName: string;
  accountName: string;
  username: string;
  password: string;
}

/**
 * Entries, then personal accounts, of the environment's resources that carry a password; for a user
 * who is not an administrator also entries without a cached password (fetched on demand).
 */
export function environment_password_rows(resources: readonly Resource[], entries: readonly Entry[], accounts: readonly PersonalAccount[], currentUser: User | null, lang: Language): PasswordRow[] {
  const names = new Map(resources.map((r) => [r.id, r.name]));
  const fetch_on_demand = currentUser !== null && currentUser.role !== "admin";
  const rows: PasswordRow[] = [];
  for (const entry of entries) {
    if (!names.has(entry.resource_id) || !(entry.password || fetch_on_demand)) continue;
    rows.push({
      key: `entry:${entry.id}`,
      entryId: entry.id,
      resourceId: entry.resource_id,
      resourceName: names.get(entry.resource_id)!,
      accountName: entry.name,
      username: entry.username,
      password: entry.password ?? "",
    });
  }
  for (const account of accounts) {
    if (!names.has(account.resource_id) || !account.password) continue;
    rows.push({
      key: `personal:${account.id}`,
      entryId: null,
      resourceId: account.resource_id,
      resourceName: names.get(account.resource_id)!,
      accountName: account.name,
      username: account.username,
      password: account.password,
    });
  }
  const collator = locale_collator(lang);
  return rows.sort((a, b) => collator.compare(a.resourceName, b.resourceName) || collator.compare(a.accountName, b.accountName));
}

export interface EnvironmentPasswordsProps {
  profileId: string;
  rows: readonly PasswordRow[];
  tab: ReactNode;
  onSelectResource: (id: number) => void;
}

export function EnvironmentPasswords({ profileId, rows, tab, onSelectResource }: EnvironmentPasswordsProps) {
  const { t, lang } = useI18n();
  const [search, setSearch] = useState("");
  const needle = search.trim().toLocaleLowerCase(lang);
  const shown = rows.filter((row) => `${row.resourceName} ${row.accountName} ${row.username}`.toLocaleLowerCase(lang).includes(needle));
  const keys = (event: KeyboardEvent, id: number) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    onSelectResource(id);
  };
  return (
    <section className="env-section">
      <header className="env-section-header">
        {tab}
        <h3 className="env-section-title">{t("env.passwords")}</h3>
        <span className="env-section-count">
          {shown.length} / {rows.length}
        </span>
      </header>
      <input type="search" aria-label={t("env.searchPasswords")} placeholder={t("env.searchPasswords")} value={search} onChange={(event) => setSearch(event.target.value)} />
      {shown.length === 0 ? (
        <p className="empty">{t("env.noPasswords")}</p>
      ) : (
        <table className="environment-password-table data-table">
          <thead>
            <tr>
              <th>{t("treeItemForm.kind.resource")}</th>
              <th>{t("env.account")}</th>
              <th>{t("entry.username")}</th>
              <th>{t("entry.password")}</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((row) => (
              <tr key={row.key} className="environment-password-row clickable" tabIndex={0} onClick={() => onSelectResource(row.resourceId)} onKeyDown={(event) => keys(event, row.resourceId)}>
                <td>{row.resourceName}</td>
                <td className="environment-password-account">{row.accountName}</td>
                <td>{row.username ? <CopyCell value={row.username} /> : "—"}</td>
                <td>{row.password ? <CopyCell value={row.password} secret /> : row.entryId !== null ? <SecretCopyButton profileId={profileId} entryId={row.entryId} kind="password" /> : null}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
