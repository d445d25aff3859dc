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

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
/** Days in 400 Gregorian years, a whole cycle of leap years. */
const CYCLE_DAYS = 146_097;

const leap_year = (year: number) => year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);

/** The UTC midnight of a "YYYY-MM-DD" date that exists, counted without a Date object (lists date thousands). */
function date_instant(date: string | null | undefined): number | null {
  if (!date || !DATE_TEXT.test(date)) return null;
  const year = Number(date.slice(0, 4));
  const month = Number(date.slice(5, 7));
  const day = Number(date.slice(8, 10));
  const month_days = month === 2 && leap_year(year) ? 29 : MONTH_DAYS[month - 1];
  // A day that does not exist (2025-02-30) must not roll over into the next month.
  if (month_days === undefined || day < 1 || day > month_days) return null;
  // Date.UTC reads the years 0 to 99 as 1900 to 1999: one cycle later and back gives the year itself.
  return Date.UTC(year + 400, month - 1, day) - CYCLE_DAYS * DAY_MS;
}

const today_instant = (now: Date) => Date.UTC(now.getFullYear(), now.getMonth(), now.getDate());

function days_from(date: string | null | undefined, today: number): number | null {
  const instant = date_instant(date);
  return instant === null ? null : Math.round((instant - today) / DAY_MS);
}

/** Whole days from today's local calendar date to the "YYYY-MM-DD" date; none for anything else. */
export function days_until_date(date: string | null | undefined, now: Date = new Date()): number | null {
  return days_from(date, today_instant(now));
}

export type ExpiryStatus = "expired" | "soon" | "ok";

export function expiry_status(date: string | null | undefined, warn = DEFAULT_WARNING_DAYS, now?: Date): ExpiryStatus | null {
  const days = days_until_date(date, now);
  if (days === null) return null;
  if (days < 0) return "expired";
  return days <= warn ? "soon" : "ok";
}

/** The label so far with one more name after " / "; a missing or empty name is left out. */
const joined = (label: string, name: unknown) => (typeof name !== "string" || name === "" ? label : label === "" ? name : `${label} / ${name}`);

/** Project, environment and resource names of a resource, missing ones left out. */
function resource_path(index: TreeIndex | null, resourceId: number): string {
  const resource = index?.resource.get(resourceId);
  const environment = resource ? index?.environment.get(resource.environment_id) : undefined;
  const project = environment ? index?.project.get(environment.project_id) : undefined;
  return joined(joined(joined("", project?.name), environment?.name), resource?.name);
}

type DatedItemVisitor = (kind: ExpiryKind, id: number, date: string, days: number, label: () => string) => void;

/** Calls `visit` for every item with a date that exists, in the order entries, accounts, domains, certificates. */
function visit_dated_items(tree: Snapshot | null | undefined, personalAccounts: readonly PersonalAccount[], t: Translate | undefined, now: Date, visit: DatedItemVisitor): void {
  const index = tree ? tree_index(tree) : null;
  const today = today_instant(now);
  const add = (kind: ExpiryKind, id: number, date: string | undefined, label: () => string) => {
    const days = days_from(date, today);
    if (days === null || !date) return;
    visit(kind, id, date, days, label);
  };
  for (const entry of index?.entries ?? []) {
    add("entry", entry.id, entry.expires_at, () => joined(resource_path(index, entry.resource_id), entry.name));
  }
  let my_accounts_text: string | undefined;
  const my_accounts = () => (my_accounts_text ??= t ? t("resource.myAccounts") : lookup_text("ru", "resource.myAccounts"));
  for (const account of personalAccounts) {
    add("personal_account", account.id, account.expires_at, () => {
      const resource = index?.resource.get(account.resource_id);
      return `${my_accounts()} (${resource ? resource.name : `#${account.resource_id}`}): ${account.name}`;
    });
  }
  for (const resource of index?.resources ?? []) {
    const template = index?.template.get(reference(resource.template_id) ?? -1);
    if (template?.slug !== "domain" || typeof resource.data !== "object" || resource.data === null) continue;
    add("domain", resource.id, data_text(resource, "expiry_date"), () => resource_path(index, resource.id));
  }
  for (const certificate of tree?.certificates ?? []) {
    add("certificate", certificate.resource_id, (certificate.not_after ?? "").slice(0, 10), () => joined(resource_path(index, certificate.resource_id), certificate.cn));
  }
}

export function build_expiry_items(tree: Snapshot | null | undefined, personalAccounts: readonly PersonalAccount[], t?: Translate, now: Date = new Date()): ExpiryItem[] {
  const items: ExpiryItem[] = [];
  visit_dated_items(tree, personalAccounts, t, now, (kind, id, date, days, label) => items.push({ key: `${kind}:${id}`, kind, id, date, days, label: label() }));
  // A stable sort: items of one date keep the order entries, accounts, domains, certificates. The
  // days follow the dates (one count from one day), and numbers compare faster than texts.
  return items.sort((a, b) => a.days - b.days);
}

export interface ExpiringSummary {
  count: number;
  tone: "danger" | "warn" | "";
}

/** Counts expired items and items inside their warning window. */
class ExpiringCount {
  private count = 0;
  private expired = false;
  private soon = false;

  add(kind: ExpiryKind, days: number): void {
    if (days < 0) {
      this.count += 1;
      this.expired = true;
    } else if (days <= warning_days(kind)) {
      this.count += 1;
      this.soon = true;
    }
  }

  summary(): ExpiringSummary {
    return { count: this.count, tone: this.expired ? "danger" : this.soon ? "warn" : "" };
  }
}

/** The top bar's count: expired items and items inside their warning window. */
export function expiring_summary(items: readonly ExpiryItem[]): ExpiringSummary {
  const counted = new ExpiringCount();
  for (const item of items) counted.add(item.kind, item.days);
  return counted.summary();
}

/** The top bar's count straight from the tree and the accounts: no item, label or sort is made (a tree lists tens of thousands). */
export function expiring_summary_of_tree(tree: Snapshot | null | undefined, personalAccounts: readonly PersonalAccount[], now: Date = new Date()): ExpiringSummary {
  const counted = new ExpiringCount();
  visit_dated_items(tree, personalAccounts, undefined, now, (kind, _id, _date, days) => counted.add(kind, days));
  return counted.summary();
}
