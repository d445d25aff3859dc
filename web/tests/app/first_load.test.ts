// What the page evaluates before it draws its first view: every module main.tsx reaches through static
// imports. The frame's views and the release notes' Markdown parser load later, in chunks of their own;
// a static import of either from that closure would bring them back into the start.

import { existsSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const WEB_ROOT = join(import.meta.dirname, "..", "..");

/** The specifiers of a module's imports that stay in the built code: static, and not only for types. */
function static_value_imports(file: string): string[] {
  const source = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, true);
  const specifiers: string[] = [];
  for (const statement of source.statements) {
    if (ts.isImportDeclaration(statement)) {
      const clause = statement.importClause;
      const bindings = clause?.namedBindings;
      const only_types =
        clause !== undefined && (clause.isTypeOnly || (clause.name === undefined && bindings !== undefined && ts.isNamedImports(bindings) && bindings.elements.every((element) => element.isTypeOnly)));
      if (!only_types) specifiers.push((statement.moduleSpecifier as ts.StringLiteral).text);
    } else if (ts.isExportDeclaration(statement) && statement.moduleSpecifier && !statement.isTypeOnly) {
      specifiers.push((statement.moduleSpecifier as ts.StringLiteral).text);
    }
  }
  return specifiers;
}

/** A relative specifier's file, or null for a package, a style sheet or a picture. */
function module_file(from: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null;
  const base = resolve(dirname(from), specifier);
  return [".ts", ".tsx", "/index.ts", "/index.tsx"].map((ending) => base + ending).find((candidate) => existsSync(candidate)) ?? null;
}

/** The page's modules (relative to web/) and packages evaluated before its first view. */
function first_load(entry: string): { modules: Set<string>; packages: Set<string> } {
  const modules = new Set<string>();
  const packages = new Set<string>();
  const pending = [join(WEB_ROOT, entry)];
  while (pending.length > 0) {
    const file = pending.pop()!;
    const name = relative(WEB_ROOT, file);
    if (modules.has(name)) continue;
    modules.add(name);
    for (const specifier of static_value_imports(file)) {
      const target = module_file(file, specifier);
      if (target) pending.push(target);
      else if (!specifier.startsWith(".")) packages.add(specifier.split("/")[0]);
    }
  }
  return { modules, packages };
}

describe("the page's first load", () => {
  const { modules, packages } = first_load("app/main.tsx");

  it("holds the unlock screen but neither the frame's views nor the release notes' parser", () => {
    expect(modules).toContain("app/unlock_screen.tsx");
    expect(modules).toContain("app/frame_loader.ts");
    expect(packages).toContain("react-dom");
    for (const later of ["app/frame.tsx", "app/content_pane.tsx", "tree/tree_sidebar.tsx", "app/release_notes.tsx"]) expect(modules, later).not.toContain(later);
    expect(packages).not.toContain("commonmark");
  });
});
