// GOST R 34.12-2015 "Kuznyechik", 128-bit block, 256-bit key (RFC 7801); encryption only, which is
// all the counter mode needs. Bytes are in the standard's written order: byte 0 is a15.

import { PI } from "./gost_tables";

/** Coefficients of l over a15 … a0, in GF(2^8) modulo x^8 + x^7 + x^6 + x + 1. */
const L_COEFFICIENTS = [148, 32, 133, 16, 194, 192, 1, 251, 1, 192, 194, 16, 133, 32, 148, 1];

function gf_multiply(a: number, b: number): number {
  let product = 0;
  for (let i = 0; i < 8; i += 1) {
    if (b & 1) product ^= a;
    const high = a & 0x80;
    a = (a << 1) & 0xff;
    if (high) a ^= 0xc3;
    b >>= 1;
  }
  return product;
}

/** L = R^16 applied in place; R puts l(a) in front and drops the last byte. */
function linear(block: Uint8Array) {
  for (let round = 0; round < 16; round += 1) {
    let l = 0;
    for (let i = 0; i < 16; i += 1) l ^= gf_multiply(block[i], L_COEFFICIENTS[i]);
    block.copyWithin(1, 0, 15);
    block[0] = l;
  }
}

/** LS tables: row (position i, byte b) is L of a block holding π(b) at i and zeros elsewhere, as four words. */
const LS = new Int32Array(16 * 256 * 4);
(() => {
  const block = new Uint8Array(16);
  const view = new DataView(block.buffer);
  for (let i = 0; i < 16; i += 1)
    for (let b = 0; b < 256; b += 1) {
      block.fill(0);
      block[i] = PI[b];
      linear(block);
      for (let w = 0; w < 4; w += 1) LS[((i << 8) | b) * 4 + w] = view.getInt32(4 * w);
    }
})();

export type KuznyechikKey = Int32Array; // ten round keys of four big-endian words

function lsx(state: Int32Array, key: Int32Array, key_offset: number, out: Int32Array) {
  let w0 = 0;
  let w1 = 0;
  let w2 = 0;
  let w3 = 0;
  for (let i = 0; i < 16; i += 1) {
    const word = state[i >> 2] ^ key[key_offset + (i >> 2)];
    const byte = (word >>> (24 - 8 * (i & 3))) & 0xff;
    const row = ((i << 8) | byte) * 4;
    w0 ^= LS[row];
    w1 ^= LS[row + 1];
    w2 ^= LS[row + 2];
    w3 ^= LS[row + 3];
  }
  out[0] = w0;
  out[1] = w1;
  out[2] = w2;
  out[3] = w3;
}

export function kuznyechik_key_schedule(key: Uint8Array): KuznyechikKey {
  if (key.length !== 32) throw new RangeError("Kuznyechik takes a 32-byte key");
  const view = new DataView(key.buffer, key.byteOffset, 32);
  const keys = new Int32Array(40);
  for (let w = 0; w < 8; w += 1) keys[w] = view.getInt32(4 * w);
  let a = keys.slice(0, 4);
  let b = keys.slice(4, 8);
  const constant_block = new Uint8Array(16);
  const constant = new Int32Array(4);
  const mixed = new Int32Array(4);
  for (let pair = 1; pair < 5; pair += 1) {
    for (let step = 1; step <= 8; step += 1) {
      constant_block.fill(0);
      constant_block[15] = 8 * (pair - 1) + step;
      linear(constant_block);
      const cv = new DataView(constant_block.buffer);
      for (let w = 0; w < 4; w += 1) constant[w] = cv.getInt32(4 * w);
      // F[C](a, b) = (LSX[C](a) ^ b, a)
      lsx(a, constant, 0, mixed);
      const next = mixed.map((word, w) => word ^ b[w]);
      b = a;
      a = next;
    }
    keys.set(a, 8 * pair);
    keys.set(b, 8 * pair + 4);
  }
  return keys;
}

/** Encrypts one 16-byte block of `input` at `offset` into `out` at the same offset. */
export function kuznyechik_encrypt_block(keys: KuznyechikKey, input: Uint8Array, out: Uint8Array) {
  const view_in = new DataView(input.buffer, input.byteOffset, 16);
  let state = Int32Array.of(view_in.getInt32(0), view_in.getInt32(4), view_in.getInt32(8), view_in.getInt32(12));
  let next = new Int32Array(4);
  for (let round = 0; round < 9; round += 1) {
    lsx(state, keys, 4 * round, next);
    [state, next] = [next, state];
  }
  const view_out = new DataView(out.buffer, out.byteOffset, 16);
  for (let w = 0; w < 4; w += 1) view_out.setInt32(4 * w, state[w] ^ keys[36 + w]);
}
