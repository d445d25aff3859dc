// PKCS#7 padding and CBC over any block cipher.

export type Outcome<T> = { ok: true; value: T } | { ok: false; error: string };

export const success = <T>(value: T): Outcome<T> => ({ ok: true, value });
export const failure = <T = never>(error: string): Outcome<T> => ({ ok: false, error });

/** Appends n bytes of value n, n = block - (length mod block): an aligned input gains a whole block. */
export function pkcs7_pad(data: Uint8Array, block: number): Uint8Array {
  const n = block - (data.length % block);
  const out = new Uint8Array(data.length + n);
  out.set(data);
  out.fill(n, data.length);
  return out;
}

export function pkcs7_unpad(data: Uint8Array, block: number): Outcome<Uint8Array> {
  if (data.length === 0 || data.length % block !== 0) return failure("Invalid padded data");
  const n = data[data.length - 1];
  if (n === 0 || n > block || n > data.length) return failure("Invalid padding");
  for (let i = data.length - n; i < data.length; i += 1) if (data[i] !== n) return failure("Invalid padding");
  return success(data.slice(0, data.length - n));
}

/** Encrypts or decrypts one block of `input` into `out`. */
export type BlockFunction = (input: Uint8Array, out: Uint8Array, decrypt: boolean) => void;

/** CBC over whole blocks; decrypting an incomplete last block fails. */
export function cbc(block: number, cipher: BlockFunction, iv: Uint8Array, data: Uint8Array, decrypt: boolean): Outcome<Uint8Array> {
  if (iv.length !== block) return failure("Invalid IV length");
  if (data.length % block !== 0) return failure("Invalid padded data");
  const out = new Uint8Array(data.length);
  let previous = iv.slice();
  const mixed = new Uint8Array(block);
  for (let offset = 0; offset < data.length; offset += block) {
    const chunk = data.subarray(offset, offset + block);
    const target = out.subarray(offset, offset + block);
    if (decrypt) {
      cipher(chunk, target, true);
      for (let i = 0; i < block; i += 1) target[i] ^= previous[i];
      previous = chunk.slice();
    } else {
      for (let i = 0; i < block; i += 1) mixed[i] = chunk[i] ^ previous[i];
      cipher(mixed, target, false);
      previous = target;
    }
  }
  return success(out);
}
