import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ctr as aes_ctr, ecb, gcm } from "@noble/ciphers/aes.js";
import { chacha20poly1305, xchacha20poly1305 } from "@noble/ciphers/chacha.js";
import des from "des.js";
import { describe, expect, it } from "vitest";
import { base64_to_bytes, bytes_to_base64, text_to_base64 } from "../../tools/base64";
import { blowfish_block, blowfish_key_schedule } from "../../tools/workbench/blowfish";
import { cbc, pkcs7_pad, pkcs7_unpad } from "../../tools/workbench/block_modes";
import {
  CIPHER_MODES,
  cipher_iv_length,
  cipher_key_length,
  cipher_label,
  decode_cipher_package,
  decrypt_text,
  encrypt_text,
  rsa_oaep_decrypt,
  rsa_oaep_encrypt,
  symmetric_crypt,
  type CipherMode,
} from "../../tools/workbench/cipher_suite";
import { twofish_block, twofish_key_schedule } from "../../tools/workbench/twofish";
import { bytes_of, hex_of } from "./gost_vectors";
import { BLOWFISH_VECTORS, CHACHA_VECTORS, GCM_VECTORS, SP800_38A, TRIPLE_DES_VECTOR, TWOFISH_VECTORS } from "./published_vectors";

const ascii = (text: string) => new TextEncoder().encode(text);
const SYMMETRIC = CIPHER_MODES.map((mode) => mode.id).filter((id) => id !== "rsa-oaep") as Exclude<CipherMode, "rsa-oaep">[];

const package_json = (text: string) => JSON.parse(new TextDecoder().decode(base64_to_bytes(text)!)) as Record<string, unknown>;
const repackage = (value: unknown) => text_to_base64(JSON.stringify(value));

/** A package whose "data" is `size` letters A, made without encoding them: three letters A are "QUFB". */
function huge_package(size: number): string {
  let head = '{"version":1,"mode":"magma-ctr","iv":"AAAAAA==","data":"';
  while (head.length % 3 !== 0) head = ` ${head}`;
  const run = Math.floor(size / 3);
  const tail = '"}';
  return text_to_base64(head) + "QUFB".repeat(run) + text_to_base64(tail);
}

describe("PKCS#7", () => {
  it.each([
    [0, 16, 16],
    [15, 16, 1],
    [16, 16, 16],
    [7, 8, 1],
  ])("%d bytes padded to blocks of %d gain %d", (length, block, gained) => {
    const padded = pkcs7_pad(new Uint8Array(length), block);
    expect(padded.length).toBe(length + gained);
    expect(Array.from(padded.subarray(length))).toEqual(new Array(gained).fill(gained));
  });

  it.each([
    [[], "Invalid padded data"],
    [[1, 2, 3], "Invalid padded data"],
    [[...new Array(7).fill(0), 0], "Invalid padding"],
    [[...new Array(7).fill(0), 9], "Invalid padding"],
    [[...new Array(6).fill(0), 3, 2], "Invalid padding"],
    [[...new Array(5).fill(0), 2, 3, 3], "Invalid padding"],
  ])("%j fails with %j", (bytes, error) => {
    expect(pkcs7_unpad(Uint8Array.from(bytes), 8)).toEqual({ ok: false, error });
  });

  it("removes a whole block of padding", () => {
    expect(pkcs7_unpad(new Uint8Array(8).fill(8), 8)).toEqual({ ok: true, value: new Uint8Array(0) });
  });
});

