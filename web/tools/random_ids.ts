// Random strings over fixed alphabets and GUIDs of versions 1, 4 and 7, from the web view's
// cryptographic random source.

export type RandomFormat = "alphanumeric" | "hex" | "base64url";

export const RANDOM_FORMATS: readonly RandomFormat[] = ["alphanumeric", "hex", "base64url"];

const ALPHABETS: Readonly<Record<RandomFormat, string>> = {
  alphanumeric: "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
  hex: "0123456789abcdef",
  base64url: "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_",
};

export const RANDOM_LENGTH_ERROR = "Length must be between 1 and 1024";

/** Fills its argument with random bytes; injectable for tests. */
export type RandomFill = (bytes: Uint8Array) => void;

export const crypto_fill: RandomFill = (bytes) => {
  crypto.getRandomValues(bytes);
};

export function alphabet_of(format: string): string {
  return ALPHABETS[format as RandomFormat] ?? ALPHABETS.alphanumeric;
}

/** A uniform integer in [0, n), n up to 256: bytes at or above the largest multiple of n are drawn again. */
export function random_byte_below(n: number, fill: RandomFill = crypto_fill): number {
  const limit = Math.floor(256 / n) * n;
  const byte = new Uint8Array(1);
  for (;;) {
    fill(byte);
    if (byte[0] < limit) return byte[0] % n;
  }
}

export function random_string(length: number, format: string, fill: RandomFill = crypto_fill): string | { error: string } {
  if (!Number.isInteger(length) || length < 1 || length > 1024) return { error: RANDOM_LENGTH_ERROR };
  const alphabet = alphabet_of(format);
  let text = "";
  for (let i = 0; i < length; i += 1) text += alphabet[random_byte_below(alphabet.length, fill)];
  return text;
}

export type GuidVersion = 1 | 4 | 7;

export const GUID_VERSIONS: readonly GuidVersion[] = [4, 1, 7];

/** 32 lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12. */
export function format_guid(bytes: Uint8Array): string {
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20, 32)].join("-");
}

function random_bytes(count: number, fill: RandomFill): Uint8Array {
  const bytes = new Uint8Array(count);
  fill(bytes);
  return bytes;
}

/** Version 7: the Unix time in milliseconds in the first 48 bits, the rest random. */
export function guid_v7(now_ms: number, fill: RandomFill = crypto_fill): string {
  const bytes = random_bytes(16, fill);
  let time = BigInt(Math.floor(now_ms));
  for (let i = 5; i >= 0; i -= 1) {
    bytes[i] = Number(time & 0xffn);
    time >>= 8n;
  }
  bytes[6] = (bytes[6] & 0x0f) | 0x70;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  return format_guid(bytes);
}

/** Milliseconds between 15 October 1582 and the Unix epoch. */
const GREGORIAN_OFFSET_MS = 12_219_292_800_000n;

/** Version 1: 100-nanosecond intervals since the Gregorian reform, a random clock sequence, a random multicast node. */
export function guid_v1(now_ms: number, fill: RandomFill = crypto_fill): string {
  const bytes = random_bytes(16, fill);
  const t = (BigInt(Math.floor(now_ms)) + GREGORIAN_OFFSET_MS) * 10_000n;
  const time_low = t & 0xffff_ffffn;
  const time_mid = (t >> 32n) & 0xffffn;
  const time_high = (t >> 48n) & 0xfffn;
  for (let i = 0; i < 4; i += 1) bytes[i] = Number((time_low >> BigInt(24 - 8 * i)) & 0xffn);
  bytes[4] = Number(time_mid >> 8n);
  bytes[5] = Number(time_mid & 0xffn);
  bytes[6] = 0x10 | Number(time_high >> 8n);
  bytes[7] = Number(time_high & 0xffn);
  const clock = random_bytes(2, fill);
  const sequence = ((clock[0] << 8) | clock[1]) & 0x3fff;
  bytes[8] = 0x80 | (sequence >> 8);
  bytes[9] = sequence & 0xff;
  bytes[10] |= 0x01;
  return format_guid(bytes);
}

export function make_guid(version: number, upper: boolean, now_ms: number = Date.now(), fill: RandomFill = crypto_fill): string {
  const text = version === 1 ? guid_v1(now_ms, fill) : version === 7 ? guid_v7(now_ms, fill) : crypto.randomUUID();
  return upper ? text.toUpperCase() : text;
}
