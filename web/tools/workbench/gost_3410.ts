// GOST R 34.10-2012 signatures and the VKO key agreement of RFC 7836 over a curve given as a
// parameter; the point arithmetic is @noble/curves' short Weierstrass code.

import { weierstrass, type WeierstrassPoint, type WeierstrassPointCons } from "@noble/curves/abstract/weierstrass.js";
import { streebog256 } from "./streebog";

export interface GostCurve {
  Point: WeierstrassPointCons<bigint>;
  q: bigint;
  cofactor: bigint;
  /** Bytes of one coordinate. */
  size: number;
}

interface CurveParameters {
  p: bigint;
  a: bigint;
  b: bigint;
  q: bigint;
  x: bigint;
  y: bigint;
  cofactor: bigint;
  size: number;
}

export function gost_curve(parameters: CurveParameters): GostCurve {
  const { p, a, b, q, x, y, cofactor, size } = parameters;
  const Point = weierstrass({ p, n: q, h: cofactor, a, b, Gx: x, Gy: y });
  return { Point, q, cofactor, size };
}

/** id-tc26-gost-3410-2012-256-paramSetA (1.2.643.7.1.2.1.1.1), a twisted Edwards curve in its Weierstrass form. */
export const TC26_256_A = gost_curve({
  p: 0xfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffd97n,
  a: 0xc2173f1513981673af4892c23035a27ce25e2013bf95aa33b22c656f277e7335n,
  b: 0x295f9bae7428ed9ccc20e7c359a9d41a22fccd9108e17bf7ba9337a6f8ae9513n,
  q: 0x400000000000000000000000000000000fd8cddfc87b6635c115af556c360c67n,
  x: 0x91e38443a5e82c0d880923425712b2bb658b9196932e02c78b2582fe742daa28n,
  y: 0x32879423ab1a0375895786c4bb46e9565fde0b5344766740af268adb32322e5cn,
  cofactor: 4n,
  size: 32,
});

const mod = (value: bigint, modulus: bigint) => ((value % modulus) + modulus) % modulus;

function inverse(value: bigint, modulus: bigint): bigint {
  let [a, b, x, y] = [mod(value, modulus), modulus, 1n, 0n];
  while (b !== 0n) {
    const quotient = a / b;
    [a, b, x, y] = [b, a - quotient * b, y, x - quotient * y];
  }
  return mod(x, modulus);
}

export const bytes_to_number_be = (bytes: Uint8Array): bigint => bytes.reduce((n, byte) => (n << 8n) | BigInt(byte), 0n);
export const bytes_to_number_le = (bytes: Uint8Array): bigint => bytes_to_number_be(bytes.slice().reverse());

export function number_to_bytes_be(value: bigint, length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  for (let i = length - 1; i >= 0; i -= 1) {
    bytes[i] = Number(value & 0xffn);
    value >>= 8n;
  }
  return bytes;
}

export const number_to_bytes_le = (value: bigint, length: number): Uint8Array => number_to_bytes_be(value, length).reverse();

/**
 * The number e that is signed: the Streebog-256 digest read as the standard's number (its bytes
 * little-endian, as Streebog writes its least significant byte first), modulo q; zero counts as 1.
 */
export function digest_number(curve: GostCurve, digest: Uint8Array): bigint {
  const e = bytes_to_number_le(digest) % curve.q;
  return e === 0n ? 1n : e;
}

export const message_number = (curve: GostCurve, message: Uint8Array) => digest_number(curve, streebog256(message));

// HMAC over Streebog-256 (block of 64 bytes), for the derivation of k.
function hmac_streebog256(key: Uint8Array, ...parts: Uint8Array[]): Uint8Array {
  const block = new Uint8Array(64);
  block.set(key.length > 64 ? streebog256(key) : key);
  const inner = concat(
    block.map((b) => b ^ 0x36),
    ...parts,
  );
  return streebog256(
    concat(
      block.map((b) => b ^ 0x5c),
      streebog256(inner),
    ),
  );
}

