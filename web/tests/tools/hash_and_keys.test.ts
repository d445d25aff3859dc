import { describe, expect, it } from "vitest";
import { base64_to_bytes, bytes_to_base64 } from "../../tools/base64";
import { hash_text_all, latin_algorithm_label } from "../../tools/workbench/hash_suite";
import { DIGEST_VECTORS } from "./published_vectors";
import { run_key_exchange, sign_message, verify_signature, type ExchangeMode, type SignatureMode } from "../../tools/workbench/public_key_suite";

const value_of = (text: string, label: string) => hash_text_all(text).find((row) => row.label === label)?.value;

describe("digests", () => {
  it.each(DIGEST_VECTORS)("%s of %j", (label, text, digest) => {
    expect(value_of(text, label)).toBe(digest);
  });

  it("gives eight rows in order, MD5 and SHA-1 legacy, Cyrillic as UTF-8 and a lone surrogate as U+FFFD", () => {
    const rows = hash_text_all("ж");
    expect(rows.map((row) => `${row.label}:${row.status}`)).toEqual([
      "SHA-256:recommended",
      "SHA-512:recommended",
      "SHA3-256:recommended",
      "SHA3-512:recommended",
      "Стрибог-256:recommended",
      "Стрибог-512:recommended",
      "MD5:legacy",
      "SHA-1:legacy",
    ]);
    expect(value_of("ж", "MD5")).toBe(value_of("\u0436", "MD5"));
    expect(value_of("\ud800", "SHA-256")).toBe(value_of("\ufffd", "SHA-256"));
    expect(value_of(" ", "SHA-256")).toBe("36a9e7f1c95b82ffb99743e0c5c4ce95d83c9a430aac59f84ef3cbfab6145068");
  });

  it.each([
    ["Кузнечик-CTR", "en", "Kuznyechik-CTR"],
    ["Магма-CTR", "en", "Magma-CTR"],
    ["Стрибог-512", "en", "Streebog-512"],
    ["ГОСТ Р 34.10-2012 / Стрибог-256", "en", "GOST R 34.10-2012 / Streebog-256"],
    ["ГОСТ VKO 34.10-2012", "en", "GOST VKO 34.10-2012"],
    ["ГОСТ VKO 34.10-2012", "ru", "ГОСТ VKO 34.10-2012"],
    ["AES-256-GCM", "en", "AES-256-GCM"],
  ])("%s in %s reads %s", (label, lang, shown) => {
    expect(latin_algorithm_label(label, lang)).toBe(shown);
  });
});

describe("key exchange", () => {
  it.each([
    ["ecdh-p256", 124],
    ["x25519", 60],
    ["gost-vko", 44],
  ] as const)("%s: both sides agree on 32 bytes, public keys of %d characters, new keys each run", async (mode: ExchangeMode, key_chars) => {
    const first = await run_key_exchange(mode);
    const second = await run_key_exchange(mode);
    expect(first.matches).toBe(true);
    expect(first.sharedSecret.length).toBe(44);
    expect([first.alicePublicKey.length, first.bobPublicKey.length]).toEqual([key_chars, key_chars]);
    expect(second.sharedSecret).not.toBe(first.sharedSecret);
    expect(second.alicePublicKey).not.toBe(first.alicePublicKey);
    if (mode === "gost-vko") expect(first.alicePublicKey).toMatch(/^A/);
  });
});

describe("signatures", () => {
  /** The Base64 text with one character in the middle changed to another Base64 letter. */
  const change_middle = (text: string) => {
    const middle = Math.floor(text.length / 2);
    return text.slice(0, middle) + (text[middle] === "A" ? "B" : "A") + text.slice(middle + 1);
  };

  it.each([
    ["ecdsa-p256", 124],
    ["ed25519", 60],
    ["gost-3410-2012", 44],
  ] as const)("%s: 88-character signatures that verify, public keys of %d characters", async (mode: SignatureMode, key_chars) => {
    for (const message of ["", "сообщение"]) {
      const session = await sign_message(mode, message);
      expect(session.signature.length).toBe(88);
      expect(session.publicKey.length).toBe(key_chars);
      expect(await verify_signature(session, message, session.signature)).toBe(true);
      expect(await verify_signature(session, `${message}!`, session.signature)).toBe(false);
      expect(await verify_signature(session, message, change_middle(session.signature))).toBe(false);
      const again = await sign_message(mode, message);
      expect([again.publicKey === session.publicKey, again.signature === session.signature]).toEqual([false, false]);
    }
  });

  it("a GOST signature of 63 bytes, or no Base64, fails verification rather than answering", async () => {
    const session = await sign_message("gost-3410-2012", "text");
    const short = bytes_to_base64(base64_to_bytes(session.signature)!.subarray(0, 63));
    await expect(verify_signature(session, "text", short)).rejects.toThrow();
    await expect(verify_signature(session, "text", "***")).rejects.toThrow();
  });
});
