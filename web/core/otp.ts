import { translate_with_saved_language } from "./i18n";

const BASE32_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
const STEP_MS = 30_000;
const MIN_SECRET_LENGTH = 16;

export function looks_like_otp_secret(text: string): boolean {
  const trimmed = text.trim();
  return trimmed.length >= MIN_SECRET_LENGTH && [...trimmed.toUpperCase()].every((c) => BASE32_ALPHABET.includes(c));
}

export function decode_base32_secret(text: string): Uint8Array {
  const clean = text.trim().replace(/=+$/, "").toUpperCase();
  const bytes: number[] = [];
  let buffer = 0;
  let bits = 0;
  for (const character of clean) {
    const value = BASE32_ALPHABET.indexOf(character);
    if (value < 0) throw new Error("invalid base32 secret");
    buffer = (buffer << 5) | value;
    bits += 5;
    if (bits >= 8) {
      bytes.push((buffer >> (bits - 8)) & 255);
      bits -= 8;
      buffer &= (1 << bits) - 1;
    }
  }
  return new Uint8Array(bytes);
}

function counter_bytes(time_ms: number): Uint8Array<ArrayBuffer> {
  const counter = Math.floor(time_ms / STEP_MS);
  const bytes = new Uint8Array(8);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, Math.floor(counter / 2 ** 32));
  view.setUint32(4, counter >>> 0);
  return bytes;
}

/** RFC 6238 with HMAC-SHA-1, 30-second steps and 6 digits. */
export async function page_totp_code(secret: string, time_ms: number): Promise<string> {
  const key_bytes = decode_base32_secret(secret);
  const key = await crypto.subtle.importKey("raw", new Uint8Array(key_bytes), { name: "HMAC", hash: "SHA-1" }, false, ["sign"]);
  const mac = new Uint8Array(await crypto.subtle.sign("HMAC", key, counter_bytes(time_ms)));
  const offset = mac[mac.length - 1] & 0x0f;
  const value = new DataView(mac.buffer).getUint32(offset) & 0x7fffffff;
  return String(value % 1_000_000).padStart(6, "0");
}

export function totp_seconds_left(time_ms: number): number {
  return 30 - Math.floor((time_ms / 1000) % 30);
}

function otp_error(key: "auth.profileInvalid" | "auth.profileParameters"): Error {
  return new Error(translate_with_saved_language(key));
}

const URI_PARAMETERS = ["secret", "algorithm", "digits", "period"] as const;

/** The secret of an otpauth link, after checking that the link describes what the page can compute. */
function secret_from_otpauth_uri(text: string): string {
  let uri: URL;
  try {
    uri = new URL(text);
  } catch {
    throw otp_error("auth.profileInvalid");
  }
  const parameters = uri.searchParams;
  if (uri.protocol !== "otpauth:" || uri.host !== "totp") throw otp_error("auth.profileInvalid");
  if (URI_PARAMETERS.some((name) => parameters.getAll(name).length > 1)) throw otp_error("auth.profileInvalid");
  const algorithm = (parameters.get("algorithm") ?? "SHA1").toUpperCase();
  if (algorithm !== "SHA1" || (parameters.get("digits") ?? "6") !== "6" || (parameters.get("period") ?? "30") !== "30") {
    throw otp_error("auth.profileParameters");
  }
  return parameters.get("secret") ?? "";
}

/** The secret as stored (bare upper-case Base32) or "" for none; throws a page error otherwise. */
export function normalise_otp_secret(typed: string): string {
  const trimmed = typed.trim();
  if (trimmed === "") return "";
  const candidate = trimmed.toLowerCase().startsWith("otpauth:") ? secret_from_otpauth_uri(trimmed) : trimmed;
  const secret = candidate.replace(/\s/g, "").replace(/=+$/, "").toUpperCase();
  if (!looks_like_otp_secret(secret)) throw otp_error("auth.profileInvalid");
  return secret;
}
