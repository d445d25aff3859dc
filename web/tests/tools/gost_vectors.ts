// Published vectors of the GOST algorithms, shared by the unit tests and the browser test.

export const hex_of = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
export const bytes_of = (hex: string) => Uint8Array.from(hex.match(/../g) ?? [], (pair) => parseInt(pair, 16));
/** A number written most significant byte first, as the standards print them, in the byte-oriented order. */
export const reversed = (hex: string) => (hex.match(/../g) ?? []).reverse().join("");

/** RFC 6986 section 10: M1 and M2 (M2 is its text in windows-1251), digests as the RFC prints the numbers. */
export const STREEBOG_VECTORS = [
  {
    name: "M1",
    message: "323130393837363534333231303938373635343332313039383736353433323130393837363534333231303938373635343332313039383736353433323130",
    h512: "486f64c1917879417fef082b3381a4e211c324f074654c38823a7b76f830ad00fa1fbae42b1285c0352f227524bc9ab16254288dd6863dccd5b9f54a1ad0541b",
    h256: "00557be5e584fd52a449b16b0251d05d27f94ab76cbaa6da890b59d8ef1e159d",
  },
  {
    name: "M2",
    message: "fbe2e5f0eee3c820fbeafaebef20fffbf0e1e0f0f520e0ed20e8ece0ebe5f0f2f120fff0eeec20f120faf2fee5e2202ce8f6f3ede220e8e6eee1e8f0f2d1202ce8f0f2e5e220e5d1",
    h512: "28fbc9bada033b1460642bdcddb90c3fb3e56c497ccd0f62b8a2ad4935e85f037613966de4ee00531ae60f3b5a47f8dae06915d5f2f194996fcabf2622e6881e",
    h256: "508f7e553c06501d749a66fc28c6cac0b005746d97537fa85d9e40904efed29d",
  },
] as const;

/** RFC 7801 section 5.5 (Kuznyechik) and RFC 8891 section A.3 (Magma): one block each. */
export const BLOCK_VECTORS = [
  { cipher: "kuznyechik", key: "8899aabbccddeeff0011223344556677fedcba98765432100123456789abcdef", plain: "1122334455667700ffeeddccbbaa9988", cipherText: "7f679d90bebc24305a468d42b9d4edcd" },
  { cipher: "magma", key: "ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", plain: "fedcba9876543210", cipherText: "4ee901e5c2d8ca3d" },
] as const;

/** GOST R 34.13-2015, sections A.1.2 and A.2.2: the counter mode examples. */
export const CTR_VECTORS = [
  {
    cipher: "kuznyechik-ctr",
    key: "8899aabbccddeeff0011223344556677fedcba98765432100123456789abcdef",
    iv: "1234567890abcef0",
    plain: "1122334455667700ffeeddccbbaa998800112233445566778899aabbcceeff0a112233445566778899aabbcceeff0a002233445566778899aabbcceeff0a0011",
    cipherText: "f195d8bec10ed1dbd57b5fa240bda1b885eee733f6a13e5df33ce4b33c45dee4a5eae88be6356ed3d5e877f13564a3a5cb91fab1f20cbab6d1c6d15820bdba73",
  },
  {
    cipher: "magma-ctr",
    key: "ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
    iv: "12345678",
    plain: "92def06b3c130a59db54c704f8189d204a98fb2e67a8024c8912409b17b57e41",
    cipherText: "4e98110c97b7b93c3e250d93d6e85d69136d868807b2dbef568eb680ab52a12d",
  },
] as const;
