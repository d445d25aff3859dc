// The workbench's primitives in the browser, for the published vectors: built from the page's
// sources with the page's build, hexadecimal in and out.
import { ctr as aes_ctr, ecb } from "@noble/ciphers/aes.js";
import { chacha20poly1305, xchacha20poly1305 } from "@noble/ciphers/chacha.js";
import bcrypt from "bcryptjs";
import des from "des.js";
import { format_guid, guid_v1, guid_v7 } from "../../tools/random_ids";
import { blowfish_block, blowfish_key_schedule } from "../../tools/workbench/blowfish";
import { CIPHER_MODES, decrypt_text, encrypt_text, symmetric_crypt, type CipherMode } from "../../tools/workbench/cipher_suite";
import { kuznyechik_ctr, magma_ctr } from "../../tools/workbench/gost_ctr";
import { bytes_to_number_le, gost_curve, gost_sign, gost_verify, public_point, vko_256 } from "../../tools/workbench/gost_3410";
import { hash_text_all } from "../../tools/workbench/hash_suite";
import { EXCHANGE_MODES, run_key_exchange, sign_message, SIGNATURE_MODES, verify_signature } from "../../tools/workbench/public_key_suite";
import { kuznyechik_encrypt_block, kuznyechik_key_schedule } from "../../tools/workbench/kuznyechik";
import { magma_encrypt_block, magma_key_schedule } from "../../tools/workbench/magma";
import { streebog256, streebog512 } from "../../tools/workbench/streebog";
import { twofish_block, twofish_key_schedule } from "../../tools/workbench/twofish";

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
const bytes = (text: string) => Uint8Array.from(text.match(/../g) ?? [], (pair) => parseInt(pair, 16));

type CurveText = { p: string; a: string; b: string; q: string; x: string; y: string; cofactor: string; size: number };
const curve_of = (c: CurveText) => gost_curve({ p: BigInt(c.p), a: BigInt(c.a), b: BigInt(c.b), q: BigInt(c.q), x: BigInt(c.x), y: BigInt(c.y), cofactor: BigInt(c.cofactor), size: c.size });

/** The text with its middle character changed to another Base64 letter. */
const change_middle = (text: string) => {
  const middle = Math.floor(text.length / 2);
  return text.slice(0, middle) + (text[middle] === "A" ? "B" : "A") + text.slice(middle + 1);
};

const failure_text = (error: unknown) => (error instanceof Error ? `${error.name}: ${error.message}` : String(error));

/** What the workbench's sections give on this browser's Web Cryptography, mode by mode. */
const workbench = {
  round_trips: async () => {
    const results: Record<string, string> = {};
    for (const { id } of CIPHER_MODES) {
      const text = `Текст для ${id}`;
      const encrypted = await encrypt_text(id, text);
      const decrypted = encrypted.ok ? await decrypt_text(encrypted.value.ciphertext, encrypted.value.key) : encrypted;
      results[id] = decrypted.ok ? (decrypted.value === text ? "round trip" : `changed: ${decrypted.value}`) : decrypted.error;
    }
    return results;
  },
  exchanges: async () => {
    const results: Record<string, string> = {};
    for (const { id } of EXCHANGE_MODES) {
      try {
        const result = await run_key_exchange(id);
        results[id] = result.matches ? `matches, ${result.sharedSecret.length} characters` : "mismatch";
      } catch (error) {
        results[id] = failure_text(error);
      }
    }
    return results;
  },
  signatures: async () => {
    const results: Record<string, string> = {};
    for (const { id } of SIGNATURE_MODES) {
      try {
        const session = await sign_message(id, "подписанный текст");
        const valid = await verify_signature(session, "подписанный текст", session.signature);
        const changed = await verify_signature(session, "подписанный текст", change_middle(session.signature)).catch(() => false);
        results[id] = `${valid ? "valid" : "invalid"}, changed ${changed ? "valid" : "invalid"}`;
      } catch (error) {
        results[id] = failure_text(error);
      }
    }
    return results;
  },
};

const tools = {
  workbench,
  digest: (label: string, text: string) => hash_text_all(text).find((row) => row.label === label)?.value ?? "",
  streebog: (message: string) => [hex(streebog256(bytes(message))), hex(streebog512(bytes(message)))],
  block: (cipher: string, key: string, plain: string) => {
    const out = new Uint8Array(plain.length / 2);
    if (cipher === "kuznyechik") kuznyechik_encrypt_block(kuznyechik_key_schedule(bytes(key)), bytes(plain), out);
    else if (cipher === "magma") magma_encrypt_block(magma_key_schedule(bytes(key)), bytes(plain), out);
    else if (cipher === "twofish") twofish_block(twofish_key_schedule(bytes(key)), bytes(plain), out, false);
    else if (cipher === "blowfish") blowfish_block(blowfish_key_schedule(bytes(key)), bytes(plain), out, false);
    else {
      const engine = des.EDE.create({ type: "encrypt", key: bytes(key), padding: false });
      return hex(Uint8Array.from([...engine.update(bytes(plain)), ...engine.final()]));
    }
    return hex(out);
  },
  gost_ctr: (cipher: string, key: string, iv: string, plain: string) => hex((cipher === "kuznyechik-ctr" ? kuznyechik_ctr : magma_ctr)(bytes(key), bytes(iv), bytes(plain))),
  mode: (mode: CipherMode, key: string, iv: string, plain: string) => {
    const out = symmetric_crypt(mode, bytes(plain), bytes(key), bytes(iv), false);
    return out.ok ? hex(out.value) : out.error;
  },
  aes_ctr_wrap: (key: string) => {
    const out = aes_ctr(bytes(key), new Uint8Array(16).fill(0xff)).encrypt(new Uint8Array(32));
    const stream = ecb(bytes(key), { disablePadding: true }).encrypt(Uint8Array.from([...new Uint8Array(16).fill(0xff), ...new Uint8Array(16)]));
    return hex(out) === hex(stream);
  },
  aead: (name: string, key: string, nonce: string, aad: string, plain: string) =>
    hex((name === "chacha20poly1305" ? chacha20poly1305 : xchacha20poly1305)(bytes(key), bytes(nonce), bytes(aad)).encrypt(new TextEncoder().encode(plain))),
  gost_sign: (curve: CurveText, d: string, e: string, k: string) => {
    const c = curve_of(curve);
    const signature = gost_sign(c, BigInt(d), BigInt(e), () => BigInt(k));
    const valid = gost_verify(c, public_point(c, BigInt(d)), BigInt(e), signature);
    return [`0x${signature.r.toString(16)}`, `0x${signature.s.toString(16)}`, valid] as const;
  },
  vko: (curve: CurveText, d: string, peer: string, ukm: string) => {
    const c = curve_of(curve);
    const point = bytes(peer);
    const peer_point = c.Point.fromAffine({ x: bytes_to_number_le(point.subarray(0, c.size)), y: bytes_to_number_le(point.subarray(c.size)) });
    return hex(vko_256(c, bytes_to_number_le(bytes(d)), peer_point, bytes(ukm)));
  },
  bcrypt: (password: string, salt: string) => bcrypt.hashSync(password, salt),
  guids: (now: number) => {
    const zero = (target: Uint8Array) => target.fill(0);
    return [guid_v1(now, zero), guid_v7(now, zero), format_guid(Uint8Array.from({ length: 16 }, (_, i) => i * 17))];
  },
};

declare global {
  interface Window {
    tools: typeof tools;
  }
}

window.tools = tools;
