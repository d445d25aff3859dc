// The workbench's eleven ciphers, their package format and the text operations on top.

import { cbc as aes_cbc, ctr as aes_ctr, gcm } from "@noble/ciphers/aes.js";
import { chacha20poly1305, xchacha20poly1305 } from "@noble/ciphers/chacha.js";
import des from "des.js";
import { base64_to_bytes, bytes_to_base64, strict_utf8, utf8_bytes } from "../base64";
import { blowfish_block, blowfish_key_schedule } from "./blowfish";
import { cbc, failure, pkcs7_pad, pkcs7_unpad, success, type Outcome } from "./block_modes";
import { kuznyechik_ctr, magma_ctr } from "./gost_ctr";
import { twofish_block, twofish_key_schedule } from "./twofish";

export type CipherStatus = "recommended" | "unauthenticated" | "asymmetric" | "legacy";

export const CIPHER_MODES = [
  { id: "aes-gcm", label: "AES-GCM", status: "recommended" },
  { id: "xchacha20-poly1305", label: "XChaCha20-Poly1305", status: "recommended" },
  { id: "chacha20-poly1305", label: "ChaCha20-Poly1305", status: "recommended" },
  { id: "aes-cbc", label: "AES-CBC", status: "unauthenticated" },
  { id: "aes-ctr", label: "AES-CTR", status: "unauthenticated" },
  { id: "kuznyechik-ctr", label: "Кузнечик-CTR", status: "unauthenticated" },
  { id: "magma-ctr", label: "Магма-CTR", status: "unauthenticated" },
  { id: "rsa-oaep", label: "RSA-OAEP-2048 / SHA-256", status: "asymmetric" },
  { id: "twofish-cbc", label: "Twofish-CBC", status: "unauthenticated" },
  { id: "blowfish-cbc", label: "Blowfish-CBC", status: "legacy" },
  { id: "3des-cbc", label: "3DES-CBC", status: "legacy" },
] as const satisfies readonly { id: string; label: string; status: CipherStatus }[];

export type CipherMode = (typeof CIPHER_MODES)[number]["id"];
export type AesKeyBits = 128 | 192 | 256;
export const AES_KEY_BITS: readonly AesKeyBits[] = [128, 192, 256];

const MODE_IDS: ReadonlySet<string> = new Set(CIPHER_MODES.map((mode) => mode.id));
export const is_cipher_mode = (id: unknown): id is CipherMode => typeof id === "string" && MODE_IDS.has(id);
export const is_aes_mode = (mode: string) => mode.startsWith("aes-");

export function cipher_status(mode: string): CipherStatus {
  return (CIPHER_MODES.find((entry) => entry.id === mode) ?? CIPHER_MODES[0]).status;
}

export function cipher_key_length(mode: string, aesKeyBits: number): number {
  if (is_aes_mode(mode)) return aesKeyBits / 8;
  return mode === "3des-cbc" ? 24 : 32;
}

export function cipher_iv_length(mode: string): number {
  switch (mode) {
    case "aes-gcm":
    case "chacha20-poly1305":
      return 12;
    case "xchacha20-poly1305":
      return 24;
    case "kuznyechik-ctr":
    case "3des-cbc":
    case "blowfish-cbc":
      return 8;
    case "magma-ctr":
      return 4;
    default:
      return 16;
  }
}

export function cipher_label(mode: string, aesKeyBits: number): string {
  const label = CIPHER_MODES.find((entry) => entry.id === mode)?.label ?? mode;
  return is_aes_mode(mode) ? label.replace("AES", `AES-${aesKeyBits}`) : label;
}

export const plaintext_limit = (mode: string) => (mode === "rsa-oaep" ? 190 : 65536);

/** The key lengths each symmetric mode accepts when decrypting. */
function accepts_key(mode: CipherMode, key: Uint8Array): boolean {
  if (is_aes_mode(mode)) return key.length === 16 || key.length === 24 || key.length === 32;
  return key.length === cipher_key_length(mode, 256);
}

function triple_des(key: Uint8Array, iv: Uint8Array, data: Uint8Array, decrypt: boolean): Uint8Array {
  const engine = des.CBC.instantiate(des.EDE).create({ type: decrypt ? "decrypt" : "encrypt", key, iv, padding: false });
  return Uint8Array.from([...engine.update(data), ...engine.final()]);
}

