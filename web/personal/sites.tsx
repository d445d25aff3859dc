// The personal sites of the signed-in user: the gathered list with its filter, showing and copying
// a password, editing, moving a site into the shared catalog, and deleting. Every text is kept as
// the text that arrived and shown through TranslatedText, so it follows a language switch.

import { memo, useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { copy_to_clipboard, delete_site, list_sites, site_credentials, transfer_site, update_site } from "../core/commands";
import { CopyGlyph } from "../core/glyphs";
import { rows_in_view, SCREEN_ROWS, useRevealedCount, useViewFirst } from "../core/progressive";
import { translate_with_saved_language, useI18n } from "../core/i18n";
import { failure_text, TranslatedText } from "../core/message_translation";
import type { Site, SitePage, Snapshot, WriteResult } from "../core/records";
import { useSubmitState } from "../core/submit_state";
import { useDraftGuard, useNavigationGuard } from "../core/unsaved_changes_guard";
import { ActionsMenu } from "../core/actions_menu";
import type { MenuAction } from "../core/context_menu";
import { ErrorLine } from "../core/form_parts";
import { WINDOW_TIMERS, type PageTimers } from "../core/page_timers";
import { filter_sites, list_all_sites } from "./site_pages";

export const REVEAL_MS = 30_000;
const MASK = "••••••••";
// One element for every row: a row shown for another site leaves its icons as they are.
const COPY_GLYPH = <CopyGlyph />;

export interface SitesViewProps {
  profileId: string;
  owner: string;
  tree: Snapshot | null;
  local: boolean;
  onChanged: () => void;
  timers?: PageTimers;
}

interface Editor {
  site: Site;
  transfer: boolean;
}

interface Revealed {
  id: number;
  password: string;
}

const saved_text = (key: string) => translate_with_saved_language(`sites.${key}`);

export function SitesView({ profileId, owner, tree, local, onChanged, timers = WINDOW_TIMERS }: SitesViewProps) {
  const { t } = useI18n();
  const [page, setPage] = useState<SitePage | null>(null);
  const submit = useSubmitState();
  const { busy, error, setError } = submit;
  const [query, setQuery] = useState("");
  const [notice, setNotice] = useState("");
  const [editor, setEditor] = useState<Editor | null>(null);
  const [revealed, setRevealed] = useState<Revealed | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const gather = useCallback(() => list_all_sites((offset) => list_sites(profileId, offset)), [profileId]);

  useEffect(() => {
    if (local) return;
    let current = true;
    gather().then(
      (loaded) => current && setPage(loaded),
      (failure) => current && setError(failure_text(failure)),
    );
    return () => {
      current = false;
    };
  }, [gather, local, setError]);

  useEffect(() => {
    if (!revealed) return;
    const timer = timers.setTimeout(() => setRevealed(null), REVEAL_MS);
    const hide = () => setRevealed(null);
    window.addEventListener("blur", hide);
    return () => {
      timers.clearTimeout(timer);
      window.removeEventListener("blur", hide);
    };
  }, [revealed, timers]);

  const run = async (action: () => Promise<void>) => {
    setNotice("");
    await submit.run(action);
  };

  const after_change = async (result: WriteResult) => {
    if (!alive.current) return;
    setEditor(null);
    setRevealed(null);
    setNotice(saved_text(result?.cache_synced === true ? "saved" : "cacheWarning"));
    let reloaded: SitePage;
    try {
      reloaded = await gather();
    } catch {
      if (alive.current) setError(saved_text("refreshWarning"));
      return;
    }
    if (!alive.current) return;
    setPage(reloaded);
    onChanged();
  };

  if (local) {
    return (
      <section className="sites-view">
        <h1>{t("sites.title")}</h1>
        <p className="muted">{t("sites.remoteOnly")}</p>
      </section>
    );
  }

  const refresh = () =>
    run(async () => {
      setRevealed(null);
      const loaded = await gather();
      if (alive.current) setPage(loaded);
    });

  return (
    <section className="sites-view">
      <div className="row sites-heading">
        <h1>{t("sites.title")}</h1>
        <span className="muted">
          {t("sites.personal")}
          {owner ? ` · ${owner}` : ""}
        </span>
      </div>
      <p className="muted">{t("sites.privacy")}</p>
      {page?.cached === true && <p role="status">{t("sites.offline")}</p>}
      {editor ? (
        <SiteEditor key={`${editor.site.id}:${editor.transfer}`} profileId={profileId} editor={editor} tree={tree} onClose={() => setEditor(null)} onSaved={after_change} />
      ) : (
        <SiteList
          profileId={profileId}
          page={page}
          query={query}
          busy={busy}
          revealed={revealed}
          onQuery={setQuery}
          onRefresh={() => void refresh()}
          onRun={(action) => void run(action)}
          onReveal={(value) => alive.current && setRevealed(value)}
          onNotice={(text) => alive.current && setNotice(text)}
          onEdit={(site, transfer) => {
            setRevealed(null);
            setEditor({ site, transfer });
          }}
          onDeleted={after_change}
        />
      )}
      {notice && (
        <p role="status">
          <TranslatedText value={notice} />
        </p>
      )}
      <ErrorLine error={error || null} alert />
    </section>
  );
}

interface SiteListProps {
  profileId: string;
  page: SitePage | null;
  query: string;
  busy: boolean;
  revealed: Revealed | null;
  onQuery: (text: string) => void;
  onRefresh: () => void;
  onRun: (action: () => Promise<void>) => void;
  onReveal: (value: Revealed | null) => void;
  onNotice: (text: string) => void;
  onEdit: (site: Site, transfer: boolean) => void;
  onDeleted: (result: WriteResult) => Promise<void>;
}

function SiteList({ profileId, page, query, busy, revealed, onQuery, onRefresh, onRun, onReveal, onNotice, onEdit, onDeleted }: SiteListProps) {
  const { t } = useI18n();
  const rows = useMemo(() => (page ? filter_sites(page.sites, query) : []), [page, query]);
  const revealed_rows = useRevealedCount(rows.length);
  const body = useRef<HTMLTableSectionElement>(null);
  // Taken with each keystroke, while the layout of the rows shown is current.
  const [view_rows, setViewRows] = useState(SCREEN_ROWS);
  const shown = useViewFirst(rows, revealed_rows.count, query, view_rows);
  // One handler object for every row, so that a keystroke re-renders only the rows that change.
  const latest = useRef<RowHandlers>({ onRun, onReveal, onNotice, onEdit, onDeleted });
  latest.current = { onRun, onReveal, onNotice, onEdit, onDeleted };
  const handlers = useMemo<RowHandlers>(
    () => ({
      onRun: (action) => latest.current.onRun(action),
      onReveal: (value) => latest.current.onReveal(value),
      onNotice: (text) => latest.current.onNotice(text),
      onEdit: (site, transfer) => latest.current.onEdit(site, transfer),
      onDeleted: (result) => latest.current.onDeleted(result),
    }),
    [],
  );
  return (
    <>
      <div className="row">
        <input
          type="search"
          aria-label={t("sites.search")}
          placeholder={t("sites.search")}
          value={query}
          onChange={(event) => {
            setViewRows(rows_in_view(body.current));
            onQuery(event.target.value);
          }}
        />
        <button type="button" disabled={busy} onClick={onRefresh}>
          {t("sites.refresh")}
        </button>
      </div>
      <div className="sites-table-scroll">
        <table>
          <thead>
            <tr>
              <th>{t("sites.url")}</th>
              <th>{t("sites.username")}</th>
              <th>{t("sites.password")}</th>
              <th />
            </tr>
          </thead>
          <tbody ref={body}>
            {shown.map((site, at) => (
              <SiteRow
                // By place, not by site: a keystroke that changes the hits changes the texts of the
                // rows in view instead of building them anew (a menu open for a site closes).
                key={at}
                profileId={profileId}
                site={site}
                canWrite={page?.can_write === true}
                canTransfer={page?.can_transfer === true}
                busy={busy}
                password={revealed?.id === site.id ? revealed.password : null}
                handlers={handlers}
              />
            ))}
            {/* Only under the whole step: while the first rows of a keystroke stand alone it would seem near. */}
            {revealed_rows.more && shown.length === revealed_rows.count && (
              <tr ref={revealed_rows.sentinelRef} className="reveal-more" aria-hidden="true">
                <td colSpan={4} />
              </tr>
            )}
          </tbody>
        </table>
      </div>
      {page && page.sites.length === 0 && <p className="muted">{t("sites.empty")}</p>}
    </>
  );
}

interface RowHandlers {
  onRun: (action: () => Promise<void>) => void;
  onReveal: (value: Revealed | null) => void;
  onNotice: (text: string) => void;
  onEdit: (site: Site, transfer: boolean) => void;
  onDeleted: (result: WriteResult) => Promise<void>;
}

interface SiteRowProps {
  profileId: string;
  site: Site;
  canWrite: boolean;
  canTransfer: boolean;
  busy: boolean;
  /** The revealed password of this site, or null while masked. */
  password: string | null;
  handlers: RowHandlers;
}

const SiteRow = memo(function SiteRow({ profileId, site, canWrite, canTransfer, busy, password, handlers }: SiteRowProps) {
  const { t } = useI18n();
  const { onRun, onReveal, onNotice, onEdit, onDeleted } = handlers;
  const shown = password !== null;
  const password_of = async () => {
    const credentials = await site_credentials(profileId, site.id);
    return typeof credentials?.password === "string" ? credentials.password : "";
  };
  const items: MenuAction[] = [];
  if (canWrite) items.push({ label: t("sites.edit"), onSelect: () => onEdit(site, false) });
  if (canTransfer) items.push({ label: t("sites.transfer"), onSelect: () => onEdit(site, true) });
  if (canWrite) {
    items.push({
      label: t("sites.remove"),
      danger: true,
      onSelect: () => {
        if (!window.confirm(t("sites.confirmDelete"))) return;
        onRun(async () => onDeleted(await delete_site(profileId, site.id)));
      },
    });
  }
  return (
    <tr>
      <td className="sites-url">{site.url}</td>
      <td>
        <span className="sites-login">
          <span>{site.username}</span>
          <button type="button" className="icon-button" title={t("sites.copyUsername")} aria-label={t("sites.copyUsername")} onClick={() => void copy_to_clipboard(site.username)}>
            {COPY_GLYPH}
          </button>
        </span>
      </td>
      <td className="sites-password">{shown ? password : MASK}</td>
      <td>
        <span className="row sites-actions">
          <button type="button" className="ghost small" disabled={busy} onClick={() => (shown ? onReveal(null) : onRun(async () => onReveal({ id: site.id, password: await password_of() })))}>
            {t(shown ? "sites.hide" : "sites.show")}
          </button>
          <button
            type="button"
            className="icon-button"
            title={t("sites.copy")}
            aria-label={t("sites.copy")}
            disabled={busy}
            onClick={() =>
              onRun(async () => {
                await navigator.clipboard.writeText(await password_of());
                onNotice(saved_text("copied"));
              })
            }
          >
            {COPY_GLYPH}
          </button>
          {!busy && <ActionsMenu owner={site.id} items={items} />}
        </span>
      </td>
    </tr>
  );
});

interface SiteEditorProps {
  profileId: string;
  editor: Editor;
  tree: Snapshot | null;
  onClose: () => void;
  onSaved: (result: WriteResult) => Promise<void>;
}

interface SiteDraft {
  url: string;
  username: string;
  password: string;
  project: string;
  environment: string;
  name: string;
}

function SiteEditor({ profileId, editor, tree, onClose, onSaved }: SiteEditorProps) {
  const { t } = useI18n();
  const { site, transfer } = editor;
  const [draft, setDraft] = useState<SiteDraft>({ url: site.url, username: site.username, password: "", project: "", environment: "", name: site.url });
  const { busy: saving, error, setError, run } = useSubmitState();
  const { navigate } = useNavigationGuard();
  const change = (patch: Partial<SiteDraft>) => setDraft((current) => ({ ...current, ...patch }));

  const save = async (): Promise<boolean> => {
    const valid = transfer ? draft.environment !== "" && draft.name.trim() !== "" : draft.url.trim() !== "" && draft.username.trim() !== "";
    if (!valid) {
      setError(t("ux.invalidForm"));
      return false;
    }
    return run(async () => {
      const result = transfer
        ? await transfer_site(profileId, site.id, { environment_id: Number(draft.environment), name: draft.name, updated_at: site.updated_at })
        : await update_site(profileId, site.id, { url: draft.url, username: draft.username, password: draft.password, updated_at: site.updated_at });
      await onSaved(result); // closes the editor, and with it the typed password
    });
  };
  const guarded_save = useDraftGuard(draft, save);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void guarded_save();
  };
  const projects = tree?.projects ?? [];
  const environments = (tree?.environments ?? []).filter((environment) => String(environment.project_id) === draft.project && draft.project !== "");

  return (
    <div className="card form-card">
      <h2>{t(transfer ? "sites.transfer" : "sites.edit")}</h2>
      <form onSubmit={submit}>
        {transfer ? (
          <>
            <p className="muted">{t("sites.sharedWarning")}</p>
            <label>
              {t("sites.project")}
              <select required value={draft.project} onChange={(event) => change({ project: event.target.value, environment: "" })}>
                <option value="">{t("sites.choose")}</option>
                {projects.map((project) => (
                  <option key={project.id} value={String(project.id)}>
                    {project.name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {t("sites.environment")}
              <select required value={draft.environment} onChange={(event) => change({ environment: event.target.value })}>
                <option value="">{t("sites.choose")}</option>
                {environments.map((environment) => (
                  <option key={environment.id} value={String(environment.id)}>
                    {environment.name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {t("sites.name")}
              <input required maxLength={200} value={draft.name} onChange={(event) => change({ name: event.target.value })} />
            </label>
          </>
        ) : (
          <>
            <label>
              {t("sites.url")}
              <input type="url" required maxLength={2048} value={draft.url} onChange={(event) => change({ url: event.target.value })} />
            </label>
            <label>
              {t("sites.username")}
              <input required maxLength={200} value={draft.username} onChange={(event) => change({ username: event.target.value })} />
            </label>
            <label>
              {t("sites.newPassword")}
              <input type="password" autoComplete="new-password" maxLength={16384} value={draft.password} onChange={(event) => change({ password: event.target.value })} />
            </label>
          </>
        )}
        <ErrorLine error={error} alert />
        <div className="row end">
          <button type="submit" disabled={saving}>
            {t(transfer ? "sites.transfer" : "sites.save")}
          </button>
          <button type="button" className="ghost" disabled={saving} onClick={() => void navigate(onClose)}>
            {t("sites.cancel")}
          </button>
        </div>
      </form>
    </div>
  );
}
