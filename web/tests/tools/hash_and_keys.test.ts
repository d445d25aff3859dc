import { describe, expect, it } from "vitest";
import { base64_to_bytes, bytes_to_base64 } from "../../tools/base64";
import { hash_text_all, latin_algorithm_label } from "../../tools/workbench/hash_suite";
import { run_key_exchange, sign_message, verify_signature, type ExchangeMode, type SignatureMode } from "../../tools/workbench/public_key_suite";

const value_of = (text: string, label: string) => hash_text_all(text).find((row) => row.label === label)?.value;

describe("digests", () => {
  it.each([
    ["SHA-256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],
    ["SHA-256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"],
    ["SHA-512", "abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"],
    ["SHA3-256", "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"],
    ["SHA3-512", "abc", "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0"],
    ["SHA-1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"],
    ["SHA-1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"],
    ["MD5", "", "d41d8cd98f00b204e9800998ecf8427e"],
    ["MD5", "a", "0cc175b9c0f1b6a831c399e269772661"],
    ["MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"],
    ["MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"],
    ["MD5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"],
    ["MD5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"],
    ["MD5", "1234567890".repeat(8), "57edf4a22be3c955ac49da2e2107b67a"],
    ["Стрибог-256", "012345678901234567890123456789012345678901234567890123456789012", "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500"],
  ])("%s of %j", (label, text, digest) => {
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