describe("published vectors", () => {
  it("SP 800-38A F.2.1: AES-128-CBC (our padding adds one block)", () => {
    const out = symmetric_crypt("aes-cbc", bytes_of(SP800_38A.plain), bytes_of(SP800_38A.key), bytes_of(SP800_38A.cbc.iv), false);
    expect(out.ok && hex_of(out.value.subarray(0, 64))).toBe(SP800_38A.cbc.cipher);
    expect(out.ok && out.value.length).toBe(80);
  });

  it("SP 800-38A F.5.1: AES-128-CTR", () => {
    const out = symmetric_crypt("aes-ctr", bytes_of(SP800_38A.plain), bytes_of(SP800_38A.key), bytes_of(SP800_38A.ctr.iv), false);
    expect(out.ok && hex_of(out.value)).toBe(SP800_38A.ctr.cipher);
  });

  it("AES-CTR adds one to the whole 16-byte counter and wraps", () => {
    const key = bytes_of(SP800_38A.key);
    const out = aes_ctr(key, new Uint8Array(16).fill(0xff)).encrypt(new Uint8Array(32));
    const keystream = ecb(key, { disablePadding: true }).encrypt(Uint8Array.from([...new Uint8Array(16).fill(0xff), ...new Uint8Array(16)]));
    expect(hex_of(out)).toBe(hex_of(keystream));
  });

  it.each(GCM_VECTORS)("GCM test case with key %s (SP 800-38D)", (key, iv, plain, sealed) => {
    const out = symmetric_crypt("aes-gcm", bytes_of(plain), bytes_of(key), bytes_of(iv), false);
    expect(out.ok && hex_of(out.value)).toBe(sealed);
  });

  it.each(CHACHA_VECTORS)("$name: the published example, of the library we call", ({ name, key, nonce, aad, plain, sealed }) => {
    const aead = name === "chacha20poly1305" ? chacha20poly1305 : xchacha20poly1305;
    expect(hex_of(aead(bytes_of(key), bytes_of(nonce), bytes_of(aad)).encrypt(ascii(plain)))).toBe(sealed);
  });

  it.each(["chacha20-poly1305", "xchacha20-poly1305", "aes-gcm"] as const)("%s without associated data is the library's AEAD", (mode) => {
    const key = new Uint8Array(32).fill(7);
    const iv = new Uint8Array(cipher_iv_length(mode)).fill(9);
    const library = { "chacha20-poly1305": chacha20poly1305, "xchacha20-poly1305": xchacha20poly1305, "aes-gcm": gcm }[mode];
    const text = ascii(CHACHA_VECTORS[0].plain);
    const out = symmetric_crypt(mode, text, key, iv, false);
    expect(out.ok && hex_of(out.value)).toBe(hex_of(library(key, iv).encrypt(text)));
  });

  it.each(TWOFISH_VECTORS)("Twofish, the authors' vector for key %s", (key, cipherText) => {
    const schedule = twofish_key_schedule(bytes_of(key));
    const out = new Uint8Array(16);
    twofish_block(schedule, new Uint8Array(16), out, false);
    expect(hex_of(out)).toBe(cipherText);
    const back = new Uint8Array(16);
    twofish_block(schedule, out, back, true);
    expect(hex_of(back)).toBe("00000000000000000000000000000000");
  });

  it.each(BLOWFISH_VECTORS)("Blowfish, Eric Young's vector for key %s", (key, plain, cipherText) => {
    const schedule = blowfish_key_schedule(bytes_of(key));
    const out = new Uint8Array(8);
    blowfish_block(schedule, bytes_of(plain), out, false);
    expect(hex_of(out)).toBe(cipherText);
    const back = new Uint8Array(8);
    blowfish_block(schedule, out, back, true);
    expect(hex_of(back)).toBe(plain);
  });

  it("SP 800-67's Triple DES example of the library we call", () => {
    const engine = des.EDE.create({ type: "encrypt", key: bytes_of(TRIPLE_DES_VECTOR.key), padding: false });
    const out = Uint8Array.from([...engine.update(bytes_of(TRIPLE_DES_VECTOR.plain)), ...engine.final()]);
    expect(hex_of(out)).toBe(TRIPLE_DES_VECTOR.cipher);
  });
});

