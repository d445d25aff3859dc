// Timings of the page's own list functions inside the browser, for bench/page_functions.mjs.
import type { Snapshot } from "../core/records";
import { build_expiry_items } from "../tree/expiry_items";
import { tree_index } from "../tree/tree_model";

const median = (values: number[]) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

function time(run: () => unknown, runs = 7): number {
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  return median(times);
}

/** 10,000 resources in 100 environments, each with a dated account; every tenth a domain with its expiry date, every tenth a certificate. */
function dated_tree(): Snapshot {
  const times = { created_at: "2025-01-01T00:00:00Z", updated_at: "2025-01-01T00:00:00Z" };
  const date = (i: number) => `20${25 + (i % 10)}-0${1 + (i % 9)}-1${i % 10}`;
  const resources = Array.from({ length: 10_000 }, (_, i) => ({
    id: i + 1,
    environment_id: 1 + (i % 100),
    folder_id: null,
    name: `res-${i}`,
    template_id: i % 10 === 0 ? 3 : 2,
    is_auth_source: false,
    icon_b64: "",
    data: i % 10 === 0 ? { domain: `d${i}.test`, expiry_date: date(i + 3) } : { host: `h${i}` },
    ...times,
  }));
  const entries = resources.map((resource, i) => ({ id: i + 1, resource_id: resource.id, name: `acc-${i}`, username: "u", password: "p", otp_secret: "", expires_at: date(i), note: "", ...times }));
  return {
    revision: 1,
    projects: [{ id: 1, name: "Bench", description: "" }],
    project_folders: [],
    environments: Array.from({ length: 100 }, (_, i) => ({ id: i + 1, project_id: 1, project_folder_id: null, name: `env-${i}`, url: "", dns: "", hosts: "", description: "" })),
    folders: [],
    resources,
    entries,
    team_members: [],
    templates: [
      { id: 2, slug: "web", name: "Web", kind: "builtin", instructions_md: "", schema_json: [{ name: "host", type: "host" }] },
      {
        id: 3,
        slug: "domain",
        name: "Domain",
        kind: "builtin",
        instructions_md: "",
        schema_json: [
          { name: "domain", type: "text" },
          { name: "expiry_date", type: "date" },
        ],
      },
    ],
    certificates: resources
      .filter((_, i) => i % 10 === 5)
      .map((resource) => ({
        resource_id: resource.id,
        cn: `c${resource.id}.test`,
        san: [],
        not_before: "2025-01-01T00:00:00Z",
        not_after: "2026-04-01T00:00:00Z",
        fetched_at: "2025-01-01T00:00:00Z",
      })),
    users: [],
    permissions: [],
    generated_passwords: [],
  } as unknown as Snapshot;
}

function expiry_items() {
  const tree = dated_tree();
  const index_start = performance.now();
  tree_index(tree);
  const index_ms = performance.now() - index_start;
  const first_start = performance.now();
  const items = build_expiry_items(tree, []);
  const first_ms = performance.now() - first_start;
  return { items: items.length, index_ms, first_ms, again_ms: time(() => build_expiry_items(tree, [])) };
}

Object.assign(window, { bench: { expiry_items } });
