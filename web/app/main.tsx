import "@fontsource-variable/inter";
import "@fontsource/jetbrains-mono/400.css";
import "@fontsource/jetbrains-mono/700.css";
import "../styles/index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { apply_stored_density } from "../core/density";
import { I18nProvider, initial_language } from "../core/i18n";
import { LanguageSync } from "../core/language_sync";
import { UnsavedChangesGuard } from "../core/unsaved_changes_guard";
import { App } from "./app";
import { CacheWarningBanner, ClipboardNotice } from "./notices";
import { start_update_schedule } from "./state/update_state";

document.documentElement.lang = initial_language();
apply_stored_density();
start_update_schedule();
// The code font is first needed deep inside a view (one-time codes, commands, digests): loaded at
// start, its late arrival cannot lay out a long table a second time.
for (const face of ['400 12px "JetBrains Mono"', '700 14px "JetBrains Mono"']) void document.fonts?.load(face, "0aА").catch(() => {});

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nProvider>
      <LanguageSync />
      <UnsavedChangesGuard>
        <App />
        <ClipboardNotice />
        <CacheWarningBanner />
      </UnsavedChangesGuard>
    </I18nProvider>
  </StrictMode>,
);
