// Twofish (Schneier et al., 1998) with 128-, 192- and 256-bit keys, built from the q permutations'
// nibble tables and the MDS and RS matrices of the cipher as its authors published it.

const Q_NIBBLES: readonly (readonly (readonly number[])[])[] = [
  [
    [8, 1, 7, 13, 6, 15, 3, 2, 0, 11, 5, 9, 14, 12, 10, 4],
    [14, 12, 11, 8, 1, 2, 3, 5, 15, 4, 10, 6, 7, 0, 9, 13],
    [11, 10, 5, 14, 6, 13, 9, 0, 12, 8, 15, 3, 2, 4, 7, 1],
    [13, 7, 15, 4, 1, 2, 6, 14, 9, 11, 3, 0, 8, 5, 12, 10],
  ],
  [
    [2, 8, 11, 13, 15, 7, 6, 14, 3, 1, 9, 4, 0, 10, 12, 5],
    [1, 14, 2, 11, 4, 12, 3, 7, 6, 13, 10, 5, 15, 9, 0, 8],
    [4, 12, 7, 5, 1, 6, 9, 10, 0, 14, 13, 8, 2, 11, 3, 15],
    [11, 9, 5, 1, 12, 3, 13, 14, 6, 4, 7, 15, 2, 0, 8, 10],
  ],
];

const ror4 = (x: number) => ((x >> 1) | (x << 3)) & 15;

function q_permutation(t: readonly (readonly number[])[]): Uint8Array {
  const table = new Uint8Array(256);
  for (let x = 0; x < 256; x += 1) {
    let a = x >> 4;
    let b = x & 15;
    for (let stage = 0; stage < 2; stage += 1) {
      const a1 = a ^ b;
      const b1 = (a ^ ror4(b) ^ ((8 * a) & 15)) & 15;
      a = t[2 * stage][a1];
      b = t[2 * stage + 1][b1];
    }
    table[x] = (b << 4) | a;
  }
  return table;
}

const Q0 = q_permutation(Q_NIBBLES[0]);
const Q1 = q_permutation(Q_NIBBLES[1]);

function gf_multiply(a: number, b: number, polynomial: number): number {
  let product = 0;
  for (; b > 0; b >>= 1) {
    if (b & 1) product ^= a;
    a <<= 1;
    if (a & 0x100) a ^= polynomial;
  }
  return product;
}

const MDS = [
  [0x01, 0xef, 0x5b, 0x5b],
  [0x5b, 0xef, 0xef, 0x01],
  [0xef, 0x5b, 0x01, 0xef],
  [0xef, 0x01, 0xef, 0x5b],
];
const RS = [
  [0x01, 0xa4, 0x55, 0x87, 0x5a, 0x58, 0xdb, 0x9e],
  [0xa4, 0x56, 0x82, 0xf3, 0x1e, 0xc6, 0x68, 0xe5],
  [0x02, 0xa1, 0xfc, 0xc1, 0x47, 0xae, 0x3d, 0x19],
  [0xa4, 0x55, 0x87, 0x5a, 0x58, 0xdb, 0x9e, 0x03],
];

/** Column j of the MDS product for each byte value, as a little-endian word. */
const MDS_COLUMNS = Array.from({ length: 4 }, (_, column) =>
  Uint32Array.from({ length: 256 }, (_, byte) => MDS.reduce((word, row, i) => word | (gf_multiply(byte, row[column], 0x169) << (8 * i)), 0) >>> 0),
);

const rol = (x: number, n: number) => ((x << n) | (x >>> (32 - n))) >>> 0;
const byte_of = (word: number, i: number) => (word >>> (8 * i)) & 0xff;

// The q chains of h, position by position: which permutation each stage applies.
const CHAINS: readonly (readonly Uint8Array[])[] = [
  [Q1, Q1, Q0, Q0, Q1],
  [Q0, Q1, Q1, Q0, Q0],
  [Q0, Q0, Q0, Q1, Q1],
  [Q1, Q0, Q1, Q1, Q0],
];

