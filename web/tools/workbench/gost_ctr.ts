// The counter mode of GOST R 34.13-2015 for Kuznyechik and Magma: counter block i is the IV (half a
// block) followed by i as a big-endian number of the other half; the keystream is XORed over the
// data and its last block cut to the data's length. Encrypting and decrypting are the same.

import { kuznyechik_encrypt_block, kuznyechik_key_schedule } from "./kuznyechik";
import { magma_encrypt_block, magma_key_schedule } from "./magma";

type BlockEncrypt = (input: Uint8Array, out: Uint8Array) => void;

function ctr(block_size: number, encrypt: BlockEncrypt, iv: Uint8Array, data: Uint8Array): Uint8Array {
  if (iv.length !== block_size / 2) throw new RangeError(`the IV must be ${block_size / 2} bytes`);
  const out = new Uint8Array(data.length);
  const counter = new Uint8Array(block_size);
  const stream = new Uint8Array(block_size);
  counter.set(iv);
  for (let offset = 0, index = 0; offset < data.length; offset += block_size, index += 1) {
    let n = index;
    for (let i = block_size - 1; i >= block_size / 2; i -= 1) {
      counter[i] = n & 0xff;
      n = Math.floor(n / 256);
    }
    encrypt(counter, stream);
    const end = Math.min(block_size, data.length - offset);
    for (let i = 0; i < end; i += 1) out[offset + i] = data[offset + i] ^ stream[i];
  }
  return out;
}

export function kuznyechik_ctr(key: Uint8Array, iv: Uint8Array, data: Uint8Array): Uint8Array {
  const keys = kuznyechik_key_schedule(key);
  return ctr(16, (input, out) => kuznyechik_encrypt_block(keys, input, out), iv, data);
}

export function magma_ctr(key: Uint8Array, iv: Uint8Array, data: Uint8Array): Uint8Array {
  const keys = magma_key_schedule(key);
  return ctr(8, (input, out) => magma_encrypt_block(keys, input, out), iv, data);
}
