// @vitest-environment node
// The published vectors again, in Debian's chromium, on the page's build of the workbench.
import type { Browser, Page } from "playwright-core";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BLOCK_VECTORS, CTR_VECTORS, reversed, STREEBOG_VECTORS } from "../tools/gost_vectors";
import { BCRYPT_VECTORS, BLOWFISH_VECTORS, CHACHA_VECTORS, DIGEST_VECTORS, GCM_VECTORS, SP800_38A, TRIPLE_DES_VECTOR, TWOFISH_VECTORS } from "../tools/published_vectors";
import { build_page, launch_chromium, serve, temporary_dir, WEB_ROOT } from "./browser_support";

let browser: Browser;
let page: Page;
let close_server: () => Promise<void> = async () => {};
let dir = "";

beforeAll(async () => {
  dir = temporary_dir("quorvane-tools-harness-");
  await build_page(dir, join(WEB_ROOT, "tests/browser/tools_harness.html"));
  const server = await serve(dir, "tests/browser/tools_harness.html");
  close_server = server.close;
  browser = await launch_chromium();
  page = await browser.newPage();
  await page.goto(`${server.url}/tests/browser/tools_harness.html`);
  await page.waitForFunction(() => window.tools !== undefined);
});

afterAll(async () => {
  await browser?.close();
  await close_server();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// RFC 7091 section 7.1 and RFC 7836 appendix A.2, as in the unit tests.
const RFC7091_CURVE = {
  p: "0x8000000000000000000000000000000000000000000000000000000000000431",
  a: "7",
  b: "0x5fbff498aa938ce739b8e022fbafef40563f6e6a3472fc2a514c0ce9dae23b7e",
  q: "0x8000000000000000000000000000000150fe8a1892976154c59cfc193accf5b3",
  x: "2",
  y: "0x08e2a8a0e65147d4bd6316030e16d19c85c97f0a9ca267122b96abbcea7e8fc8",
  cofactor: "1",
  size: 32,
};
const TC26_512_A = {
  p: `0x${"f".repeat(125)}dc7`,
  a: `0x${"f".repeat(125)}dc4`,
  b: "0xe8c2505dedfc86ddc1bd0b2b6667f1da34b82574761cb0e879bd081cfd0b6265ee3cb090f30d27614cb4574010da90dd862ef9d4ebee4761503190785a71c760",
  q: "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff27e69532f48d89116ff22b8d4e0560609b4b38abfad2b85dcacdb1411f10b275",
  x: "3",
  y: "0x7503cfe87a836ae3a61b8816e25450e6ce5e1c93acf1abc1778064fdcbefa921df1626be4fd036e93d75e6a50e3a41e98028fe5fc235f5b889a589cb5215f2a4",
  cofactor: "1",
  size: 64,
};

describe("published vectors in chromium", () => {
  it("digests: FIPS 180, FIPS 202, RFC 1321 and RFC 6986", async () => {
    for (const [label, text, digest] of DIGEST_VECTORS) expect([label, text, await page.evaluate(([l, t]) => window.tools.digest(l, t), [label, text])]).toEqual([label, text, digest]);
    for (const { message, h256, h512 } of STREEBOG_VECTORS) expect(await page.evaluate((m) => window.tools.streebog(m), reversed(message))).toEqual([reversed(h256), reversed(h512)]);
  });

  it("block ciphers: RFC 7801, RFC 8891, the Twofish and Blowfish authors', SP 800-67", async () => {
    const cases: [string, string, string, string][] = [
      ...BLOCK_VECTORS.map((v) => [v.cipher, v.key, v.plain, v.cipherText] as [string, string, string, string]),
      ...TWOFISH_VECTORS.map(([key, cipher]) => ["twofish", key, "0".repeat(32), cipher] as [string, string, string, string]),
      ...BLOWFISH_VECTORS.map(([key, plain, cipher]) => ["blowfish", key, plain, cipher] as [string, string, string, string]),
      ["3des", TRIPLE_DES_VECTOR.key, TRIPLE_DES_VECTOR.plain, TRIPLE_DES_VECTOR.cipher],
    ];
    for (const [cipher, key, plain, expected] of cases)
      expect([cipher, key, await page.evaluate((args) => window.tools.block(...args), [cipher, key, plain] as const)]).toEqual([cipher, key, expected]);
  });

  it("modes: GOST R 34.13-2015 CTR, SP 800-38A CBC and CTR, SP 800-38D GCM, RFC 8439 and XChaCha20-Poly1305", async () => {
    for (const { cipher, key, iv, plain, cipherText } of CTR_VECTORS) expect(await page.evaluate((args) => window.tools.gost_ctr(...args), [cipher, key, iv, plain] as const)).toBe(cipherText);
    expect((await page.evaluate((v) => window.tools.mode("aes-cbc", v.key, v.cbc.iv, v.plain), SP800_38A)).slice(0, 128)).toBe(SP800_38A.cbc.cipher);
    expect(await page.evaluate((v) => window.tools.mode("aes-ctr", v.key, v.ctr.iv, v.plain), SP800_38A)).toBe(SP800_38A.ctr.cipher);
    expect(await page.evaluate((key) => window.tools.aes_ctr_wrap(key), SP800_38A.key)).toBe(true);
    for (const [key, iv, plain, sealed] of GCM_VECTORS) expect(await page.evaluate((args) => window.tools.mode("aes-gcm", ...args), [key, iv, plain] as const)).toBe(sealed);
    for (const v of CHACHA_VECTORS) expect(await page.evaluate((x) => window.tools.aead(x.name, x.key, x.nonce, x.aad, x.plain), v)).toBe(v.sealed);
  });

  it("GOST R 34.10-2012: RFC 7091's signature with its fixed k; VKO: RFC 7836's KEK from both sides", async () => {
    const rfc7091 = await page.evaluate(
      (curve) =>
        window.tools.gost_sign(
          curve,
          "0x7a929ade789bb9be10ed359dd39a72c11b60961f49397eee1d19ce9891ec3b28",
          "0x2dfbc1b372d89a1188c09c52e0eec61fce52032ab1022e8e67ece6672b043ee5",
          "0x77105c9b20bcd3122823c8cf6fcc7b956de33814e95b7fe64fed924594dceab3",
        ),
      RFC7091_CURVE,
    );
    expect(rfc7091).toEqual(["0x41aa28d2f1ab148280cd9ed56feda41974053554a42767b83ad043fd39dc0493", "0x1456c64ba4642a1653c235a98a60249bcd6d3f746b631df928014f6c5bf9c40", true]);
    const dA = "c990ecd972fce84ec4db022778f50fcac726f46708384b8d458304962d7147f8c2db41cef22c90b102f2968404f9b9be6d47c79692d81826b32b8daca43cb667";
    const QB =
      "192fe183b9713a077253c72c8735de2ea42a3dbc66ea317838b65fa32523cd5efca974eda7c863f4954d1147f1f2b25c395fce1c129175e876d132e94ed5a65104883b414c9b592ec4dc84826f07d0b6d9006dda176ce48c391e3f97d102e03bb598bf132a228a45f7201aba08fc524a2d77e43a362ab022ad4028f75bde3b79";
    expect(await page.evaluate((args) => window.tools.vko(args[0], args[1], args[2], "1d80603c8544c727"), [TC26_512_A, dA, QB] as const)).toBe(
      "c9a9a77320e2cc559ed72dce6f47e2192ccea95fa648670582c054c0ef36c221",
    );
  });

  it("bcrypt's $2b$ vectors and RFC 9562's field layouts", async () => {
    for (const [password, salt, hash] of BCRYPT_VECTORS) expect(await page.evaluate((args) => window.tools.bcrypt(...args), [password, salt] as const)).toBe(hash);
    const now = Date.UTC(2026, 11, 19, 7, 30, 0, 123);
    const t = (BigInt(now) + 12_219_292_800_000n) * 10_000n;
    const field = (value: bigint, digits: number) => value.toString(16).padStart(digits, "0");
    expect(await page.evaluate((time) => window.tools.guids(time), now)).toEqual([
      `${field(t & 0xffffffffn, 8)}-${field((t >> 32n) & 0xffffn, 4)}-1${field((t >> 48n) & 0xfffn, 3)}-8000-010000000000`,
      `${field(BigInt(now), 12).slice(0, 8)}-${field(BigInt(now), 12).slice(8)}-7000-8000-000000000000`,
      "00112233-4455-6677-8899-aabbccddeeff",
    ]);
  });
});
