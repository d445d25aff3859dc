// The eight digests of the hash section, over a text's UTF-8 bytes.

import { md5, sha1 } from "@noble/hashes/legacy.js";
import { sha256, sha512 } from "@noble/hashes/sha2.js";
import { sha3_256, sha3_512 } from "@noble/hashes/sha3.js";
import { utf8_bytes } from "../base64";
import { streebog256, streebog512 } from "./streebog";

export type HashStatus = "recommended" | "legacy";

export const HASH_ALGORITHMS: readonly { label: string; status: HashStatus; digest: (bytes: Uint8Array) => Uint8Array }[] = [
  { label: "SHA-256", status: "recommended", digest: sha256 },
  { label: "SHA-512", status: "recommended", digest: sha512 },
  { label: "SHA3-256", status: "recommended", digest: sha3_256 },
  { label: "SHA3-512", status: "recommended", digest: sha3_512 },
  { label: "Стрибог-256", status: "recommended", digest: streebog256 },
  { label: "Стрибог-512", status: "recommended", digest: streebog512 },
  { label: "MD5", status: "legacy", digest: md5 },
  { label: "SHA-1", status: "legacy", digest: sha1 },
];

export interface HashRow {
  label: string;
  status: HashStatus;
  value: string;
}

export const to_hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");

/** The eight rows for a text; a lone surrogate is hashed as U+FFFD. */
export function hash_text_all(text: string): HashRow[] {
  const bytes = utf8_bytes(text);
  return HASH_ALGORITHMS.map(({ label, status, digest }) => ({ label, status, value: to_hex(digest(bytes)) }));
}

export const empty_hash_rows = (): HashRow[] => HASH_ALGORITHMS.map(({ label, status }) => ({ label, status, value: "" }));

/** Russian algorithm names in their Latin form for every language but Russian. */
export function latin_algorithm_label(text: string, lang: string): string {
  if (lang === "ru") return text;
  return text.replaceAll("Кузнечик", "Kuznyechik").replaceAll("Магма", "Magma").replaceAll("Стрибог", "Streebog").replaceAll("ГОСТ Р", "GOST R").replaceAll("ГОСТ", "GOST");
}
