// The page's folders are layers: core at the bottom, the tree's views and the tools on it, the
// personal area, access management and transfers on the tree, the application on top. A module may
// import from its own folder and from the folders below it only.

import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const WEB_ROOT = join(import.meta.dirname, "..");

/** For each layer, the folders it may import from besides its own. */
const BELOW: Readonly<Record<string, readonly string[]>> = {
  core: [],
  tree: ["core"],
  tools: ["core"],
  personal: ["core", "tree"],
  access: ["core", "tree"],
  transfer: ["core", "tree"],
  app: ["core", "tree", "tools", "personal", "access", "transfer"],
};

/** The layer a file of the page belongs to: its first folder under web/, when that is a layer. */
function layer_of(path: string): string | null {
  const first = relative(WEB_ROOT, path).split(/[\\/]/)[0];
  return first in BELOW ? first : null;
}

/** The text of the rule an import breaks, or null when it keeps the layering (packages always do). */
function layering_fault(file: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null;
  const from = layer_of(file);
  const to = layer_of(resolve(dirname(file), specifier));
  if (from === null || to === null || to === from || BELOW[from].includes(to)) return null;
  return `${relative(WEB_ROOT, file)} imports ${specifier}: ${from}/ may not import from ${to}/`;
}

function source_files(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && /\.tsx?$/.test(entry.name))
    .map((entry) => join(entry.parentPath, entry.name));
}

/** Static imports and re-exports, type-only ones included, and dynamic imports with a literal name. */
function imports_of(file: string): string[] {
  return ts.preProcessFile(readFileSync(file, "utf8"), true, true).importedFiles.map((reference) => reference.fileName);
}

describe("layering", () => {
  const at = (path: string) => join(WEB_ROOT, path);
  it.each([
    ["core/records.ts", "../tree/tree_model", "core/records.ts imports ../tree/tree_model: core/ may not import from tree/"],
    ["core/i18n.tsx", "../app/app_state", "core/i18n.tsx imports ../app/app_state: core/ may not import from app/"],
    ["core/deep/inner.ts", "../../tools/base64", "core/deep/inner.ts imports ../../tools/base64: core/ may not import from tools/"],
    ["tree/tree_sidebar.tsx", "../app/sidebar_width", "tree/tree_sidebar.tsx imports ../app/sidebar_width: tree/ may not import from app/"],
    ["tree/tree_sidebar.tsx", "../core/sidebar_width", null],
    ["tree/breadcrumbs.tsx", "./tree_model", null],
    ["app/frame.tsx", "../tree/tree_sidebar", null],
    ["tree/sharing.tsx", "../access/sharing_dialog", "tree/sharing.tsx imports ../access/sharing_dialog: tree/ may not import from access/"],
    ["access/users.tsx", "../personal/sites", "access/users.tsx imports ../personal/sites: access/ may not import from personal/"],
    ["transfer/catalog_copy.ts", "../tree/tree_model", null],
    ["app/state/app_state.ts", "../../tree/expiry_items", null],
    ["app/frame.tsx", "react", null],
    ["tests/app/app_state.test.ts", "../../app/app_state", null],
  ])("%s importing %j: %j", (file, specifier, fault) => {
    expect(layering_fault(at(file), specifier)).toBe(fault);
  });

  it("holds for every module of the page", () => {
    const faults: string[] = [];
    const relative_imports: Record<string, number> = {};
    for (const layer of Object.keys(BELOW)) {
      const files = source_files(at(layer));
      for (const file of files) {
        for (const specifier of imports_of(file)) {
          if (specifier.startsWith(".")) relative_imports[layer] = (relative_imports[layer] ?? 0) + 1;
          const fault = layering_fault(file, specifier);
          if (fault) faults.push(fault);
        }
      }
    }
    expect(faults).toEqual([]);
    // the scan saw the imports it checks
    for (const layer of ["core", "tree", "app"]) expect(relative_imports[layer], layer).toBeGreaterThan(10);
  });
});
