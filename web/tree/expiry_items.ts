// Every dated item of the cached tree and of the personal accounts, closest date first; shared by
// the expirations view and the top bar's count, so that both list the same items.

import { lookup_text, type Translate } from "../core/i18n";
import type { PersonalAccount, Snapshot } from "../core/records";
import { data_text, reference, tree_index, type TreeIndex } from "./tree_model";

export type ExpiryKind = "entry" | "personal_account" | "domain" | "certificate";

export interface ExpiryItem {
  key: string;
  kind: ExpiryKind;
  id: number;
  date: string;
  days: number;
  label: string;
}

/** Days before the date from which an item counts as due soon. */
export const CERTIFICATE_WARNING_DAYS = 45;
export const DEFAULT_WARNING_DAYS = 30;

export const warning_days = (kind: ExpiryKind) => (kind === "certificate" ? CERTIFICATE_WARNING_DAYS : DEFAULT_WARNING_DAYS);

const DAY_MS = 86_400_000;
const DATE_TEXT = /^\d{4}-\d{2}-\d{2}$/;

/** Whole days from today's local calendar date to the "YYYY-MM-DD" date; none for anything else. */
export function days_until_date(date: string | null | undefined, now: Date = new Date()): number | null {
  if (!date || !DATE_TEXT.test(date)) return null;
  const instant = new Date(`${date}T00:00:00Z`);
  // A day that does not exist (2025-02-30) must not roll over into the next month.
  if (Number.isNaN(instant.getTime()) || instant.toISOString().slice(0, 10) !== date) return null;
  const today = Date.UTC(now.getFullYear(), now.getMonth(), now.getDate());
  return Math.round((instant.getTime() - today) / DAY_MS);
}

export type ExpiryStatus = "expired" | "soon" | "ok";

export function expiry_status(date: string | null | undefined, warn = DEFAULT_WARNING_DAYS, now?: Date): ExpiryStatus | null {
  const days = days_until_date(date, now);
  if (days === null) return null;
  if (days < 0) return "expired";
  return days <= warn ? "soon" : "ok";
}

function names_joined(names: readonly (string | undefined)[]): string {
  return names.filter((name): name is string => typeof name === "string" && name !== "").join(" / ");
}

/** Project, environment and resource names of a resource, missing ones left out. */
function resource_names(index: TreeIndex | null, resourceId: number): (string | undefined)[] {
  const resource = index?.resource.get(resourceId);
  const environment = resource ? index?.environment.get(resource.environment_id) : undefined;
  const project = environment ? index?.project.get(environment.project_id) : undefined;
  return [project?.name, environment?.name, resource?.name];
}

export function build_expiry_items(
  tree: Snapshot | null | undefined,
  personalAccounts: readonly PersonalAccount[],
  t?: Translate,
  now: Date = new Date(),
): ExpiryItem[] {
  const index = tree ? tree_index(tree) : null;
  const items: ExpiryItem[] = [];
  const add = (kind: ExpiryKind, id: number, date: string | undefined, label: () => string) => {
    const days = days_until_date(date, now);
    if (days === null || !date) return;
    items.push({ key: `${kind}:${id}`, kind, id, date, days, label: label() });
  };
  for (const entry of index?.entries ?? []) {
    add("entry", entry.id, entry.expires_at, () => names_joined([...resource_names(index, entry.resource_id), entry.name]));
  }
  const my_accounts = t ? t("resource.myAccounts") : lookup_text("ru", "resource.myAccounts");
  for (const account of personalAccounts) {
    add("personal_account", account.id, account.expires_at, () => {
      const resource = index?.resource.get(account.resource_id);
      return `${my_accounts} (${resource ? resource.name : `#${account.resource_id}`}): ${account.name}`;
    });
  }
  for (const resource of index?.resources ?? []) {
    const template = index?.template.get(reference(resource.template_id) ?? -1);
    if (template?.slug !== "domain" || typeof resource.data !== "object" || resource.data === null) continue;
    add("domain", resource.id, data_text(resource, "expiry_date"), () => names_joined(resource_names(index, resource.id)));
  }
  for (const certificate of tree?.certificates ?? []) {
    add("certificate", certificate.resource_id, (certificate.not_after ?? "").slice(0, 10), () =>
      names_joined([...resource_names(index, certificate.resource_id), certificate.cn]),
    );
  }
  // A stable sort: items of one date keep the order entries, accounts, domains, certificates.
  return items.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

export interface ExpiringSummary {
  count: number;
  tone: "danger" | "warn" | "";
}

/** The top bar's count: expired items and items inside their warning window. */
export function expiring_summary(items: readonly ExpiryItem[]): ExpiringSummary {
  let count = 0;
  let expired = false;
  let soon = false;
  for (const item of items) {
    if (item.days < 0) {
      count += 1;
      expired = true;
    } else if (item.days <= warning_days(item.kind)) {
      count += 1;
      soon = true;
    }
  }
  return { count, tone: expired ? "danger" : soon ? "warn" : "" };
}
