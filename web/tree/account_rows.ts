// The rows of a resource's accounts table: its personal accounts, its shared entries and the
// accounts of the authorization sources it is bound to, by name.

import type { Entry, PersonalAccount, Resource } from "../core/records";
import { reference } from "./tree_model";

export type AccountKind = "personal" | "shared" | "source";

export interface AccountRowData {
  key: string;
  kind: AccountKind;
  name: string;
  username: string;
  password: string;
  otpSecret: string;
  expiresAt: string;
  sourceName?: string;
  entry?: Entry;
  personal?: PersonalAccount;
}

/** The ids of the sources this resource is bound to, once each, in entry order. */
export function bound_source_ids(resourceId: number, entries: readonly Entry[]): number[] {
  const ids: number[] = [];
  for (const entry of entries) {
    const source = reference(entry.auth_source_resource_id);
    if (entry.resource_id === resourceId && source !== null && !ids.includes(source)) ids.push(source);
  }
  return ids;
}

const entry_row = (kind: AccountKind, entry: Entry, sourceId?: number, sourceName?: string): AccountRowData => ({
  key: `${kind}:${sourceId ?? ""}:entry:${entry.id}`,
  kind,
  name: entry.name,
  username: entry.username ?? "",
  password: entry.password ?? "",
  otpSecret: entry.otp_secret ?? "",
  expiresAt: entry.expires_at ?? "",
  sourceName,
  entry,
});

const personal_row = (kind: AccountKind, account: PersonalAccount, sourceId?: number, sourceName?: string): AccountRowData => ({
  key: `${kind}:${sourceId ?? ""}:personal:${account.id}`,
  kind,
  name: account.name,
  username: account.username ?? "",
  password: account.password ?? "",
  otpSecret: account.otp_secret ?? "",
  expiresAt: account.expires_at ?? "",
  sourceName,
  personal: account,
});

export function build_account_rows(
  resourceId: number,
  entries: readonly Entry[],
  resources: readonly Resource[],
  personalAccounts: readonly PersonalAccount[],
  compare: (a: string, b: string) => number,
): AccountRowData[] {
  const personal = personalAccounts.filter((a) => a.resource_id === resourceId).map((a) => personal_row("personal", a));
  const shared = entries.filter((e) => e.resource_id === resourceId && reference(e.auth_source_resource_id) === null).map((e) => entry_row("shared", e));
  const source_rows = bound_source_ids(resourceId, entries).flatMap((sourceId) => {
    const name = resources.find((r) => r.id === sourceId)?.name ?? `#${sourceId}`;
    return [
      ...personalAccounts.filter((a) => a.resource_id === sourceId).map((a) => personal_row("source", a, sourceId, name)),
      ...entries.filter((e) => e.resource_id === sourceId).map((e) => entry_row("source", e, sourceId, name)),
    ];
  });
  // Array sort is stable: rows of one name keep the order personal, shared, source.
  return [...personal, ...shared, ...source_rows].sort((a, b) => compare(a.name, b.name));
}

/** The resources this resource is bound to, in the order of the resource list. */
export function bound_sources(resourceId: number, entries: readonly Entry[], resources: readonly Resource[]): Resource[] {
  const ids = new Set(bound_source_ids(resourceId, entries));
  return resources.filter((r) => ids.has(r.id));
}
