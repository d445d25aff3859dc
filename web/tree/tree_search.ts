// Search over the cached tree (the native search command is never used): a linear pass over the
// resources, matching the path of names and the template's address fields, 180 ms after the last change.

import { useEffect } from "react";
import type { Resource, Snapshot } from "../core/records";
import { data_text, folder_chain, project_folder_chain, reference, tree_index, type TreeIndex } from "./tree_model";

export interface SearchHit {
  resource_id: number;
  name: string;
  address: string;
  path: string;
}

export type SearchState = "idle" | "loading";

export const SEARCH_PAUSE_MS = 180;

const ADDRESS_TYPES: ReadonlySet<string> = new Set(["host", "port", "url"]);

/** A url line as scheme, "//" and host with port; nothing when it does not parse. */
function url_origin_part(line: string): string {
  try {
    const url = new URL(line.trim());
    return url.host ? `${url.protocol}//${url.host}` : "";
  } catch {
    return "";
  }
}

/** The host, port and url values of the resource's template fields (not entry fields), joined with " · ". */
export function resource_search_address(index: TreeIndex, resource: Resource): string {
  const template = index.template.get(reference(resource.template_id) ?? -1);
  const parts: string[] = [];
  for (const field of template?.schema_json ?? []) {
    if (field.scope === "entry" || !ADDRESS_TYPES.has(field.type)) continue;
    for (const line of data_text(resource, field.name).split(/\r?\n/)) {
      const part = field.type === "url" ? url_origin_part(line) : line.trim();
      if (part !== "") parts.push(part);
    }
  }
  return parts.join(" · ");
}

/** Project, project folders, environment, folders and resource, missing names left out. */
export function resource_path(index: TreeIndex, resource: Resource): string {
  const environment = index.environment.get(resource.environment_id);
  const names = [
    environment ? index.project.get(environment.project_id)?.name : undefined,
    ...project_folder_chain(index, reference(environment?.project_folder_id)).map((f) => f.name),
    environment?.name,
    ...folder_chain(index, reference(resource.folder_id)).map((f) => f.name),
    resource.name,
  ];
  return names.filter((name): name is string => typeof name === "string" && name !== "").join(" / ");
}

interface Haystack {
  hit: SearchHit;
  text: string;
}

const HAYSTACKS = new WeakMap<Snapshot, Haystack[]>();

/** The searchable text of every resource, made once per tree so that each keystroke is one pass of comparisons. */
function haystacks(tree: Snapshot): Haystack[] {
  let list = HAYSTACKS.get(tree);
  if (!list) {
    const index = tree_index(tree);
    list = index.resources.map((resource) => {
      const hit = { resource_id: resource.id, name: resource.name, address: resource_search_address(index, resource), path: resource_path(index, resource) };
      return { hit, text: `${hit.path} ${hit.address}`.toLocaleLowerCase() };
    });
    HAYSTACKS.set(tree, list);
  }
  return list;
}

/** Every resource whose path or address contains the trimmed query, in list order, without ranking or limit. */
export function search_cached_tree(tree: Snapshot, query: string): SearchHit[] {
  const needle = query.trim().toLocaleLowerCase();
  return haystacks(tree)
    .filter((haystack) => haystack.text.includes(needle))
    .map((haystack) => haystack.hit);
}

/** Recomputes the hits 180 ms after the query, the profile or the tree last changed. */
export function useTreeSearch(query: string, profileId: string, tree: Snapshot | null, publish: (hits: SearchHit[], state: SearchState) => void): void {
  useEffect(() => {
    if (query.trim() === "" || profileId === "" || !tree) {
      publish([], "idle");
      return;
    }
    publish([], "loading");
    const timer = setTimeout(() => publish(search_cached_tree(tree, query), "idle"), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [query, profileId, tree, publish]);
}
