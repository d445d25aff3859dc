import { describe, expect, it } from "vitest";
import { kuznyechik_ctr, magma_ctr } from "../../tools/workbench/gost_ctr";
import {
  bytes_to_number_le,
  compress_point,
  digest_number,
  gost_curve,
  gost_sign,
  gost_verify,
  message_number,
  public_point,
  random_private_key,
  signature_from_bytes,
  signature_to_bytes,
  TC26_256_A,
  ukm_number,
  vko_256,
} from "../../tools/workbench/gost_3410";
import { kuznyechik_encrypt_block, kuznyechik_key_schedule } from "../../tools/workbench/kuznyechik";
import { magma_encrypt_block, magma_key_schedule } from "../../tools/workbench/magma";
import { streebog256, streebog512 } from "../../tools/workbench/streebog";
import { BLOCK_VECTORS, bytes_of, CTR_VECTORS, hex_of, reversed, STREEBOG_VECTORS } from "./gost_vectors";

describe("Streebog (RFC 6986), byte-oriented", () => {
  it.each(STREEBOG_VECTORS)("$name", ({ message, h512, h256 }) => {
    const bytes = bytes_of(reversed(message));
    expect(hex_of(streebog512(bytes))).toBe(reversed(h512));
    expect(hex_of(streebog256(bytes))).toBe(reversed(h256));
  });

  it("M1 is the ASCII text 0123…012", () => {
    expect(new TextDecoder().decode(bytes_of(reversed(STREEBOG_VECTORS[0].message)))).toBe("012345678901234567890123456789012345678901234567890123456789012");
  });

  it.each([0, 1, 63, 64, 65, 127, 128, 129])("a %d-byte message differs from its neighbours", (length) => {
    const bytes = new Uint8Array(length).fill(0x61);
    const longer = new Uint8Array(length + 1).fill(0x61);
    expect(hex_of(streebog256(bytes))).not.toBe(hex_of(streebog256(longer)));
    expect(streebog512(bytes).length).toBe(64);
  });
});

describe("block ciphers", () => {
  it.each(BLOCK_VECTORS)("$cipher", ({ cipher, key, plain, cipherText }) => {
    const out = new Uint8Array(plain.length / 2);
    if (cipher === "kuznyechik") kuznyechik_encrypt_block(kuznyechik_key_schedule(bytes_of(key)), bytes_of(plain), out);
    else magma_encrypt_block(magma_key_schedule(bytes_of(key)), bytes_of(plain), out);
    expect(hex_of(out)).toBe(cipherText);
  });
});

describe("GOST R 34.13-2015 counter mode", () => {
  const modes = { "kuznyechik-ctr": kuznyechik_ctr, "magma-ctr": magma_ctr };
  it.each(CTR_VECTORS)("$cipher encrypts and decrypts the standard's example", ({ cipher, key, iv, plain, cipherText }) => {
    const run = modes[cipher];
    expect(hex_of(run(bytes_of(key), bytes_of(iv), bytes_of(plain)))).toBe(cipherText);
    expect(hex_of(run(bytes_of(key), bytes_of(iv), bytes_of(cipherText)))).toBe(plain);
  });

  it.each(CTR_VECTORS)("$cipher cuts the last keystream block to the data", ({ cipher, key, iv, plain, cipherText }) => {
    const cut = plain.length / 2 - 3;
    expect(hex_of(modes[cipher](bytes_of(key), bytes_of(iv), bytes_of(plain).subarray(0, cut)))).toBe(cipherText.slice(0, 2 * cut));
  });

  it.each([
    ["kuznyechik-ctr", 16],
    ["magma-ctr", 8],
    ["kuznyechik-ctr", 7],
  ] as const)("%s refuses an IV of %d bytes", (cipher, length) => {
    expect(() => modes[cipher](new Uint8Array(32), new Uint8Array(length), new Uint8Array(4))).toThrow(RangeError);
  });
});