/** Runs one symmetric mode; failures (wrong tag, bad padding, wrong lengths) are values. */
export function symmetric_crypt(mode: CipherMode, data: Uint8Array, key: Uint8Array, iv: Uint8Array, decrypt: boolean): Outcome<Uint8Array> {
  if (mode === "rsa-oaep") return failure("RSA-OAEP is not a symmetric mode");
  if (!accepts_key(mode, key)) return failure("Invalid key length");
  if (iv.length !== cipher_iv_length(mode)) return failure("Invalid IV length");
  try {
    switch (mode) {
      case "aes-gcm": {
        const aead = gcm(key, iv);
        return success(decrypt ? aead.decrypt(data) : aead.encrypt(data));
      }
      case "chacha20-poly1305":
      case "xchacha20-poly1305": {
        const aead = (mode === "chacha20-poly1305" ? chacha20poly1305 : xchacha20poly1305)(key, iv);
        return success(decrypt ? aead.decrypt(data) : aead.encrypt(data));
      }
      case "aes-ctr":
        return success(aes_ctr(key, iv).encrypt(data));
      case "kuznyechik-ctr":
        return success(kuznyechik_ctr(key, iv, data));
      case "magma-ctr":
        return success(magma_ctr(key, iv, data));
      case "aes-cbc": {
        const engine = aes_cbc(key, iv, { disablePadding: true });
        return padded_cbc(16, data, decrypt, (input) => (decrypt ? engine.decrypt(input) : engine.encrypt(input)));
      }
      case "3des-cbc":
        return padded_cbc(8, data, decrypt, (input) => triple_des(key, iv, input, decrypt));
      case "blowfish-cbc": {
        const schedule = blowfish_key_schedule(key);
        return padded_cbc(8, data, decrypt, (input) => unwrap(cbc(8, (i, o, d) => blowfish_block(schedule, i, o, d), iv, input, decrypt)));
      }
      case "twofish-cbc": {
        const schedule = twofish_key_schedule(key);
        return padded_cbc(16, data, decrypt, (input) => unwrap(cbc(16, (i, o, d) => twofish_block(schedule, i, o, d), iv, input, decrypt)));
      }
    }
  } catch (error) {
    return failure(error instanceof Error ? error.message : String(error));
  }
}

function unwrap(outcome: Outcome<Uint8Array>): Uint8Array {
  if (!outcome.ok) throw new Error(outcome.error);
  return outcome.value;
}

/** PKCS#7 around a CBC engine: padded before encryption, checked and removed after decryption. */
function padded_cbc(block: number, data: Uint8Array, decrypt: boolean, run: (input: Uint8Array) => Uint8Array): Outcome<Uint8Array> {
  if (!decrypt) return success(run(pkcs7_pad(data, block)));
  if (data.length === 0 || data.length % block !== 0) return failure("Invalid padded data");
  return pkcs7_unpad(run(data), block);
}

// RSA-OAEP through the web view's Web Cryptography API.

const RSA_OAEP = { name: "RSA-OAEP", hash: "SHA-256" } as const;

export async function rsa_oaep_encrypt(plaintext: Uint8Array): Promise<{ data: Uint8Array; key: Uint8Array; iv: Uint8Array }> {
  const pair = await crypto.subtle.generateKey({ ...RSA_OAEP, modulusLength: 2048, publicExponent: Uint8Array.of(1, 0, 1) }, true, ["encrypt", "decrypt"]);
  const data = new Uint8Array(await crypto.subtle.encrypt({ name: "RSA-OAEP" }, pair.publicKey, plaintext as BufferSource));
  const key = new Uint8Array(await crypto.subtle.exportKey("pkcs8", pair.privateKey));
  return { data, key, iv: new Uint8Array(0) };
}

export async function rsa_oaep_decrypt(data: Uint8Array, key: Uint8Array): Promise<Uint8Array> {
  const private_key = await crypto.subtle.importKey("pkcs8", key as BufferSource, RSA_OAEP, false, ["decrypt"]);
  return new Uint8Array(await crypto.subtle.decrypt({ name: "RSA-OAEP" }, private_key, data as BufferSource));
}

// The package.

export interface CipherPackage {
  version: 1;
  mode: CipherMode;
  aesKeyBits?: AesKeyBits;
  iv: string;
  data: string;
}

