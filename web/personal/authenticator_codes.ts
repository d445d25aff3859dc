// The one-time codes of the two-factor view as the native side computes them: which code may be
// shown or copied, its display form, the search, and the poll that runs one call at a time.

import type { AuthenticatorCode, AuthenticatorCodes } from "../core/records";

export const STEP_SECONDS = 30;
export const POLL_MS = 1_000;
export const MASKED_CODE = "••• •••";

/** Seconds until the record's step ends, 0..30; 0 for a missing or unreadable end. */
export function seconds_left(record: AuthenticatorCode, now: number): number {
  const end = record.valid_until;
  if (typeof end !== "number" || !Number.isFinite(end) || typeof now !== "number" || !Number.isFinite(now)) return 0;
  return Math.max(0, Math.min(STEP_SECONDS, end - now));
}

/** A code may be shown and copied: six digits whose step ends within the next 30 seconds. */
export function usable_code(record: AuthenticatorCode, now: number): boolean {
  const end = record.valid_until;
  return typeof record.code === "string" && /^[0-9]{6}$/.test(record.code) && typeof end === "number" && Number.isFinite(end) && end > now && end - now <= STEP_SECONDS;
}

/** "123 456" while the code is usable, else the mask. */
export function shown_code(record: AuthenticatorCode, now: number): string {
  return usable_code(record, now) && seconds_left(record, now) > 0 ? `${record.code.slice(0, 3)} ${record.code.slice(3)}` : MASKED_CODE;
}

/** Records whose name and address, joined by a blank, contain the trimmed query, by the locale's case rules. */
export function filter_authenticator_codes(records: readonly AuthenticatorCode[], query: string, locale: string): readonly AuthenticatorCode[] {
  const needle = query.trim().toLocaleLowerCase(locale);
  if (needle === "") return records;
  return records.filter((record) => `${record.name ?? ""} ${record.url ?? ""}`.toLocaleLowerCase(locale).includes(needle));
}

/** The records of a reply that carry an integer id; anything else of a malformed reply is left out. */
export function records_of(reply: AuthenticatorCodes | null | undefined): AuthenticatorCode[] {
  const records = reply && Array.isArray(reply.records) ? reply.records : [];
  return records.filter((record) => record !== null && typeof record === "object" && Number.isInteger(record.id));
}

/** The current code of one authenticator from a fresh reply, or null when it cannot be copied. */
export function code_to_copy(reply: AuthenticatorCodes, id: number): string | null {
  const record = records_of(reply).find((candidate) => candidate.id === id);
  return record && usable_code(record, reply.now) ? record.code : null;
}
