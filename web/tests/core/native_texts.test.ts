// Every error text of the native side, read from its catalogues (the *_texts.hpp headers of client/ and
// src/), has its row in the page's translation: a reworded text fails here instead of silently losing it.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { translate_message } from "../../core/message_translation";

const REPOSITORY = join(import.meta.dirname, "../../..");

interface Catalogue {
  path: string;
  texts: Map<string, string>; // constant name -> text
  listed: string[]; // the names in the catalogue's `all` array: the texts the page receives
  untranslated: string[]; // the names in its `untranslated` array: texts the page never gets or shows as sent
}

function catalogue_paths(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((item) => {
    const path = join(folder, item.name);
    if (item.isDirectory()) return catalogue_paths(path);
    return item.name.endsWith("_texts.hpp") ? [path] : [];
  });
}

// A C++ string literal's text: escapes as the headers use them (\" and \\).
function literal_text(source: string): string {
  return [...source.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((match) => match[1].replace(/\\(.)/g, "$1")).join("");
}

function read_catalogue(path: string): Catalogue {
  const source = readFileSync(path, "utf8");
  const texts = new Map<string, string>();
  for (const match of source.matchAll(/inline constexpr std::string_view (\w+)\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/g)) {
    texts.set(match[1], literal_text(match[2]));
  }
  return {
    path: relative(REPOSITORY, path),
    texts,
    listed: array_names(source, "all"),
    untranslated: array_names(source, "untranslated"),
  };
}

function array_names(source: string, array: string): string[] {
  const match = new RegExp(`inline constexpr std::array ${array} = \\{([^}]*)\\};`).exec(source);
  return match
    ? match[1]
        .split(",")
        .map((name) => name.trim())
        .filter((name) => name !== "")
    : [];
}

const CATALOGUES = ["client", "src"].flatMap((folder) => catalogue_paths(join(REPOSITORY, folder))).map(read_catalogue);

// A text as the native side sends it: each "{name}" filled with a sample value.
function sample_of(text: string): string {
  return text.replace(/\{[A-Za-z_][A-Za-z0-9_]*\}/g, "x1");
}

function language_of(text: string): "ru" | "en" {
  return /[А-Яа-яЁё]/.test(text) ? "ru" : "en";
}

describe("native text catalogues", () => {
  it("are found, and each lists every text it names", () => {
    const paths = CATALOGUES.map((catalogue) => catalogue.path);
    expect(paths).toEqual(
      expect.arrayContaining([
        "client/bridge/src/bridge_texts.hpp",
        "client/core/src/api/api_texts.hpp",
        "client/core/src/net/net_texts.hpp",
        "client/core/src/store/store_texts.hpp",
        "client/core/src/sync/sync_texts.hpp",
        "client/core/src/vault/vault_texts.hpp",
        "src/commands/command_texts.hpp",
        "src/dispatch_texts.hpp",
      ]),
    );
    for (const catalogue of CATALOGUES) {
      expect(catalogue.texts.size, catalogue.path).toBeGreaterThan(0);
      const named = [...catalogue.texts.keys()].sort();
      expect([...catalogue.listed, ...catalogue.untranslated].sort(), catalogue.path).toEqual(named);
    }
  });

  // The texts whose translation stands in a later row with another form of the text: "vault is busy" reads
  // "Хранилище занято" in Russian, and that text is the site session's, whose English form is its own.
  const BACK_THROUGH_A_LATER_ROW = new Map([["vault is busy", "Storage is busy"]]);

  // Translated into the other language and back, the text comes back as it was sent: its row (or its
  // pattern) exists and reads as the native side writes it.
  const translated_texts = CATALOGUES.flatMap((catalogue) => catalogue.listed.map((name) => [catalogue.path, name, catalogue.texts.get(name) ?? ""]));
  it.each(translated_texts)("%s: %s has its row in both languages", (_path, _name, text) => {
    const sent = sample_of(text);
    const own = language_of(text);
    const other = own === "ru" ? "en" : "ru";
    const translated = translate_message(sent, other);
    expect(translated, `no row for "${text}"`).not.toBe(sent);
    expect(translate_message(sent, own)).toBe(sent);
    expect(translate_message(translated, own)).toBe(BACK_THROUGH_A_LATER_ROW.get(sent) ?? sent);
  });
});
