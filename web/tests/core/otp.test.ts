import { beforeEach, describe, expect, it } from "vitest";
import { looks_like_otp_secret, normalise_otp_secret, page_totp_code, totp_seconds_left } from "../../core/otp";

// "12345678901234567890" in Base32: the secret of the RFC 6238 SHA-1 test vectors.
const RFC_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

const INVALID_RU = "Нужен секретный ключ Base32 или ссылка otpauth://totp из настроек 2FA этой учётки.";
const PARAMETERS_RU = "Для профилей поддерживается TOTP: SHA1, 6 цифр, 30 секунд. Другие параметры здесь не поддерживаются.";

beforeEach(() => localStorage.setItem("quorvane.lang", "ru"));

describe("page_totp_code", () => {
  it.each([
    [59, "287082"],
    [1111111109, "081804"],
    [1111111111, "050471"],
    [1234567890, "005924"],
    [2000000000, "279037"],
    [20000000000, "353130"],
  ])("at %i s gives %s", async (seconds, code) => {
    expect(await page_totp_code(RFC_SECRET, seconds * 1000)).toBe(code);
  });

  it("rejects a secret that is not Base32", async () => {
    await expect(page_totp_code("NOT-BASE32-0189", 0)).rejects.toThrow("invalid base32 secret");
  });
});

describe("totp_seconds_left", () => {
  it.each([
    [0, 30],
    [30_000, 30],
    [29_999, 1],
    [59_000, 1],
    [45_500, 15],
  ])("at %i ms is %i", (ms, left) => {
    expect(totp_seconds_left(ms)).toBe(left);
  });
});

describe("normalise_otp_secret", () => {
  it.each([
    ["", ""],
    ["   ", ""],
    ["jbsw y3dp ehpk 3pxp==", "JBSWY3DPEHPK3PXP"],
    ["JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP"],
    ["otpauth://totp/Site:me?secret=jbsw%20y3dp%20ehpk%203pxp&issuer=Site", "JBSWY3DPEHPK3PXP"],
    ["OTPAUTH://totp/x?secret=JBSWY3DPEHPK3PXP&algorithm=sha1&digits=6&period=30", "JBSWY3DPEHPK3PXP"],
    ["otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&issuer=a&issuer=b&counter=3", "JBSWY3DPEHPK3PXP"],
  ])("%j is stored as %j", (typed, stored) => {
    expect(normalise_otp_secret(typed)).toBe(stored);
  });

  it.each([
    ["JBSWY3DPEHPK3PX", INVALID_RU], // 15 characters
    ["JBSWY3DPEHPK3PX1", INVALID_RU],
    ["otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=6&digits=6", INVALID_RU],
    ["otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&secret=JBSWY3DPEHPK3PXP", INVALID_RU],
    ["otpauth://totp/x?issuer=Site", INVALID_RU],
    ["otpauth://TOTP/x?secret=JBSWY3DPEHPK3PXP", INVALID_RU],
    ["otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=1", INVALID_RU],
    ["otpauth:%%%", INVALID_RU],
    ["otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&period=60", PARAMETERS_RU],
    ["otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=8", PARAMETERS_RU],
    ["otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&algorithm=SHA256", PARAMETERS_RU],
  ])("%j is refused with its message", (typed, message) => {
    expect(() => normalise_otp_secret(typed)).toThrow(message);
  });

  it("refuses in the saved language", () => {
    localStorage.setItem("quorvane.lang", "en");
    expect(() => normalise_otp_secret("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&period=60")).toThrow(
      "Profiles support TOTP with SHA1, 6 digits and a 30-second period. Other parameters are not supported here.",
    );
  });
});

describe("looks_like_otp_secret", () => {
  it.each([
    ["jbswy3dpehpk3pxp", true],
    ["  JBSWY3DPEHPK3PXP  ", true],
    ["JBSWY3DPEHPK3PX", false],
    ["JBSWY3DP EHPK3PXP", false],
    ["JBSWY3DPEHPK3PX=", false],
    ["JBSWY3DPEHPK3PX8", false],
  ])("%j → %s", (text, expected) => {
    expect(looks_like_otp_secret(text)).toBe(expected);
  });
});