describe("modes round-trip and their lengths", () => {
  it.each(SYMMETRIC)("%s", async (mode) => {
    for (const text of ["", " ", "текст", "x".repeat(16), "y".repeat(1000)]) {
      const encrypted = await encrypt_text(mode, text);
      if (!encrypted.ok) throw new Error(encrypted.error);
      const pkg = package_json(encrypted.value.ciphertext);
      const data = base64_to_bytes(pkg.data as string)!;
      const size = new TextEncoder().encode(text).length;
      const block = mode === "3des-cbc" || mode === "blowfish-cbc" ? 8 : 16;
      const expected = mode.endsWith("-ctr") ? size : mode.endsWith("-cbc") ? (Math.floor(size / block) + 1) * block : size + 16;
      expect(data.length).toBe(expected);
      expect((pkg.iv as string).length).toBe(Math.ceil(cipher_iv_length(mode) / 3) * 4);
      expect(await decrypt_text(encrypted.value.ciphertext, encrypted.value.key)).toEqual({ ok: true, value: text });
    }
  });

  it.each([
    ["aes-gcm", 128, 24, 16, "AES-128-GCM"],
    ["aes-gcm", 256, 44, 16, "AES-256-GCM"],
    ["aes-cbc", 192, 32, 24, "AES-192-CBC"],
    ["aes-ctr", 128, 24, 24, "AES-128-CTR"],
    ["xchacha20-poly1305", 256, 44, 32, "XChaCha20-Poly1305"],
    ["chacha20-poly1305", 256, 44, 16, "ChaCha20-Poly1305"],
    ["3des-cbc", 256, 32, 12, "3DES-CBC"],
    ["blowfish-cbc", 256, 44, 12, "Blowfish-CBC"],
    ["twofish-cbc", 256, 44, 24, "Twofish-CBC"],
    ["kuznyechik-ctr", 256, 44, 12, "Кузнечик-CTR"],
    ["magma-ctr", 256, 44, 8, "Магма-CTR"],
  ] as const)("%s at %d bits: key text %d, IV text %d characters, %s", async (mode, bits, key_chars, iv_chars, label) => {
    const encrypted = await encrypt_text(mode, "hello", bits);
    if (!encrypted.ok) throw new Error(encrypted.error);
    expect(encrypted.value.key.length).toBe(key_chars);
    expect((package_json(encrypted.value.ciphertext).iv as string).length).toBe(iv_chars);
    expect(encrypted.value.algorithm).toBe(label);
    expect(cipher_label(mode, bits)).toBe(label);
    expect(cipher_key_length(mode, bits)).toBe(base64_to_bytes(encrypted.value.key)!.length);
  });

  it("writes the package members in order, aesKeyBits only for AES", async () => {
    const aes = await encrypt_text("aes-ctr", "a", 192);
    const magma = await encrypt_text("magma-ctr", "a");
    if (!aes.ok || !magma.ok) throw new Error("no package");
    expect(new TextDecoder().decode(base64_to_bytes(aes.value.ciphertext)!)).toMatch(/^\{"version":1,"mode":"aes-ctr","aesKeyBits":192,"iv":"[^"]{24}","data":"[^"]{4}"\}$/);
    expect(Object.keys(package_json(magma.value.ciphertext))).toEqual(["version", "mode", "iv", "data"]);
  });

  it.each([
    ["aes-gcm", 65536, true],
    ["aes-gcm", 65537, false],
    ["magma-ctr", 65537, false],
  ] as const)("%s with %d bytes of plaintext encrypts: %s", async (mode, size, ok) => {
    const result = await encrypt_text(mode, "a".repeat(size));
    expect(result.ok ? "ok" : result.error).toBe(ok ? "ok" : "Plaintext is too long");
  });
});