// RFC 7091 section 7.1: the 256-bit example curve, key, digest number and secret k.
const RFC7091_CURVE = gost_curve({
  p: 0x8000000000000000000000000000000000000000000000000000000000000431n,
  a: 7n,
  b: 0x5fbff498aa938ce739b8e022fbafef40563f6e6a3472fc2a514c0ce9dae23b7en,
  q: 0x8000000000000000000000000000000150fe8a1892976154c59cfc193accf5b3n,
  x: 2n,
  y: 0x08e2a8a0e65147d4bd6316030e16d19c85c97f0a9ca267122b96abbcea7e8fc8n,
  cofactor: 1n,
  size: 32,
});
const RFC7091 = {
  d: 0x7a929ade789bb9be10ed359dd39a72c11b60961f49397eee1d19ce9891ec3b28n,
  qx: 0x7f2b49e270db6d90d8595bec458b50c58585ba1d4e9b788f6689dbd8e56fd80bn,
  qy: 0x26f1b489d6701dd185c8413a977b3cbbaf64d1c593d26627dffb101a87ff77dan,
  e: 0x2dfbc1b372d89a1188c09c52e0eec61fce52032ab1022e8e67ece6672b043ee5n,
  k: 0x77105c9b20bcd3122823c8cf6fcc7b956de33814e95b7fe64fed924594dceab3n,
  r: 0x41aa28d2f1ab148280cd9ed56feda41974053554a42767b83ad043fd39dc0493n,
  s: 0x01456c64ba4642a1653c235a98a60249bcd6d3f746b631df928014f6c5bf9c40n,
};

describe("GOST R 34.10-2012 signatures", () => {
  it("RFC 7091's example: the public key, the signature with its fixed k, and its verification", () => {
    const Q = public_point(RFC7091_CURVE, RFC7091.d).toAffine();
    expect([Q.x, Q.y]).toEqual([RFC7091.qx, RFC7091.qy]);
    const signature = gost_sign(RFC7091_CURVE, RFC7091.d, RFC7091.e, () => RFC7091.k);
    expect(signature).toEqual({ r: RFC7091.r, s: RFC7091.s });
    expect(gost_verify(RFC7091_CURVE, public_point(RFC7091_CURVE, RFC7091.d), RFC7091.e, signature)).toBe(true);
    expect(gost_verify(RFC7091_CURVE, public_point(RFC7091_CURVE, RFC7091.d), RFC7091.e + 1n, signature)).toBe(false);
  });

  it("reads the digest as the standard's number: its bytes little-endian, modulo q, zero as 1", () => {
    const digest = bytes_of(reversed("00557be5e584fd52a449b16b0251d05d27f94ab76cbaa6da890b59d8ef1e159d"));
    expect(digest_number(TC26_256_A, digest)).toBe(0x00557be5e584fd52a449b16b0251d05d27f94ab76cbaa6da890b59d8ef1e159dn % TC26_256_A.q);
    const q_bytes = bytes_of(reversed(TC26_256_A.q.toString(16).padStart(64, "0")));
    expect(digest_number(TC26_256_A, q_bytes)).toBe(1n);
    expect(digest_number(TC26_256_A, new Uint8Array(32))).toBe(1n);
  });

  const d = random_private_key(TC26_256_A);
  const Q = public_point(TC26_256_A, d);
  const e = message_number(TC26_256_A, new TextEncoder().encode("сообщение"));
  const signature = gost_sign(TC26_256_A, d, e, () => random_private_key(TC26_256_A));

  it.each([
    ["the signature as made", signature, true],
    ["r = 0", { r: 0n, s: signature.s }, false],
    ["s = q", { r: signature.r, s: TC26_256_A.q }, false],
    ["r = q", { r: TC26_256_A.q, s: signature.s }, false],
    ["s + 1", { r: signature.r, s: signature.s + 1n }, false],
  ])("on paramSet A: %s verifies %s", (_, candidate, valid) => {
    expect(gost_verify(TC26_256_A, Q, e, candidate)).toBe(valid);
  });

  it("writes r then s in 64 bytes and reads back only 64", () => {
    const bytes = signature_to_bytes(TC26_256_A, signature);
    expect(bytes.length).toBe(64);
    expect(signature_from_bytes(TC26_256_A, bytes)).toEqual(signature);
    expect(signature_from_bytes(TC26_256_A, bytes.subarray(0, 63))).toBeNull();
  });

  it("compresses public keys to 33 bytes starting with 02 or 03", () => {
    const compressed = compress_point(Q);
    expect(compressed.length).toBe(33);
    expect([2, 3]).toContain(compressed[0]);
    expect(TC26_256_A.Point.fromBytes(compressed).equals(Q)).toBe(true);
  });
});

