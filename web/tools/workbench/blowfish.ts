// Blowfish (Schneier, 1993) with keys of 4 to 56 bytes; its initial tables are the hexadecimal
// digits of π's fraction, worked out here once on first use.

const TABLE_WORDS = 18 + 4 * 256;

function arctan_of_inverse(x: bigint, one: bigint): bigint {
  let sum = 0n;
  let term = one / x;
  let sign = 1n;
  const square = x * x;
  for (let n = 1n; term !== 0n; n += 2n, sign = -sign) {
    sum += (sign * term) / n;
    term /= square;
  }
  return sum;
}

let pi_words: Uint32Array | null = null;

/** The first 1042 32-bit words of π's fraction in hexadecimal (Machin's formula, 64 guard bits). */
function pi_fraction_words(): Uint32Array {
  if (pi_words) return pi_words;
  const bits = BigInt(TABLE_WORDS * 32 + 64);
  const one = 1n << bits;
  const pi = 16n * arctan_of_inverse(5n, one) - 4n * arctan_of_inverse(239n, one);
  let fraction = (pi - (3n << bits)) >> 64n;
  const words = new Uint32Array(TABLE_WORDS);
  for (let i = TABLE_WORDS - 1; i >= 0; i -= 1) {
    words[i] = Number(fraction & 0xffffffffn);
    fraction >>= 32n;
  }
  pi_words = words;
  return words;
}

export interface BlowfishKey {
  p: Uint32Array;
  s: Uint32Array;
}

function f(s: Uint32Array, x: number): number {
  return ((((s[x >>> 24] + s[256 + ((x >>> 16) & 0xff)]) ^ s[512 + ((x >>> 8) & 0xff)]) >>> 0) + s[768 + (x & 0xff)]) >>> 0;
}

function encrypt_words(key: BlowfishKey, block: Uint32Array) {
  let left = block[0];
  let right = block[1];
  for (let i = 0; i < 16; i += 1) {
    left = (left ^ key.p[i]) >>> 0;
    right = (right ^ f(key.s, left)) >>> 0;
    [left, right] = [right, left];
  }
  [left, right] = [right, left];
  block[0] = (left ^ key.p[17]) >>> 0;
  block[1] = (right ^ key.p[16]) >>> 0;
}

function decrypt_words(key: BlowfishKey, block: Uint32Array) {
  let left = block[0];
  let right = block[1];
  for (let i = 17; i > 1; i -= 1) {
    left = (left ^ key.p[i]) >>> 0;
    right = (right ^ f(key.s, left)) >>> 0;
    [left, right] = [right, left];
  }
  [left, right] = [right, left];
  block[0] = (left ^ key.p[0]) >>> 0;
  block[1] = (right ^ key.p[1]) >>> 0;
}

export function blowfish_key_schedule(key: Uint8Array): BlowfishKey {
  if (key.length < 4 || key.length > 56) throw new RangeError("Blowfish takes a key of 4 to 56 bytes");
  const words = pi_fraction_words();
  const schedule: BlowfishKey = { p: words.slice(0, 18), s: words.slice(18) };
  for (let i = 0, at = 0; i < 18; i += 1) {
    let word = 0;
    for (let j = 0; j < 4; j += 1, at = (at + 1) % key.length) word = (word << 8) | key[at];
    schedule.p[i] = (schedule.p[i] ^ word) >>> 0;
  }
  const block = new Uint32Array(2);
  for (let i = 0; i < 18; i += 2) {
    encrypt_words(schedule, block);
    schedule.p.set(block, i);
  }
  for (let i = 0; i < 1024; i += 2) {
    encrypt_words(schedule, block);
    schedule.s.set(block, i);
  }
  return schedule;
}

/** One 8-byte block, big-endian halves, in either direction. */
export function blowfish_block(key: BlowfishKey, input: Uint8Array, out: Uint8Array, decrypt: boolean) {
  const view_in = new DataView(input.buffer, input.byteOffset, 8);
  const block = Uint32Array.of(view_in.getUint32(0), view_in.getUint32(4));
  (decrypt ? decrypt_words : encrypt_words)(key, block);
  const view_out = new DataView(out.buffer, out.byteOffset, 8);
  view_out.setUint32(0, block[0]);
  view_out.setUint32(4, block[1]);
}