/** Byte i of X through its chain of h with the key words L (the stages of L4 and L3 only for longer keys). */
function h_byte(i: number, value: number, list: readonly number[]): number {
  const chain = CHAINS[i];
  let y = value;
  if (list.length === 4) y = chain[0][y] ^ byte_of(list[3], i);
  if (list.length >= 3) y = chain[1][y] ^ byte_of(list[2], i);
  y = chain[2][y] ^ byte_of(list[1], i);
  y = chain[3][y] ^ byte_of(list[0], i);
  return chain[4][y];
}

/** h(X, L): each byte through its own chain, then the MDS product mixes them. */
function h(x: number, list: readonly number[]): number {
  let word = 0;
  for (let i = 0; i < 4; i += 1) word ^= MDS_COLUMNS[i][h_byte(i, byte_of(x, i), list)];
  return word >>> 0;
}

export interface TwofishKey {
  subkeys: Uint32Array;
  /** The key-dependent S-boxes folded with the MDS matrix: g(X) is the XOR of table i at byte i of X. */
  g_tables: Uint32Array[];
}

export function twofish_key_schedule(key: Uint8Array): TwofishKey {
  if (key.length !== 16 && key.length !== 24 && key.length !== 32) throw new RangeError("Twofish takes a key of 16, 24 or 32 bytes");
  const k = key.length / 8;
  const view = new DataView(key.buffer, key.byteOffset, key.length);
  const words = Array.from({ length: 2 * k }, (_, i) => view.getUint32(4 * i, true));
  const even = words.filter((_, i) => i % 2 === 0);
  const odd = words.filter((_, i) => i % 2 === 1);
  const s_words = Array.from(
    { length: k },
    (_, i) => RS.reduce((word, row, r) => word | (row.reduce((sum, entry, j) => sum ^ gf_multiply(key[8 * i + j], entry, 0x14d), 0) << (8 * r)), 0) >>> 0,
  ).reverse();
  const subkeys = new Uint32Array(40);
  const rho = 0x01010101;
  for (let i = 0; i < 20; i += 1) {
    const a = h(Math.imul(2 * i, rho) >>> 0, even);
    const b = rol(h(Math.imul(2 * i + 1, rho) >>> 0, odd), 8);
    subkeys[2 * i] = (a + b) >>> 0;
    subkeys[2 * i + 1] = rol((a + 2 * b) >>> 0, 9);
  }
  const g_tables = Array.from({ length: 4 }, (_, i) => Uint32Array.from({ length: 256 }, (_, b) => MDS_COLUMNS[i][h_byte(i, b, s_words)]));
  return { subkeys, g_tables };
}

function g(key: TwofishKey, x: number): number {
  const t = key.g_tables;
  return (t[0][x & 0xff] ^ t[1][(x >>> 8) & 0xff] ^ t[2][(x >>> 16) & 0xff] ^ t[3][x >>> 24]) >>> 0;
}

export function twofish_block(key: TwofishKey, input: Uint8Array, out: Uint8Array, decrypt: boolean) {
  const view_in = new DataView(input.buffer, input.byteOffset, 16);
  const K = key.subkeys;
  const r = [0, 1, 2, 3].map((i) => (view_in.getUint32(4 * i, true) ^ K[decrypt ? i + 4 : i]) >>> 0);
  for (let step = 0; step < 16; step += 1) {
    const round = decrypt ? 15 - step : step;
    const t0 = g(key, r[0]);
    const t1 = g(key, rol(r[1], 8));
    const f0 = (t0 + t1 + K[2 * round + 8]) >>> 0;
    const f1 = (t0 + 2 * t1 + K[2 * round + 9]) >>> 0;
    let r2: number;
    let r3: number;
    if (decrypt) {
      r2 = (rol(r[2], 1) ^ f0) >>> 0;
      r3 = rol((r[3] ^ f1) >>> 0, 31);
    } else {
      r2 = rol((r[2] ^ f0) >>> 0, 31);
      r3 = (rol(r[3], 1) ^ f1) >>> 0;
    }
    r.splice(0, 4, r2, r3, r[0], r[1]);
  }
  const view_out = new DataView(out.buffer, out.byteOffset, 16);
  for (let i = 0; i < 4; i += 1) view_out.setUint32(4 * i, (r[(i + 2) % 4] ^ K[decrypt ? i : i + 4]) >>> 0, true);
}