describe("decryption failures", () => {
  const sealed = async (mode: CipherMode, text = "сообщение", bits: 128 | 192 | 256 = 256) => {
    const result = await encrypt_text(mode, text, bits);
    if (!result.ok) throw new Error(result.error);
    return result.value;
  };

  it.each([
    ["not Base64", () => "%%%", "Invalid cipher package"],
    ["not JSON", () => text_to_base64("{"), "Invalid cipher package"],
    ["an array", () => repackage([1]), "Invalid cipher package"],
    ["invalid UTF-8", () => bytes_to_base64(Uint8Array.of(0xff, 0xfe)), "Invalid cipher package"],
    ["version 2", () => repackage({ version: 2, mode: "magma-ctr", iv: "", data: "" }), "Unsupported cipher package"],
    ['version "1"', () => repackage({ version: "1", mode: "magma-ctr", iv: "", data: "" }), "Unsupported cipher package"],
    ["an unknown mode", () => repackage({ version: 1, mode: "rot13", iv: "", data: "" }), "Unsupported cipher package"],
    ["aesKeyBits 512", () => repackage({ version: 1, mode: "aes-gcm", aesKeyBits: 512, iv: "", data: "" }), "Invalid AES key size"],
    ["aesKeyBits missing", () => repackage({ version: 1, mode: "aes-gcm", iv: "", data: "" }), "Invalid AES key size"],
    ["an iv number", () => repackage({ version: 1, mode: "magma-ctr", iv: 5, data: "" }), "Invalid cipher package iv"],
    ["data not Base64", () => repackage({ version: 1, mode: "magma-ctr", iv: "AAAAAA==", data: "-" }), "Invalid cipher package data"],
    ["100 MB of data", () => huge_package(100 * 1024 * 1024), "Invalid cipher package"],
  ])("a package that is %s", (_, make, error) => {
    expect(decode_cipher_package(make())).toEqual({ ok: false, error });
  });

  it("the large package of the table is well formed when small", () => {
    const small = decode_cipher_package(huge_package(15));
    expect(small.ok && [small.value.mode, small.value.data.length]).toEqual(["magma-ctr", 11]);
  });

  it("ignores aesKeyBits outside AES and the key size against the key", async () => {
    const aes128 = await sealed("aes-gcm", "text", 128);
    const changed = repackage({ ...package_json(aes128.ciphertext), aesKeyBits: 256 });
    expect(await decrypt_text(changed, aes128.key)).toEqual({ ok: true, value: "text" });
    const magma = await sealed("magma-ctr", "text");
    expect(await decrypt_text(repackage({ ...package_json(magma.ciphertext), aesKeyBits: 1 }), magma.key)).toEqual({ ok: true, value: "text" });
  });

  it("accepts a key text with blanks and line breaks around it", async () => {
    const result = await sealed("xchacha20-poly1305");
    expect(await decrypt_text(result.ciphertext, ` \n${result.key}\r\n `)).toEqual({ ok: true, value: "сообщение" });
  });

  it.each([
    ["an empty key", ""],
    ["a key of 15 bytes", bytes_to_base64(new Uint8Array(15))],
    ["a key of 33 bytes", bytes_to_base64(new Uint8Array(33))],
  ])("refuses %s", async (_, key) => {
    for (const mode of SYMMETRIC) {
      const result = await decrypt_text((await sealed(mode)).ciphertext, key);
      expect(result.ok).toBe(false);
    }
  });

  /** The package with byte `index` of its data XORed with `mask`. */
  function flip(ciphertext: string, index: number, mask = 0x01): string {
    const pkg = package_json(ciphertext);
    const data = base64_to_bytes(pkg.data as string)!;
    data[index] ^= mask;
    return repackage({ ...pkg, data: bytes_to_base64(data) });
  }

  it.each(["aes-gcm", "chacha20-poly1305", "xchacha20-poly1305"] as const)("one changed byte fails %s", async (mode) => {
    const result = await sealed(mode, "abcdef");
    expect((await decrypt_text(flip(result.ciphertext, 2), result.key)).ok).toBe(false);
  });

  it.each(["aes-ctr", "kuznyechik-ctr", "magma-ctr"] as const)("one changed byte alters %s", async (mode) => {
    const result = await sealed(mode, "abcdef");
    expect(await decrypt_text(flip(result.ciphertext, 2), result.key)).toEqual({ ok: true, value: "abbdef" });
  });

  it("a CTR change that breaks UTF-8 fails", async () => {
    const result = await sealed("aes-ctr", "ж");
    expect(await decrypt_text(flip(result.ciphertext, 0, 0x40), result.key)).toEqual({ ok: false, error: "Decrypted data is not UTF-8 text" });
  });

  it("another AES-256 key fails or gives another text", async () => {
    const first = await sealed("aes-cbc");
    const second = await sealed("aes-cbc");
    const crossed = await decrypt_text(first.ciphertext, second.key);
    expect(crossed.ok && crossed.value === "сообщение").toBe(false);
  });

  it.each([
    ["kuznyechik-ctr", 16],
    ["magma-ctr", 8],
    ["aes-gcm", 16],
  ] as const)("%s refuses an IV of %d bytes", (mode, iv) => {
    expect(symmetric_crypt(mode, ascii("x"), new Uint8Array(32), new Uint8Array(iv), true)).toEqual({ ok: false, error: "Invalid IV length" });
  });
});