export function encode_cipher_package(pkg: CipherPackage): string {
  const ordered = is_aes_mode(pkg.mode) ? { version: 1, mode: pkg.mode, aesKeyBits: pkg.aesKeyBits, iv: pkg.iv, data: pkg.data } : { version: 1, mode: pkg.mode, iv: pkg.iv, data: pkg.data };
  return bytes_to_base64(utf8_bytes(JSON.stringify(ordered)));
}

/** The longest package text the page accepts: far above what 64 KiB of plaintext makes, far below what would stall it. */
export const MAX_PACKAGE_TEXT = 1 << 20;

export interface DecodedPackage {
  mode: CipherMode;
  aesKeyBits: AesKeyBits | null;
  iv: Uint8Array;
  data: Uint8Array;
}

const is_object = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

export function decode_cipher_package(text: string): Outcome<DecodedPackage> {
  if (text.length > MAX_PACKAGE_TEXT) return failure("Invalid cipher package");
  const bytes = base64_to_bytes(text);
  const json = bytes && strict_utf8(bytes);
  let value: unknown;
  try {
    value = json === null ? undefined : JSON.parse(json);
  } catch {
    value = undefined;
  }
  if (!is_object(value)) return failure("Invalid cipher package");
  if (value.version !== 1 || !is_cipher_mode(value.mode)) return failure("Unsupported cipher package");
  const mode = value.mode;
  let aesKeyBits: AesKeyBits | null = null;
  if (is_aes_mode(mode)) {
    if (!AES_KEY_BITS.includes(value.aesKeyBits as AesKeyBits)) return failure("Invalid AES key size");
    aesKeyBits = value.aesKeyBits as AesKeyBits;
  }
  const members: Record<"iv" | "data", Uint8Array> = { iv: new Uint8Array(0), data: new Uint8Array(0) };
  for (const name of ["iv", "data"] as const) {
    const member = value[name];
    const decoded = typeof member === "string" ? base64_to_bytes(member) : null;
    if (!decoded) return failure(`Invalid cipher package ${name}`);
    members[name] = decoded;
  }
  return success({ mode, aesKeyBits, ...members });
}

export interface EncryptionResult {
  algorithm: string;
  ciphertext: string;
  key: string;
}

function random_bytes(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  crypto.getRandomValues(bytes);
  return bytes;
}

export async function encrypt_text(mode: CipherMode, text: string, aesKeyBits: AesKeyBits = 256): Promise<Outcome<EncryptionResult>> {
  const plaintext = utf8_bytes(text);
  if (plaintext.length > plaintext_limit(mode)) return failure("Plaintext is too long");
  let key: Uint8Array;
  let iv: Uint8Array;
  let data: Uint8Array;
  if (mode === "rsa-oaep") {
    try {
      ({ data, key, iv } = await rsa_oaep_encrypt(plaintext));
    } catch (error) {
      return failure(error instanceof Error ? error.message : String(error));
    }
  } else {
    key = random_bytes(cipher_key_length(mode, aesKeyBits));
    iv = random_bytes(cipher_iv_length(mode));
    const output = symmetric_crypt(mode, plaintext, key, iv, false);
    if (!output.ok) return output;
    data = output.value;
  }
  const ciphertext = encode_cipher_package({
    version: 1,
    mode,
    ...(is_aes_mode(mode) ? { aesKeyBits } : {}),
    iv: bytes_to_base64(iv),
    data: bytes_to_base64(data),
  });
  return success({ algorithm: cipher_label(mode, aesKeyBits), ciphertext, key: bytes_to_base64(key) });
}

export async function decrypt_text(packageText: string, keyText: string): Promise<Outcome<string>> {
  const decoded = decode_cipher_package(packageText);
  if (!decoded.ok) return decoded;
  const key = base64_to_bytes(keyText);
  if (!key || key.length === 0) return failure("A decryption key is required");
  const { mode, iv, data } = decoded.value;
  let plaintext: Uint8Array;
  if (mode === "rsa-oaep") {
    try {
      plaintext = await rsa_oaep_decrypt(data, key);
    } catch (error) {
      return failure(error instanceof Error ? error.message : String(error));
    }
  } else {
    const output = symmetric_crypt(mode, data, key, iv, true);
    if (!output.ok) return output;
    plaintext = output.value;
  }
  const text = strict_utf8(plaintext, true);
  return text === null ? failure("Decrypted data is not UTF-8 text") : success(text);
}