// RFC 7836 appendix A.2 (examples of VKO): the 512-bit curve id-tc26-gost-3410-12-512-paramSetA,
// keys and coordinates as little-endian bytes.
const TC26_512_A = gost_curve({
  p: (1n << 512n) - 569n,
  a: (1n << 512n) - 572n,
  b: 0xe8c2505dedfc86ddc1bd0b2b6667f1da34b82574761cb0e879bd081cfd0b6265ee3cb090f30d27614cb4574010da90dd862ef9d4ebee4761503190785a71c760n,
  q: 0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff27e69532f48d89116ff22b8d4e0560609b4b38abfad2b85dcacdb1411f10b275n,
  x: 3n,
  y: 0x7503cfe87a836ae3a61b8816e25450e6ce5e1c93acf1abc1778064fdcbefa921df1626be4fd036e93d75e6a50e3a41e98028fe5fc235f5b889a589cb5215f2a4n,
  cofactor: 1n,
  size: 64,
});
const VKO = {
  ukm: "1d80603c8544c727",
  dA: "c990ecd972fce84ec4db022778f50fcac726f46708384b8d458304962d7147f8c2db41cef22c90b102f2968404f9b9be6d47c79692d81826b32b8daca43cb667",
  QA: "aab0eda4abff21208d18799fb9a8556654ba783070eba10cb9abb253ec56dcf5d3ccba6192e464e6e5bcb6dea137792f2431f6c897eb1b3c0cc14327b1adc0a7914613a3074e363aedb204d38d3563971bd8758e878c9db11403721b48002d38461f92472d40ea92f9958c0ffa4c93756401b97f89fdbe0b5e46e4a4631cdb5a",
  dB: "48c859f7b6f11585887cc05ec6ef1390cfea739b1a18c0d4662293ef63b79e3b8014070b44918590b4b996acfea4edfbbbcccc8c06edd8bf5bda92a51392d0db",
  QB: "192fe183b9713a077253c72c8735de2ea42a3dbc66ea317838b65fa32523cd5efca974eda7c863f4954d1147f1f2b25c395fce1c129175e876d132e94ed5a65104883b414c9b592ec4dc84826f07d0b6d9006dda176ce48c391e3f97d102e03bb598bf132a228a45f7201aba08fc524a2d77e43a362ab022ad4028f75bde3b79",
  kek: "c9a9a77320e2cc559ed72dce6f47e2192ccea95fa648670582c054c0ef36c221",
};

describe("VKO GOST R 34.10-2012, 256-bit result (RFC 7836)", () => {
  const le_point = (hex: string) => {
    const bytes = bytes_of(hex);
    return TC26_512_A.Point.fromAffine({ x: bytes_to_number_le(bytes.subarray(0, 64)), y: bytes_to_number_le(bytes.subarray(64)) });
  };
  const dA = bytes_to_number_le(bytes_of(VKO.dA));
  const dB = bytes_to_number_le(bytes_of(VKO.dB));

  it("the public keys follow from the private keys", () => {
    expect(public_point(TC26_512_A, dA).equals(le_point(VKO.QA))).toBe(true);
    expect(public_point(TC26_512_A, dB).equals(le_point(VKO.QB))).toBe(true);
  });

  it.each([
    ["A with B's key", "dA", "QB"],
    ["B with A's key", "dB", "QA"],
  ] as const)("%s derives the published KEK", (_, own, peer) => {
    const d = own === "dA" ? dA : dB;
    expect(hex_of(vko_256(TC26_512_A, d, le_point(VKO[peer]), bytes_of(VKO.ukm)))).toBe(VKO.kek);
  });

  it("reads the UKM little-endian, zero as 1", () => {
    expect(ukm_number(bytes_of(VKO.ukm))).toBe(0x27c744853c60801dn);
    expect(ukm_number(new Uint8Array(8))).toBe(1n);
    const a = random_private_key(TC26_256_A);
    const b = random_private_key(TC26_256_A);
    const zero = new Uint8Array(8);
    const one = Uint8Array.of(1, 0, 0, 0, 0, 0, 0, 0);
    expect(hex_of(vko_256(TC26_256_A, a, public_point(TC26_256_A, b), zero))).toBe(hex_of(vko_256(TC26_256_A, b, public_point(TC26_256_A, a), one)));
  });

  it("on paramSet A both sides agree, and a different UKM gives another secret", () => {
    const a = random_private_key(TC26_256_A);
    const b = random_private_key(TC26_256_A);
    const ukm = bytes_of("0102030405060708");
    const alice = vko_256(TC26_256_A, a, public_point(TC26_256_A, b), ukm);
    expect(hex_of(vko_256(TC26_256_A, b, public_point(TC26_256_A, a), ukm))).toBe(hex_of(alice));
    expect(hex_of(vko_256(TC26_256_A, a, public_point(TC26_256_A, b), bytes_of("0807060504030201")))).not.toBe(hex_of(alice));
  });
});
