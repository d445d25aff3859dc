// GOST R 34.12-2015 "Magma", 64-bit block, 256-bit key (RFC 8891), with the standard's substitution
// and byte order; encryption only, which is all the counter mode needs.

/** π0 … π7: π0 substitutes the least significant four bits. */
const SUBSTITUTION: readonly (readonly number[])[] = [
  [12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1],
  [6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15],
  [11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0],
  [12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11],
  [7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12],
  [5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0],
  [8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7],
  [1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2],
];

/** Byte tables of t: four tables of 256, one per byte of the 32-bit word (0 the least significant). */
const T_BYTES = (() => {
  const tables = new Uint32Array(4 * 256);
  for (let k = 0; k < 4; k += 1)
    for (let b = 0; b < 256; b += 1) {
      const low = SUBSTITUTION[2 * k][b & 15];
      const high = SUBSTITUTION[2 * k + 1][b >> 4];
      tables[k * 256 + b] = ((high << 4) | low) << (8 * k);
    }
  return tables;
})();

function g(key: number, a: number): number {
  const sum = (a + key) >>> 0;
  const t = T_BYTES[sum & 0xff] | T_BYTES[256 + ((sum >>> 8) & 0xff)] | T_BYTES[512 + ((sum >>> 16) & 0xff)] | T_BYTES[768 + (sum >>> 24)];
  return ((t << 11) | (t >>> 21)) >>> 0;
}

export type MagmaKey = Uint32Array; // the 32 round keys

export function magma_key_schedule(key: Uint8Array): MagmaKey {
  if (key.length !== 32) throw new RangeError("Magma takes a 32-byte key");
  const view = new DataView(key.buffer, key.byteOffset, 32);
  const k = Array.from({ length: 8 }, (_, i) => view.getUint32(4 * i));
  return Uint32Array.from([...k, ...k, ...k, ...k.slice().reverse()]);
}

/** Encrypts one 8-byte block (a1 the first four bytes, big-endian). */
export function magma_encrypt_block(keys: MagmaKey, input: Uint8Array, out: Uint8Array) {
  const view_in = new DataView(input.buffer, input.byteOffset, 8);
  let a1 = view_in.getUint32(0);
  let a0 = view_in.getUint32(4);
  for (let round = 0; round < 31; round += 1) {
    const next = (g(keys[round], a0) ^ a1) >>> 0;
    a1 = a0;
    a0 = next;
  }
  const view_out = new DataView(out.buffer, out.byteOffset, 8);
  view_out.setUint32(0, (g(keys[31], a0) ^ a1) >>> 0);
  view_out.setUint32(4, a0);
}
