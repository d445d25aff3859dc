// Percent-encoding of URL components.

export type UrlOperation = "encode" | "decode";

export type UrlResult = { output: string; error: UrlOperation | null };

/**
 * Encode keeps A–Z, a–z, 0–9 and - _ . ! ~ * ' ( ) and escapes every other UTF-8 byte; an unpaired
 * surrogate fails. Decode turns every %XX into its byte (reserved characters too) and reads the
 * bytes as UTF-8; a stray "%" or invalid UTF-8 fails; "+" stays "+".
 */
export function url_transform(text: string, operation: UrlOperation): UrlResult {
  try {
    return { output: operation === "encode" ? encodeURIComponent(text) : decodeURIComponent(text), error: null };
  } catch {
    return { output: "", error: operation };
  }
}
