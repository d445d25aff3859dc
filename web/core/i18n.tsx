import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { DICTIONARY_ENTRIES } from "./dictionary_entries";

export type Language = "ru" | "en";
export type TextParameters = Readonly<Record<string, unknown>>;
export type Translate = (key: string, parameters?: TextParameters) => string;

export const LANGUAGE_STORAGE_KEY = "quorvane.lang";

function dictionary_of(column: 1 | 2): ReadonlyMap<string, string> {
  return new Map(DICTIONARY_ENTRIES.map((entry) => [entry[0], entry[column]]));
}

export const DICTIONARIES: Readonly<Record<Language, ReadonlyMap<string, string>>> = {
  ru: dictionary_of(1),
  en: dictionary_of(2),
};

const PLACEHOLDER = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

/** The text of a key with its placeholders filled; a missing key or parameter stays as written. */
export function lookup_text(language: Language, key: string, parameters?: TextParameters): string {
  const text = DICTIONARIES[language].get(key) ?? key;
  if (!parameters) return text;
  return text.replace(PLACEHOLDER, (placeholder, name: string) => (Object.prototype.hasOwnProperty.call(parameters, name) ? String(parameters[name]) : placeholder));
}

function stored_language(): Language | null {
  try {
    const value = globalThis.localStorage?.getItem(LANGUAGE_STORAGE_KEY);
    return value === "en" || value === "ru" ? value : null;
  } catch {
    return null; // a web view without local storage
  }
}

export function initial_language(): Language {
  const stored = stored_language();
  if (stored) return stored;
  const navigator_language = globalThis.navigator?.language ?? "";
  return navigator_language.toLowerCase().startsWith("en") ? "en" : "ru";
}

/** For texts made outside components, chiefly the page's own error messages. */
export function translate_with_saved_language(key: string, parameters?: TextParameters): string {
  return lookup_text(initial_language(), key, parameters);
}

function date_locale(language: Language): string {
  return language === "en" ? "en-US" : "ru-RU";
}

/** `toLocaleString`'s own fields, in one formatter per language: building one costs more than formatting. */
const datetime_formats = new Map<Language, Intl.DateTimeFormat>();

function datetime_format(language: Language): Intl.DateTimeFormat {
  let format = datetime_formats.get(language);
  if (!format) {
    const fields = { year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric" } as const;
    format = new Intl.DateTimeFormat(date_locale(language), fields);
    datetime_formats.set(language, format);
  }
  return format;
}

export function format_datetime(language: Language, value: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return datetime_format(language).format(date);
}

export function format_relative_time(language: Language, value: string): string {
  const time = new Date(value).getTime();
  if (Number.isNaN(time)) return value;
  const d = time - Date.now();
  const format = new Intl.RelativeTimeFormat(language, { numeric: "auto" });
  const seconds = Math.abs(Math.round(d / 1000));
  if (seconds < 60) return format.format(Math.round(d / 1000), "second");
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return format.format(Math.round(d / 60000), "minute");
  const hours = Math.round(minutes / 60);
  if (hours < 24) return format.format(Math.round(d / 3600000), "hour");
  if (Math.round(hours / 24) < 30) return format.format(Math.round(d / 3600000 / 24), "day");
  return format_datetime(language, value);
}

export const BUILTIN_TEMPLATE_SLUGS = [
  "ssh",
  "web",
  "k8s",
  "domain",
  "database",
  "vpn",
  "simple",
  "rdp",
  "s3",
  "kafka",
  "rabbitmq",
  "api",
  "git",
  "cicd",
  "monitoring",
  "secrets",
  "registry",
  "ldap",
] as const;

const BUILTIN_SLUG_SET: ReadonlySet<string> = new Set(BUILTIN_TEMPLATE_SLUGS);

/** Built-in slugs are shown by their dictionary name whatever the template's kind. */
export function template_display_name(template: { slug: string; name: string }, t: Translate): string {
  return BUILTIN_SLUG_SET.has(template.slug) ? t(`templates.name.${template.slug}`) : template.name;
}

export interface TranslationContext {
  lang: Language;
  t: Translate;
  setLang: (language: Language) => void;
}

const OUTSIDE_PROVIDER: TranslationContext = {
  lang: "ru",
  t: (key) => key,
  setLang: () => {},
};

const I18nContext = createContext<TranslationContext>(OUTSIDE_PROVIDER);

export function I18nProvider({ children, initialLanguage }: { children?: ReactNode; initialLanguage?: Language }) {
  const [lang, setCurrent] = useState<Language>(() => initialLanguage ?? initial_language());
  const setLang = useCallback((language: Language) => {
    try {
      globalThis.localStorage?.setItem(LANGUAGE_STORAGE_KEY, language);
    } catch {
      // without local storage the choice lasts for this page only
    }
    setCurrent(language);
  }, []);
  const value = useMemo<TranslationContext>(() => ({ lang, setLang, t: (key, parameters) => lookup_text(lang, key, parameters) }), [lang, setLang]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): TranslationContext {
  return useContext(I18nContext);
}
