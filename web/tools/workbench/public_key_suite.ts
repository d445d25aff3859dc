// Key exchange and signatures with throw-away keys: ECDH P-256, X25519, ECDSA P-256 and Ed25519
// through Web Cryptography; GOST VKO and GOST R 34.10-2012 on the TC26 curve here.

import { base64_to_bytes, bytes_to_base64 } from "../base64";
import { compress_point, derive_k, gost_sign, gost_verify, message_number, public_point, random_private_key, signature_from_bytes, signature_to_bytes, TC26_256_A, vko_256 } from "./gost_3410";

export const EXCHANGE_MODES = [
  { id: "ecdh-p256", label: "ECDH P-256" },
  { id: "x25519", label: "X25519" },
  { id: "gost-vko", label: "ГОСТ VKO 34.10-2012" },
] as const;

export const SIGNATURE_MODES = [
  { id: "ecdsa-p256", label: "ECDSA P-256 / SHA-256" },
  { id: "ed25519", label: "Ed25519" },
  { id: "gost-3410-2012", label: "ГОСТ Р 34.10-2012 / Стрибог-256" },
] as const;

export type ExchangeMode = (typeof EXCHANGE_MODES)[number]["id"];
export type SignatureMode = (typeof SIGNATURE_MODES)[number]["id"];

export const mode_label = (modes: readonly { id: string; label: string }[], id: string) => modes.find((mode) => mode.id === id)?.label ?? id;

export interface ExchangeResult {
  algorithm: string;
  alicePublicKey: string;
  bobPublicKey: string;
  sharedSecret: string;
  matches: boolean;
}

const equal_bytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((byte, i) => byte === b[i]);

function random_bytes(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  crypto.getRandomValues(bytes);
  return bytes;
}

const WEB_EXCHANGE: Record<"ecdh-p256" | "x25519", EcKeyGenParams | Algorithm> = {
  "ecdh-p256": { name: "ECDH", namedCurve: "P-256" },
  x25519: { name: "X25519" },
};

async function web_exchange(mode: "ecdh-p256" | "x25519") {
  const algorithm = WEB_EXCHANGE[mode];
  const [alice, bob] = (await Promise.all([crypto.subtle.generateKey(algorithm, true, ["deriveBits"]), crypto.subtle.generateKey(algorithm, true, ["deriveBits"])])) as CryptoKeyPair[];
  const derive = (own: CryptoKeyPair, other: CryptoKeyPair) => crypto.subtle.deriveBits({ name: algorithm.name, public: other.publicKey } as EcdhKeyDeriveParams, own.privateKey, 256);
  const [alice_secret, bob_secret] = await Promise.all([derive(alice, bob), derive(bob, alice)]);
  const [alice_public, bob_public] = await Promise.all([crypto.subtle.exportKey("spki", alice.publicKey), crypto.subtle.exportKey("spki", bob.publicKey)]);
  return { alice: new Uint8Array(alice_public), bob: new Uint8Array(bob_public), alice_secret: new Uint8Array(alice_secret), bob_secret: new Uint8Array(bob_secret) };
}

function gost_exchange() {
  const curve = TC26_256_A;
  const alice = random_private_key(curve);
  const bob = random_private_key(curve);
  const ukm = random_bytes(8); // shared by both sides, not shown
  const alice_point = public_point(curve, alice);
  const bob_point = public_point(curve, bob);
  return {
    alice: compress_point(alice_point),
    bob: compress_point(bob_point),
    alice_secret: vko_256(curve, alice, curve.Point.fromBytes(compress_point(bob_point)), ukm),
    bob_secret: vko_256(curve, bob, curve.Point.fromBytes(compress_point(alice_point)), ukm),
  };
}

export async function run_key_exchange(mode: ExchangeMode): Promise<ExchangeResult> {
  const run = mode === "gost-vko" ? gost_exchange() : await web_exchange(mode);
  return {
    algorithm: mode_label(EXCHANGE_MODES, mode),
    alicePublicKey: bytes_to_base64(run.alice),
    bobPublicKey: bytes_to_base64(run.bob),
    sharedSecret: bytes_to_base64(run.alice_secret),
    matches: equal_bytes(run.alice_secret, run.bob_secret),
  };
}

export interface SignatureSession {
  algorithm: string;
  publicKey: string;
  signature: string;
  verify: (message: Uint8Array, signature: Uint8Array) => Promise<boolean>;
}

const WEB_SIGNATURE: Record<"ecdsa-p256" | "ed25519", { key: EcKeyGenParams | Algorithm; sign: EcdsaParams | Algorithm }> = {
  "ecdsa-p256": { key: { name: "ECDSA", namedCurve: "P-256" }, sign: { name: "ECDSA", hash: "SHA-256" } as EcdsaParams },
  ed25519: { key: { name: "Ed25519" }, sign: { name: "Ed25519" } },
};

async function web_sign(mode: "ecdsa-p256" | "ed25519", message: Uint8Array): Promise<SignatureSession> {
  const { key, sign } = WEB_SIGNATURE[mode];
  const pair = (await crypto.subtle.generateKey(key, true, ["sign", "verify"])) as CryptoKeyPair;
  const signature = new Uint8Array(await crypto.subtle.sign(sign, pair.privateKey, message as BufferSource));
  const publicKey = new Uint8Array(await crypto.subtle.exportKey("spki", pair.publicKey));
  return {
    algorithm: mode_label(SIGNATURE_MODES, mode),
    publicKey: bytes_to_base64(publicKey),
    signature: bytes_to_base64(signature),
    verify: (text, candidate) => crypto.subtle.verify(sign, pair.publicKey, candidate as BufferSource, text as BufferSource),
  };
}

function gost_session(message: Uint8Array): SignatureSession {
  const curve = TC26_256_A;
  const d = random_private_key(curve);
  const point = public_point(curve, d);
  const e = message_number(curve, message);
  const signature = gost_sign(curve, d, e, () => derive_k(curve, d, e, random_bytes(32)));
  return {
    algorithm: mode_label(SIGNATURE_MODES, "gost-3410-2012"),
    publicKey: bytes_to_base64(compress_point(point)),
    signature: bytes_to_base64(signature_to_bytes(curve, signature)),
    verify: async (text, candidate) => {
      const parsed = signature_from_bytes(curve, candidate);
      if (!parsed) throw new Error("A GOST signature is 64 bytes");
      return gost_verify(curve, point, message_number(curve, text), parsed);
    },
  };
}

export async function sign_message(mode: SignatureMode, text: string): Promise<SignatureSession> {
  const message = new TextEncoder().encode(text);
  return mode === "gost-3410-2012" ? gost_session(message) : web_sign(mode, message);
}

/** The session's check of a text and a Base64 signature; a text that is no Base64 fails. */
export async function verify_signature(session: SignatureSession, text: string, signatureText: string): Promise<boolean> {
  const signature = base64_to_bytes(signatureText);
  if (!signature) throw new Error("The signature is not Base64");
  return session.verify(new TextEncoder().encode(text), signature);
}
