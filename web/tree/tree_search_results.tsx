// The hits of the tree search, shown in the sidebar in place of the tree.

import { useRevealedCount } from "../core/progressive";
import { useI18n } from "../core/i18n";
import type { SearchHit, SearchState } from "./tree_search";

export function TreeSearchResults({ hits, state, onSelect }: { hits: readonly SearchHit[]; state: SearchState; onSelect: (hit: SearchHit) => void }) {
  const { t } = useI18n();
  const revealed = useRevealedCount(hits.length);
  return (
    <div className="tree search-results" aria-live="polite" aria-busy={state === "loading"}>
      {state === "loading" && (
        <p role="status" className="muted">
          {t("ux.searchLoading")}
        </p>
      )}
      {state === "idle" && hits.length === 0 && <p className="muted">{t("tree.notFound")}</p>}
      {hits.slice(0, revealed.count).map((hit) => (
        <button key={hit.resource_id} type="button" className="search-result" onClick={() => onSelect(hit)}>
          <b>{hit.name}</b>
          {hit.address !== "" && <span className="resource-address">{hit.address}</span>}
          <span className="search-path">{hit.path}</span>
        </button>
      ))}
      {revealed.more && <div ref={revealed.sentinelRef} className="reveal-more" aria-hidden="true" />}
    </div>
  );
}
