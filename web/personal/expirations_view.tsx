// The expirations view: every dated item of the cached tree and of the personal accounts, closest
// first, with a filter by type and a way to the place where each item is renewed. The view stays
// shown across a profile switch (the filter survives), but a switch clears its error and drops the
// answer of a certificate refresh started for the previous profile.

import { useMemo, useRef, useState, type MouseEvent } from "react";
import { refresh_certificate } from "../core/commands";
import { RefreshGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { failure_text, TranslatedText } from "../core/message_translation";
import type { Entry, PersonalAccount, Snapshot } from "../core/records";
import { useRevealedCount } from "../core/progressive";
import { useSubmitState } from "../core/submit_state";
import { ExpiryBadge } from "../tree/entry_parts";
import { build_expiry_items, warning_days, type ExpiryItem, type ExpiryKind } from "../tree/expiry_items";

export type ExpiryFilter = "all" | "password" | "certificate" | "domain";

const FILTERS: readonly { filter: ExpiryFilter; label: string; kinds: readonly ExpiryKind[] }[] = [
  { filter: "all", label: "expirations.filterAll", kinds: ["entry", "personal_account", "certificate", "domain"] },
  { filter: "password", label: "expirations.typePassword", kinds: ["entry", "personal_account"] },
  { filter: "certificate", label: "expirations.typeCertificate", kinds: ["certificate"] },
  { filter: "domain", label: "expirations.typeDomain", kinds: ["domain"] },
];

const TYPE_LABELS: Record<ExpiryKind, string> = {
  entry: "expirations.typePassword",
  personal_account: "expirations.typePassword",
  certificate: "expirations.typeCertificate",
  domain: "expirations.typeDomain",
};

/** Rows shown at first and added as the table's end comes near: 100 rows (some 3,700 px) fill any view. */
const EXPIRY_ROWS_STEP = 100;

export interface ExpiryHandlers {
  onOpenEntry: (entry: Entry) => void;
  onOpenResource: (resourceId: number) => void;
  onEditEntry: (entry: Entry) => void;
  onEditPersonalAccount: (account: PersonalAccount) => void;
}

/** Where a row leads: the entry, else the personal account's edit form, else the resource of a domain or certificate. */
export function open_expiry_item(item: ExpiryItem, entry: Entry | null, account: PersonalAccount | null, on: ExpiryHandlers): void {
  if (entry) on.onOpenEntry(entry);
  else if (account) on.onEditPersonalAccount(account);
  else if (item.kind === "domain" || item.kind === "certificate") on.onOpenResource(item.id);
}

export interface ExpirationsViewProps extends ExpiryHandlers {
  tree: Snapshot | null;
  personalAccounts: readonly PersonalAccount[];
  profileId: string;
  onChanged: () => void;
}

export function ExpirationsView({ tree, personalAccounts, profileId, onChanged, ...on }: ExpirationsViewProps) {
  const { t } = useI18n();
  const [filter, setFilter] = useState<ExpiryFilter>("all");
  const { busyKey: running, error, run, reset } = useSubmitState<string>();
  // Every profile switch starts a new generation; answers of an older one change nothing.
  const shown = useRef({ profileId, generation: 0 });
  if (shown.current.profileId !== profileId) {
    shown.current = { profileId, generation: shown.current.generation + 1 };
    reset();
  }

  const items = useMemo(() => build_expiry_items(tree, personalAccounts, t), [tree, personalAccounts, t]);
  const counts = useMemo(() => {
    const by_kind: Record<ExpiryKind, number> = { entry: 0, personal_account: 0, certificate: 0, domain: 0 };
    for (const item of items) by_kind[item.kind] += 1;
    const by_filter: Record<ExpiryFilter, number> = { all: 0, password: 0, certificate: 0, domain: 0 };
    for (const row of FILTERS) by_filter[row.filter] = row.kinds.reduce((sum, kind) => sum + by_kind[kind], 0);
    return by_filter;
  }, [items]);
  const listed = useMemo(() => {
    const kinds = FILTERS.find((row) => row.filter === filter)!.kinds;
    return items.filter((item) => kinds.includes(item.kind));
  }, [items, filter]);
  const revealed = useRevealedCount(listed.length, EXPIRY_ROWS_STEP);
  const entries = useMemo(() => new Map((tree?.entries ?? []).map((entry) => [entry.id, entry])), [tree]);
  const accounts = useMemo(() => new Map(personalAccounts.map((account) => [account.id, account])), [personalAccounts]);
  const entry_of = (item: ExpiryItem) => (item.kind === "entry" ? (entries.get(item.id) ?? null) : null);
  const account_of = (item: ExpiryItem) => (item.kind === "personal_account" ? (accounts.get(item.id) ?? null) : null);

  const refresh = async (item: ExpiryItem) => {
    const generation = shown.current.generation;
    const current = () => shown.current.generation === generation;
    await run(
      async () => {
        await refresh_certificate(profileId, item.id);
        if (current()) onChanged();
      },
      failure_text,
      { key: item.key, current },
    );
  };

  const action = (item: ExpiryItem) => {
    const button = (disabled: boolean, run: () => void) => (
      <button
        type="button"
        className="icon-button"
        title={t("expirations.refresh")}
        aria-label={t("expirations.refresh")}
        disabled={disabled}
        onClick={(event: MouseEvent) => {
          event.stopPropagation();
          run();
        }}
      >
        <RefreshGlyph />
      </button>
    );
    if (item.kind === "certificate") return button(running === item.key, () => void refresh(item));
    const entry = entry_of(item);
    if (entry) return button(false, () => on.onEditEntry(entry));
    const account = account_of(item);
    if (account) return button(false, () => on.onEditPersonalAccount(account));
    return null;
  };

  return (
    <div className="layout">
      <aside className="sidebar">
        <h3>{t("expirations.title")}</h3>
        {FILTERS.map((row) => {
          const count = counts[row.filter];
          return (
            <button key={row.filter} type="button" className={row.filter === filter ? "tree-row selected" : "tree-row"} aria-pressed={row.filter === filter} onClick={() => setFilter(row.filter)}>
              {t(row.label)}
              {count > 0 && <span className="tree-count">{count}</span>}
            </button>
          );
        })}
      </aside>
      <main className="content">
        <div className="detail">
          <h2>{t("expirations.title")}</h2>
          <p className="muted">{t("expirations.subtitle")}</p>
          {error && (
            <p className="error" role="alert">
              <TranslatedText value={error} />
            </p>
          )}
          {listed.length === 0 ? (
            <p className="muted">{t("expirations.empty")}</p>
          ) : (
            <div className="table-card">
              <table className="data-table">
                <thead>
                  <tr>
                    <th>{t("expirations.type")}</th>
                    <th>{t("expirations.what")}</th>
                    <th>{t("expirations.expires")}</th>
                    <th>{t("expirations.status")}</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {listed.slice(0, revealed.count).map((item) => (
                    <tr key={item.key} className="expiry-row" onClick={() => open_expiry_item(item, entry_of(item), account_of(item), on)}>
                      <td>{t(TYPE_LABELS[item.kind])}</td>
                      <td>{item.label}</td>
                      <td className="expiry-date">{item.date}</td>
                      <td>
                        <ExpiryBadge date={item.date} warn={warning_days(item.kind)} />
                      </td>
                      <td className="actions">{action(item)}</td>
                    </tr>
                  ))}
                  {revealed.more && (
                    <tr ref={revealed.sentinelRef} className="reveal-more" aria-hidden="true">
                      <td colSpan={5} />
                    </tr>
                  )}
                </tbody>
              </table>
            </div>
          )}
        </div>
      </main>
    </div>
  );
}
