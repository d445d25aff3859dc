// The GOST engine of OpenSSL checks our Streebog, counter modes and signatures, both ways.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { kuznyechik_ctr, magma_ctr } from "../../tools/workbench/gost_ctr";
import {
  gost_sign,
  gost_verify,
  message_number,
  number_to_bytes_le,
  public_point,
  random_private_key,
  signature_from_bytes,
  signature_to_bytes,
  TC26_256_A,
  derive_k,
  vko_256,
} from "../../tools/workbench/gost_3410";
import { streebog256, streebog512 } from "../../tools/workbench/streebog";
import { bytes_of, hex_of } from "./gost_vectors";

const folder = mkdtempSync(join(tmpdir(), "gost-engine-"));
const path = (name: string) => join(folder, name);
const openssl = (...args: string[]) => execFileSync("openssl", args, { stdio: "pipe" });

function random_bytes(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  crypto.getRandomValues(bytes);
  return bytes;
}

/** The engine's digest of a file, as the hexadecimal it prints. */
function engine_digest(bytes: Uint8Array, digest: "md_gost12_256" | "md_gost12_512"): string {
  writeFileSync(path("message"), bytes);
  openssl("dgst", "-engine", "gost", `-${digest}`, "-binary", "-out", path("digest"), path("message"));
  return hex_of(readFileSync(path("digest")));
}

describe("Streebog against the engine", () => {
  it.each([0, 1, 31, 63, 64, 65, 1000, 4096 + 17])("random texts of %d bytes", (length) => {
    const message = random_bytes(length);
    expect(hex_of(streebog256(message))).toBe(engine_digest(message, "md_gost12_256"));
    expect(hex_of(streebog512(message))).toBe(engine_digest(message, "md_gost12_512"));
  });
});

describe("counter modes against the engine", () => {
  it.each([
    ["kuznyechik-ctr", kuznyechik_ctr, 8],
    ["magma-ctr", magma_ctr, 4],
  ] as const)("%s, both ways", (cipher, ours, iv_length) => {
    const key = random_bytes(32);
    const iv = random_bytes(iv_length);
    const data = random_bytes(1000 + iv_length);
    writeFileSync(path("plain"), data);
    openssl("enc", "-engine", "gost", `-${cipher}`, "-K", hex_of(key), "-iv", hex_of(iv), "-in", path("plain"), "-out", path("cipher"));
    const theirs = new Uint8Array(readFileSync(path("cipher")));
    expect(hex_of(ours(key, iv, data))).toBe(hex_of(theirs));
    expect(hex_of(ours(key, iv, theirs))).toBe(hex_of(data));
  });
});

// The engine's key forms on paramSet A: PKCS#8 with the private key little-endian, and a
// SubjectPublicKeyInfo with x and y little-endian; its signatures are s then r, big-endian.
const ALGORITHM = "301706082a85030701010101300b06092a8503070102010101";

function engine_key_files(d: bigint) {
  const { x, y } = public_point(TC26_256_A, d).toAffine();
  const private_der = bytes_of(`303e020100${ALGORITHM}0420${hex_of(number_to_bytes_le(d, 32))}`);
  const public_der = bytes_of(`305e${ALGORITHM}0343000440${hex_of(number_to_bytes_le(x, 32))}${hex_of(number_to_bytes_le(y, 32))}`);
  writeFileSync(path("key.der"), private_der);
  writeFileSync(path("pub.der"), public_der);
  openssl("pkey", "-engine", "gost", "-inform", "DER", "-in", path("key.der"), "-out", path("key.pem"));
  openssl("pkey", "-engine", "gost", "-pubin", "-inform", "DER", "-in", path("pub.der"), "-out", path("pub.pem"));
}

const engine_order = (signature: Uint8Array) => Uint8Array.from([...signature.subarray(32), ...signature.subarray(0, 32)]);

describe("VKO against the engine", () => {
  it("the engine's derivation on paramSet A is our VKO with the UKM read little-endian, from both sides", () => {
    const [alice, bob] = [random_private_key(TC26_256_A), random_private_key(TC26_256_A)];
    const ukm = random_bytes(8);
    engine_key_files(alice);
    writeFileSync(path("alice.pem"), readFileSync(path("key.pem")));
    engine_key_files(bob);
    openssl("pkeyutl", "-engine", "gost", "-derive", "-inkey", path("alice.pem"), "-peerkey", path("pub.pem"), "-pkeyopt", `ukmhex:${hex_of(ukm)}`, "-out", path("kek.bin"));
    const theirs = hex_of(new Uint8Array(readFileSync(path("kek.bin"))));
    expect(hex_of(vko_256(TC26_256_A, alice, public_point(TC26_256_A, bob), ukm))).toBe(theirs);
    expect(hex_of(vko_256(TC26_256_A, bob, public_point(TC26_256_A, alice), ukm))).toBe(theirs);
    // Read big-endian, the same UKM gives another key.
    expect(hex_of(vko_256(TC26_256_A, alice, public_point(TC26_256_A, bob), ukm.slice().reverse()))).not.toBe(theirs);
  });
});

describe("GOST R 34.10-2012 signatures against the engine", () => {
  it.each([0, 1, 100, 1000])("a message of %d bytes signed here verifies there, and back", (length) => {
    const d = random_private_key(TC26_256_A);
    engine_key_files(d);
    const message = random_bytes(length);
    writeFileSync(path("message"), message);

    const e = message_number(TC26_256_A, message);
    const ours = signature_to_bytes(
      TC26_256_A,
      gost_sign(TC26_256_A, d, e, () => derive_k(TC26_256_A, d, e, random_bytes(32))),
    );
    writeFileSync(path("our.sig"), engine_order(ours));
    const verified = openssl("dgst", "-engine", "gost", "-md_gost12_256", "-verify", path("pub.pem"), "-signature", path("our.sig"), path("message")).toString();
    expect(verified).toContain("Verified OK");

    openssl("dgst", "-engine", "gost", "-md_gost12_256", "-sign", path("key.pem"), "-out", path("their.sig"), path("message"));
    const theirs = signature_from_bytes(TC26_256_A, engine_order(new Uint8Array(readFileSync(path("their.sig")))));
    expect(theirs && gost_verify(TC26_256_A, public_point(TC26_256_A, d), e, theirs)).toBe(true);
    expect(theirs && gost_verify(TC26_256_A, public_point(TC26_256_A, d), message_number(TC26_256_A, Uint8Array.of(...message, 1)), theirs)).toBe(false);
  });

  it("the engine refuses a signature over the big-endian reading of the digest", () => {
    const d = random_private_key(TC26_256_A);
    engine_key_files(d);
    const message = new TextEncoder().encode("abc");
    writeFileSync(path("message"), message);
    const wrong_e = BigInt(`0x${hex_of(streebog256(message))}`) % TC26_256_A.q;
    const signature = signature_to_bytes(
      TC26_256_A,
      gost_sign(TC26_256_A, d, wrong_e, () => random_private_key(TC26_256_A)),
    );
    writeFileSync(path("wrong.sig"), engine_order(signature));
    expect(() => openssl("dgst", "-engine", "gost", "-md_gost12_256", "-verify", path("pub.pem"), "-signature", path("wrong.sig"), path("message"))).toThrow();
  });
});
