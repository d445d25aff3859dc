import { useEffect } from "react";
import { set_ui_language } from "./commands";
import { useI18n } from "./i18n";
import { is_shell } from "./shell";

/** Mirrors the language on the document and tells the shell, so that the tray menu follows it. */
export function LanguageSync() {
  const { lang } = useI18n();
  useEffect(() => {
    document.documentElement.lang = lang;
    if (!is_shell()) return;
    set_ui_language(lang).catch(() => {
      console.warn("Quorvane: could not update tray language");
    });
  }, [lang]);
  return null;
}
