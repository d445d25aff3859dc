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
import { pkcs7_pad, pkcs7_unpad } from "../../tools/workbench/block_modes";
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

const ascii = (text: string) => new TextEncoder().encode(text);
const SYMMETRIC = CIPHER_MODES.map((mode) => mode.id).filter((id) => id !== "rsa-oaep") as Exclude<CipherMode, "rsa-oaep">[];

const package_json = (text: string) => JSON.parse(new TextDecoder().decode(base64_to_bytes(text)!)) as Record<string, unknown>;
const repackage = (value: unknown) => text_to_base64(JSON.stringify(value));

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
  const SP800_38A_PLAIN = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
  const AES128_KEY = "2b7e151628aed2a6abf7158809cf4f3c";

  it("SP 800-38A F.2.1: AES-128-CBC (our padding adds one block)", () => {
    const out = symmetric_crypt("aes-cbc", bytes_of(SP800_38A_PLAIN), bytes_of(AES128_KEY), bytes_of("000102030405060708090a0b0c0d0e0f"), false);
    expect(out.ok && hex_of(out.value.subarray(0, 64))).toBe(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
    );
    expect(out.ok && out.value.length).toBe(80);
  });

  it("SP 800-38A F.5.1: AES-128-CTR", () => {
    const out = symmetric_crypt("aes-ctr", bytes_of(SP800_38A_PLAIN), bytes_of(AES128_KEY), bytes_of("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), false);
    expect(out.ok && hex_of(out.value)).toBe(
      "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee",
    );
  });

  it("AES-CTR adds one to the whole 16-byte counter and wraps", () => {
    const key = bytes_of(AES128_KEY);
    const out = aes_ctr(key, new Uint8Array(16).fill(0xff)).encrypt(new Uint8Array(32));
    const keystream = ecb(key, { disablePadding: true }).encrypt(Uint8Array.from([...new Uint8Array(16).fill(0xff), ...new Uint8Array(16)]));
    expect(hex_of(out)).toBe(hex_of(keystream));
  });

  it.each([
    ["00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf"],
    [
      "feffe9928665731c6d6a8f9467308308",
      "cafebabefacedbaddecaf888",
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
      "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f59854d5c2af327cd64a62cf35abd2ba6fab4",
    ],
  ])("GCM test case with key %s (SP 800-38D)", (key, iv, plain, sealed) => {
    const out = symmetric_crypt("aes-gcm", bytes_of(plain), bytes_of(key), bytes_of(iv), false);
    expect(out.ok && hex_of(out.value)).toBe(sealed);
  });

  const SUNSCREEN = ascii("Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.");
  const KEY_80 = bytes_of("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const AAD = bytes_of("50515253c0c1c2c3c4c5c6c7");

  it("RFC 8439 section 2.8.2: ChaCha20-Poly1305 of the library we call", () => {
    const sealed = chacha20poly1305(KEY_80, bytes_of("070000004041424344454647"), AAD).encrypt(SUNSCREEN);
    expect(hex_of(sealed)).toBe(
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116" +
        "1ae10b594f09e26a7e902ecbd0600691",
    );
  });

  it("the CFRG XChaCha20-Poly1305 example (A.3.1) of the library we call", () => {
    const sealed = xchacha20poly1305(KEY_80, bytes_of("404142434445464748494a4b4c4d4e4f5051525354555657"), AAD).encrypt(SUNSCREEN);
    expect(hex_of(sealed)).toBe(
      "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff921f9664c97637da9768812f615c68b13b52e" +
        "c0875924c1c7987947deafd8780acf49",
    );
  });

  it.each(["chacha20-poly1305", "xchacha20-poly1305", "aes-gcm"] as const)("%s without associated data is the library's AEAD", (mode) => {
    const key = new Uint8Array(32).fill(7);
    const iv = new Uint8Array(cipher_iv_length(mode)).fill(9);
    const library = { "chacha20-poly1305": chacha20poly1305, "xchacha20-poly1305": xchacha20poly1305, "aes-gcm": gcm }[mode];
    const out = symmetric_crypt(mode, SUNSCREEN, key, iv, false);
    expect(out.ok && hex_of(out.value)).toBe(hex_of(library(key, iv).encrypt(SUNSCREEN)));
  });

  it.each([
    ["0000000000000000000000000000000000000000000000000000000000000000", "57ff739d4dc92c1bd7fc01700cc8216f"],
    ["0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "37527be0052334b89f0cfccae87cfa20"],
    ["00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"],
  ])("Twofish, the authors' vector for key %s", (key, cipherText) => {
    const schedule = twofish_key_schedule(bytes_of(key));
    const out = new Uint8Array(16);
    twofish_block(schedule, new Uint8Array(16), out, false);
    expect(hex_of(out)).toBe(cipherText);
    const back = new Uint8Array(16);
    twofish_block(schedule, out, back, true);
    expect(hex_of(back)).toBe("00000000000000000000000000000000");
  });

  it.each([
    ["0000000000000000", "0000000000000000", "4ef997456198dd78"],
    ["ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"],
    ["3000000000000000", "1000000000000001", "7d856f9a613063f2"],
    ["0123456789abcdef", "1111111111111111", "61f9c3802281b096"],
    ["fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"],
  ])("Blowfish, Eric Young's vector for key %s", (key, plain, cipherText) => {
    const schedule = blowfish_key_schedule(bytes_of(key));
    const out = new Uint8Array(8);
    blowfish_block(schedule, bytes_of(plain), out, false);
    expect(hex_of(out)).toBe(cipherText);
    const back = new Uint8Array(8);
    blowfish_block(schedule, out, back, true);
    expect(hex_of(back)).toBe(plain);
  });

  it("SP 800-67's Triple DES example of the library we call", () => {
    const engine = des.EDE.create({ type: "encrypt", key: bytes_of("0123456789abcdef23456789abcdef01456789abcdef0123"), padding: false });
    const out = Uint8Array.from([...engine.update(bytes_of("5468652071756663 6b2062726f776e20 666f78206a756d70".replace(/ /g, ""))), ...engine.final()]);
    expect(hex_of(out)).toBe("a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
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
    ["100 MB of data", () => repackage({ version: 1, mode: "magma-ctr", iv: "AAAAAA==", data: "A".repeat(100 * 1024 * 1024) }), "Invalid cipher package"],
  ])("a package that is %s", (_, make, error) => {
    expect(decode_cipher_package(make())).toEqual({ ok: false, error });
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
