// Gathering a user's personal sites page by page, and the list's filter.

import type { Site, SitePage } from "../core/records";

/** The "total" of a page when it is a count; anything else (negative, a text, missing) is none. */
export function page_total(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? Math.floor(value) : null;
}

const sites_of = (page: SitePage): Site[] => (Array.isArray(page.sites) ? page.sites.filter((site) => site !== null && typeof site === "object") : []);

/**
 * All sites, asked at the offsets of what the node has sent so far. Gathering stops at the first
 * page's "total", at an empty page, or at a page that brings no site id not yet gathered (a node
 * repeating its page); a repeated id is kept once.
 */
export async function list_all_sites(list_page: (offset: number) => Promise<SitePage>): Promise<SitePage> {
  const first = await list_page(0);
  const total = page_total(first.total) ?? 0;
  const gathered = new Map<number, Site>();
  const take = (sites: Site[]) => {
    let added = 0;
    for (const site of sites) {
      if (gathered.has(site.id)) continue;
      gathered.set(site.id, site);
      added += 1;
    }
    return added;
  };
  let received = sites_of(first).length;
  take(sites_of(first));
  while (gathered.size < total) {
    const sites = sites_of(await list_page(received));
    if (sites.length === 0 || take(sites) === 0) break;
    received += sites.length;
  }
  return { ...first, total, sites: [...gathered.values()] };
}

/** Each list's lower-case texts to search, made once per list rather than on every keystroke. */
const search_texts = new WeakMap<readonly Site[], readonly string[]>();

function search_texts_of(sites: readonly Site[]): readonly string[] {
  let texts = search_texts.get(sites);
  if (texts === undefined) {
    texts = sites.map((site) => `${site.url ?? ""} ${site.username ?? ""}`.toLowerCase());
    search_texts.set(sites, texts);
  }
  return texts;
}

/** The sites whose address and user name contain the trimmed query, ignoring case; a plain substring. */
export function filter_sites(sites: readonly Site[], query: string): readonly Site[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return sites;
  const texts = search_texts_of(sites);
  return sites.filter((_, at) => texts[at].includes(needle));
}