function concat(...parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

/** k as RFC 6979 derives it (HMAC_DRBG over HMAC-Streebog-256), with extra random input (its section 3.6). */
export function derive_k(curve: GostCurve, d: bigint, e: bigint, extra: Uint8Array): bigint {
  const q_bits = curve.q.toString(2).length;
  const q_bytes = Math.ceil(q_bits / 8);
  const seed = concat(number_to_bytes_be(d, q_bytes), number_to_bytes_be(e % curve.q, q_bytes), extra);
  let v: Uint8Array = new Uint8Array(32).fill(1);
  let k: Uint8Array = new Uint8Array(32);
  k = hmac_streebog256(k, v, Uint8Array.of(0), seed);
  v = hmac_streebog256(k, v);
  k = hmac_streebog256(k, v, Uint8Array.of(1), seed);
  v = hmac_streebog256(k, v);
  for (;;) {
    let t: Uint8Array = new Uint8Array(0);
    while (t.length < q_bytes) {
      v = hmac_streebog256(k, v);
      t = concat(t, v);
    }
    const candidate = bytes_to_number_be(t) >> BigInt(t.length * 8 - q_bits);
    if (candidate >= 1n && candidate < curve.q) return candidate;
    k = hmac_streebog256(k, v, Uint8Array.of(0));
    v = hmac_streebog256(k, v);
  }
}

export interface GostSignature {
  r: bigint;
  s: bigint;
}

/** Signs the number e with the private key d; `next_k` gives the secret numbers to try. */
export function gost_sign(curve: GostCurve, d: bigint, e: bigint, next_k: () => bigint): GostSignature {
  for (;;) {
    const k = next_k();
    const r = mod(curve.Point.BASE.multiply(k).toAffine().x, curve.q);
    if (r === 0n) continue;
    const s = mod(r * d + k * e, curve.q);
    if (s !== 0n) return { r, s };
  }
}

export function gost_verify(curve: GostCurve, publicPoint: WeierstrassPoint<bigint>, e: bigint, { r, s }: GostSignature): boolean {
  const { q } = curve;
  if (r <= 0n || r >= q || s <= 0n || s >= q) return false;
  const v = inverse(e, q);
  const z1 = mod(s * v, q);
  const z2 = mod(-r * v, q);
  const point = curve.Point.BASE.multiplyUnsafe(z1).add(publicPoint.multiplyUnsafe(z2));
  if (point.is0()) return false;
  return mod(point.toAffine().x, q) === r;
}

/** r then s, each big-endian over the coordinate size; null unless exactly that long. */
export function signature_from_bytes(curve: GostCurve, bytes: Uint8Array): GostSignature | null {
  if (bytes.length !== 2 * curve.size) return null;
  return { r: bytes_to_number_be(bytes.subarray(0, curve.size)), s: bytes_to_number_be(bytes.subarray(curve.size)) };
}

export const signature_to_bytes = (curve: GostCurve, { r, s }: GostSignature) => concat(number_to_bytes_be(r, curve.size), number_to_bytes_be(s, curve.size));

/** A random private key from 1 to q - 1. */
export function random_private_key(curve: GostCurve, fill: (bytes: Uint8Array) => void = (b) => crypto.getRandomValues(b)): bigint {
  const bytes = new Uint8Array(curve.size + 16); // the extra bytes make the reduction's bias negligible
  fill(bytes);
  return (bytes_to_number_be(bytes) % (curve.q - 1n)) + 1n;
}

export const public_point = (curve: GostCurve, d: bigint) => curve.Point.BASE.multiply(d);

/** The compressed form: 02 or 03 (y even or odd), then x big-endian. */
export const compress_point = (point: WeierstrassPoint<bigint>): Uint8Array => point.toBytes(true);

/** The UKM read little-endian, as RFC 7836 defines it; zero counts as 1. */
export function ukm_number(ukm: Uint8Array): bigint {
  const value = bytes_to_number_le(ukm);
  return value === 0n ? 1n : value;
}

/** VKO GOST R 34.10-2012 with a 256-bit result (RFC 7836, section 4.3.1). */
export function vko_256(curve: GostCurve, d: bigint, peer: WeierstrassPoint<bigint>, ukm: Uint8Array): Uint8Array {
  const scalar = mod(curve.cofactor * ukm_number(ukm) * d, curve.q);
  const { x, y } = peer.multiply(scalar).toAffine();
  return streebog256(concat(number_to_bytes_le(x, curve.size), number_to_bytes_le(y, curve.size)));
}