describe("RSA-OAEP", () => {
  it("encrypts 190 bytes, refuses 191, and keeps the package without IV and key size", async () => {
    expect((await encrypt_text("rsa-oaep", "ж".repeat(95))).ok).toBe(true);
    expect(await encrypt_text("rsa-oaep", "ж".repeat(96))).toEqual({ ok: false, error: "Plaintext is too long" });
    const result = await encrypt_text("rsa-oaep", "секрет");
    if (!result.ok) throw new Error(result.error);
    const pkg = package_json(result.value.ciphertext);
    expect(pkg.iv).toBe("");
    expect("aesKeyBits" in pkg).toBe(false);
    expect(base64_to_bytes(pkg.data as string)!.length).toBe(256);
    expect(await decrypt_text(result.value.ciphertext, result.value.key)).toEqual({ ok: true, value: "секрет" });
    expect((await decrypt_text(result.value.ciphertext, bytes_to_base64(new Uint8Array(100)))).ok).toBe(false);
  });
});

describe("OpenSSL's command line agrees", () => {
  const folder = mkdtempSync(join(tmpdir(), "workbench-openssl-"));
  const path = (name: string) => join(folder, name);
  const openssl = (...args: string[]) => execFileSync("openssl", args, { stdio: "pipe" });
  const random = (length: number) => crypto.getRandomValues(new Uint8Array(length));

  it.each([
    ["aes-cbc", "aes-256-cbc", 32],
    ["aes-cbc", "aes-128-cbc", 16],
    ["aes-ctr", "aes-192-ctr", 24],
    ["3des-cbc", "des-ede3-cbc", 24],
  ] as const)("%s as %s, both ways", (mode, name, key_length) => {
    const key = random(key_length);
    const iv = random(cipher_iv_length(mode));
    const data = random(1000 + key_length);
    writeFileSync(path("plain"), data);
    openssl("enc", `-${name}`, "-K", hex_of(key), "-iv", hex_of(iv), "-in", path("plain"), "-out", path("cipher"));
    const theirs = new Uint8Array(readFileSync(path("cipher")));
    const ours = symmetric_crypt(mode, data, key, iv, false);
    expect(ours.ok && hex_of(ours.value)).toBe(hex_of(theirs));
    const back = symmetric_crypt(mode, theirs, key, iv, true);
    expect(back.ok && hex_of(back.value)).toBe(hex_of(data));
  });

  it("Blowfish-CBC with PKCS#7 agrees with OpenSSL's legacy provider at the 16-byte key it takes", () => {
    const key = random(16);
    const iv = random(8);
    const data = random(1001);
    writeFileSync(path("plain"), data);
    openssl("enc", "-provider", "legacy", "-provider", "default", "-bf-cbc", "-K", hex_of(key), "-iv", hex_of(iv), "-in", path("plain"), "-out", path("cipher"));
    const schedule = blowfish_key_schedule(key);
    const ours = cbc(8, (input, out, decrypt) => blowfish_block(schedule, input, out, decrypt), iv, pkcs7_pad(data, 8), false);
    expect(ours.ok && hex_of(ours.value)).toBe(hex_of(new Uint8Array(readFileSync(path("cipher")))));
  });

  it("RSA-OAEP: our PKCS#8 key and data decrypt there, and their encryption decrypts here", async () => {
    const message = ascii("сообщение for OpenSSL");
    const { data, key } = await rsa_oaep_encrypt(message);
    writeFileSync(path("key.der"), key);
    writeFileSync(path("rsa.bin"), data);
    const oaep = ["-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"];
    openssl("pkeyutl", "-decrypt", "-keyform", "DER", "-inkey", path("key.der"), ...oaep, "-in", path("rsa.bin"), "-out", path("rsa.out"));
    expect(hex_of(new Uint8Array(readFileSync(path("rsa.out"))))).toBe(hex_of(message));
    writeFileSync(path("back.txt"), message);
    openssl("pkeyutl", "-encrypt", "-keyform", "DER", "-inkey", path("key.der"), ...oaep, "-in", path("back.txt"), "-out", path("back.bin"));
    expect(hex_of(await rsa_oaep_decrypt(new Uint8Array(readFileSync(path("back.bin"))), key))).toBe(hex_of(message));
  });
});
