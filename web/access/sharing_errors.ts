// The explanation of a failed sharing or access-team call: the caller's lead in the current
// language, followed by one sentence chosen from the failure's text.

import { translate_with_saved_language } from "../core/i18n";
import { failure_text } from "../core/message_translation";

/** The HTTP status a failure's text reports after "server returned" or "HTTP", if any. */
export function reported_status(text: string): number | null {
  const match = /(?:server returned|http)\s+(\d{3})/i.exec(text);
  return match ? Number(match[1]) : null;
}

function explanation(text: string): string {
  const status = reported_status(text);
  const lower = text.toLowerCase();
  const has = (...words: string[]) => words.some((word) => lower.includes(word));
  if (status === 401 || has("unauthorized", "unauthorised", "authentication required")) return translate_with_saved_language("sharing.sessionExpired");
  if (status === 403 || has("admin required", "forbidden")) return translate_with_saved_language("sharing.adminRequired");
  if (has("entry not found")) return translate_with_saved_language("sharing.accountMissing");
  if (status === 404) return translate_with_saved_language("sharing.apiMissing");
  if (has("invalid server response")) return translate_with_saved_language("sharing.unexpected");
  if (has("network error", "failed to fetch", "fetch failed")) return translate_with_saved_language("sharing.network");
  if (status !== null) return `${translate_with_saved_language("sharing.http")}${status}.`;
  return translate_with_saved_language("sharing.checkConnection");
}

/** `lead` is already in the current language; the result is shown through TranslatedText. */
export function sharing_error_text(lead: string, failure: unknown): string {
  return lead + explanation(failure_text(failure));
}
