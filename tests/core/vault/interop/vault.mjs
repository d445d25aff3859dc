// An independent reader and writer of the vault file, used by the test suite to check that the client
// writes and reads exactly the documented format: "QORVLT01", 16-byte salt, 12-byte nonce, AES-256-GCM
// ciphertext and 16-byte tag, the key from Argon2id (v=0x13, 19456 KiB, 2 passes, 1 lane, 32 bytes) and the
// magic as associated data.
//
//   node vault.mjs selfcheck                       checks the Argon2id code against RFC 9106 section 5.3
//   node vault.mjs derive PASSPHRASE SALT_HEX      prints the derived key in hex
//   node vault.mjs seal PASSPHRASE PAYLOAD OUT     writes a vault file holding the payload file's bytes
//   node vault.mjs open PASSPHRASE VAULT           writes the decrypted payload to standard output
import { argon2id } from '@noble/hashes/argon2.js';
import { createCipheriv, createDecipheriv, randomBytes } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const MAGIC = Buffer.from('QORVLT01', 'ascii');

function deriveKey(passphrase, salt) {
  return Buffer.from(argon2id(Buffer.from(passphrase, 'utf8'), salt, { t: 2, m: 19456, p: 1, dkLen: 32, version: 0x13 }));
}

function selfcheck() {
  const tag = argon2id(new Uint8Array(32).fill(1), new Uint8Array(16).fill(2), {
    t: 3, m: 32, p: 4, dkLen: 32, key: new Uint8Array(8).fill(3), personalization: new Uint8Array(12).fill(4),
  });
  const expected = '0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659';
  if (Buffer.from(tag).toString('hex') !== expected) throw new Error('Argon2id does not match RFC 9106');
  process.stdout.write('ok\n');
}

function seal(passphrase, payloadPath, outPath) {
  const salt = randomBytes(16);
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', deriveKey(passphrase, salt), nonce);
  cipher.setAAD(MAGIC);
  const ciphertext = Buffer.concat([cipher.update(readFileSync(payloadPath)), cipher.final()]);
  writeFileSync(outPath, Buffer.concat([MAGIC, salt, nonce, ciphertext, cipher.getAuthTag()]));
}

function open(passphrase, vaultPath) {
  const file = readFileSync(vaultPath);
  if (file.length < 52 || !file.subarray(0, 8).equals(MAGIC)) throw new Error('not a vault file');
  const decipher = createDecipheriv('aes-256-gcm', deriveKey(passphrase, file.subarray(8, 24)), file.subarray(24, 36));
  decipher.setAAD(MAGIC);
  decipher.setAuthTag(file.subarray(file.length - 16));
  process.stdout.write(Buffer.concat([decipher.update(file.subarray(36, file.length - 16)), decipher.final()]));
}

const [command, ...args] = process.argv.slice(2);
if (command === 'selfcheck') selfcheck();
else if (command === 'derive') process.stdout.write(deriveKey(args[0], Buffer.from(args[1], 'hex')).toString('hex') + '\n');
else if (command === 'seal') seal(args[0], args[1], args[2]);
else if (command === 'open') open(args[0], args[1]);
else throw new Error(`unknown command ${command}`);
