// The page's Base64: standard alphabet with padding when written, WHATWG forgiving decoding when read.

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const VALUES: Int16Array = (() => {
  const values = new Int16Array(128).fill(-1);
  for (let i = 0; i < ALPHABET.length; i += 1) values[ALPHABET.charCodeAt(i)] = i;
  return values;
})();

export function bytes_to_base64(bytes: Uint8Array): string {
  const parts: string[] = [];
  const CHUNK = 3 * 8192; // a multiple of 3, so only the last chunk carries padding
  for (let start = 0; start < bytes.length; start += CHUNK) {
    const chunk = bytes.subarray(start, Math.min(bytes.length, start + CHUNK));
    let text = "";
    let i = 0;
    for (; i + 2 < chunk.length; i += 3) {
      const n = (chunk[i] << 16) | (chunk[i + 1] << 8) | chunk[i + 2];
      text += ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] + ALPHABET[n & 63];
    }
    const rest = chunk.length - i;
    if (rest === 1) {
      const n = chunk[i] << 16;
      text += ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + "==";
    } else if (rest === 2) {
      const n = (chunk[i] << 16) | (chunk[i + 1] << 8);
      text += ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] + "=";
    }
    parts.push(text);
  }
  return parts.join("");
}

/** The UTF-8 bytes of a text; an unpaired surrogate becomes U+FFFD. */
export const utf8_bytes = (text: string): Uint8Array => new TextEncoder().encode(text);

export const text_to_base64 = (text: string): string => bytes_to_base64(utf8_bytes(text));

const DATA_URL_BASE64_PREFIX = /^data:[^,]*;base64,/i;

/** The trimmed text, without a leading "data:…;base64," prefix. */
export function strip_data_url_prefix(text: string): string {
  const trimmed = text.trim();
  return DATA_URL_BASE64_PREFIX.test(trimmed) ? trimmed.slice(trimmed.indexOf(",") + 1) : trimmed;
}

const is_ascii_whitespace = (code: number) => code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0c || code === 0x0d;

/** Forgiving Base64 decoding (WHATWG Infra) after `strip_data_url_prefix`; null when the text is no Base64. */
export function base64_to_bytes(text: string): Uint8Array | null {
  const source = strip_data_url_prefix(text);
  const codes = new Uint8Array(source.length);
  let length = 0;
  for (let i = 0; i < source.length; i += 1) {
    const code = source.charCodeAt(i);
    if (!is_ascii_whitespace(code)) codes[length++] = code < 128 ? code : 0xff;
  }
  if (length % 4 === 0 && length > 0 && codes[length - 1] === 0x3d) {
    length -= 1;
    if (codes[length - 1] === 0x3d) length -= 1;
  }
  if (length % 4 === 1) return null;
  const out = new Uint8Array(Math.floor((length * 3) / 4));
  let bits = 0;
  let buffer = 0;
  let written = 0;
  for (let i = 0; i < length; i += 1) {
    const code = codes[i];
    const value = code < 128 ? VALUES[code] : -1;
    if (value < 0) return null;
    buffer = (buffer << 6) | value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[written++] = (buffer >> bits) & 0xff;
    }
  }
  return out.subarray(0, written);
}

// Image types by their leading bytes.

const starts_with = (bytes: Uint8Array, prefix: readonly number[], offset = 0) => bytes.length >= offset + prefix.length && prefix.every((b, i) => bytes[offset + i] === b);

const DECLARED_IMAGE_TYPE = /^image\/[a-z0-9.+-]+$/;

export function detect_image_type(bytes: Uint8Array, declared = ""): string | null {
  if (starts_with(bytes, [0x89, 0x50, 0x4e, 0x47])) return "image/png";
  if (starts_with(bytes, [0xff, 0xd8, 0xff])) return "image/jpeg";
  if (starts_with(bytes, [0x47, 0x49, 0x46, 0x38])) return "image/gif";
  if (starts_with(bytes, [0x42, 0x4d])) return "image/bmp";
  if (starts_with(bytes, [0x52, 0x49, 0x46, 0x46]) && starts_with(bytes, [0x57, 0x45, 0x42, 0x50], 8)) return "image/webp";
  const type = declared.trim().toLowerCase();
  return DECLARED_IMAGE_TYPE.test(type) ? type : null;
}

const EXTENSIONS: Readonly<Record<string, string>> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/bmp": "bmp",
  "image/webp": "webp",
  "image/avif": "avif",
  "image/svg+xml": "svg",
  "image/x-icon": "ico",
  "image/vnd.microsoft.icon": "ico",
};

export function decoded_file_name(type: string | null): string {
  const extension = type ? EXTENSIONS[type.toLowerCase()] : undefined;
  return extension ? `decoded.${extension}` : "decoded.bin";
}

/** The strict UTF-8 text of bytes, or null when they are not valid UTF-8; a leading byte-order mark is dropped unless kept. */
export function strict_utf8(bytes: Uint8Array, keepBom = false): string | null {
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: keepBom }).decode(bytes);
  } catch {
    return null;
  }
}

/** Bytes that would not read as text: invalid UTF-8, or a control byte other than tab, line feed and carriage return. */
export function looks_binary(bytes: Uint8Array): boolean {
  for (const b of bytes) if ((b < 32 && b !== 9 && b !== 10 && b !== 13) || b === 127) return true;
  return strict_utf8(bytes) === null;
}

const DATA_URL_IMAGE_TYPE = /^data:(image\/[a-z0-9.+-]+);base64,/i;

/** The image type a data URL prefix declares, or "". */
export function declared_image_type(text: string): string {
  const match = DATA_URL_IMAGE_TYPE.exec(text.trim());
  return match ? match[1].toLowerCase() : "";
}

export type Base64Decoding = { kind: "text"; text: string } | { kind: "binary"; bytes: Uint8Array; type: string | null; fileName: string } | { kind: "invalid" };

/** What the decoder shows for an input: text, a binary result (with an image type when one is recognised), or a failure. */
export function decode_base64_input(input: string): Base64Decoding {
  const bytes = base64_to_bytes(input);
  if (!bytes) return { kind: "invalid" };
  const type = detect_image_type(bytes, declared_image_type(input));
  if (type || looks_binary(bytes)) return { kind: "binary", bytes, type, fileName: decoded_file_name(type) };
  return { kind: "text", text: strict_utf8(bytes) ?? "" };
}
