// GOST R 34.11-2012 (Streebog), 256- and 512-bit digests, in the byte-oriented convention: the first
// input byte is the least significant byte of the standard's message number, and the first digest
// byte is the least significant byte of its digest number.

import { PI, STREEBOG_A, STREEBOG_C } from "./gost_tables";

// A 512-bit value is 16 words of 32 bits, least significant first: words 2i and 2i + 1 are the low
// and high halves of the standard's 64-bit word i.

/** LPS tables: for byte position j of a 64-bit word and byte value b, the 64-bit image of π(b) at j. */
const LPS_LO = new Int32Array(8 * 256);
const LPS_HI = new Int32Array(8 * 256);
(() => {
  const rows = STREEBOG_A.map((hex) => [parseInt(hex.slice(8), 16) | 0, parseInt(hex.slice(0, 8), 16) | 0]);
  for (let j = 0; j < 8; j += 1)
    for (let b = 0; b < 256; b += 1) {
      let lo = 0;
      let hi = 0;
      const value = PI[b];
      for (let bit = 0; bit < 8; bit += 1)
        if ((value >> bit) & 1) {
          const [row_lo, row_hi] = rows[63 - (8 * j + bit)];
          lo ^= row_lo;
          hi ^= row_hi;
        }
      LPS_LO[j * 256 + b] = lo;
      LPS_HI[j * 256 + b] = hi;
    }
})();

function words_of_hex(hex: string): Int32Array {
  const words = new Int32Array(16);
  for (let i = 0; i < 16; i += 1) words[i] = parseInt(hex.slice(hex.length - 8 * (i + 1), hex.length - 8 * i), 16) | 0;
  return words;
}

const C = STREEBOG_C.map(words_of_hex);

/** out = LPS(a ^ b); out may not alias a or b. */
function xlps(a: Int32Array, b: Int32Array, out: Int32Array) {
  const x = XOR_SCRATCH;
  for (let i = 0; i < 16; i += 1) x[i] = a[i] ^ b[i];
  for (let i = 0; i < 8; i += 1) {
    // Byte i of every 64-bit word j of the input.
    const word = i < 4 ? 0 : 1;
    const shift = (i & 3) * 8;
    let lo = 0;
    let hi = 0;
    for (let j = 0; j < 8; j += 1) {
      const index = (j << 8) | ((x[2 * j + word] >>> shift) & 0xff);
      lo ^= LPS_LO[index];
      hi ^= LPS_HI[index];
    }
    out[2 * i] = lo;
    out[2 * i + 1] = hi;
  }
}

const XOR_SCRATCH = new Int32Array(16);
const K = new Int32Array(16);
const K_NEXT = new Int32Array(16);
const T = new Int32Array(16);
const T_NEXT = new Int32Array(16);

/** The compression g_N(h, m), written into h. */
function compress(h: Int32Array, n: Int32Array, m: Int32Array) {
  xlps(h, n, K);
  xlps(K, m, T);
  for (let round = 0; round < 12; round += 1) {
    xlps(K, C[round], K_NEXT);
    K.set(K_NEXT);
    if (round < 11) {
      xlps(T, K, T_NEXT);
      T.set(T_NEXT);
    }
  }
  for (let i = 0; i < 16; i += 1) h[i] ^= T[i] ^ K[i] ^ m[i];
}

/** a += b modulo 2^512. */
function add_512(a: Int32Array, b: Int32Array) {
  let carry = 0;
  for (let i = 0; i < 16; i += 1) {
    const sum = (a[i] >>> 0) + (b[i] >>> 0) + carry;
    a[i] = sum | 0;
    carry = sum > 0xffffffff ? 1 : 0;
  }
}

function read_block(bytes: Uint8Array, offset: number, out: Int32Array) {
  for (let i = 0; i < 16; i += 1) {
    const at = offset + 4 * i;
    out[i] = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24);
  }
}

function streebog(message: Uint8Array, bits: 256 | 512): Uint8Array {
  const h = new Int32Array(16).fill(bits === 256 ? 0x01010101 : 0);
  const n = new Int32Array(16);
  const sigma = new Int32Array(16);
  const zero = new Int32Array(16);
  const m = new Int32Array(16);
  const block_bits = new Int32Array(16);
  block_bits[0] = 512;
  let offset = 0;
  for (; message.length - offset >= 64; offset += 64) {
    read_block(message, offset, m);
    compress(h, n, m);
    add_512(n, block_bits);
    add_512(sigma, m);
  }
  const last = new Uint8Array(64);
  const rest = message.length - offset;
  last.set(message.subarray(offset));
  last[rest] = 0x01;
  read_block(last, 0, m);
  compress(h, n, m);
  const rest_bits = new Int32Array(16);
  rest_bits[0] = rest * 8;
  add_512(n, rest_bits);
  add_512(sigma, m);
  compress(h, zero, n);
  compress(h, zero, sigma);
  const out = new Uint8Array(64);
  for (let i = 0; i < 16; i += 1) for (let k = 0; k < 4; k += 1) out[4 * i + k] = (h[i] >>> (8 * k)) & 0xff;
  return bits === 512 ? out : out.slice(32);
}

export const streebog256 = (message: Uint8Array): Uint8Array => streebog(message, 256);
export const streebog512 = (message: Uint8Array): Uint8Array => streebog(message, 512);
