import { beforeEach, describe, expect, it } from "vitest";
import { generate_password, merge_password_options, PASSWORD_PRESETS, random_below, SSH_OPTIONS, type PasswordOptions } from "../../core/password_generator";

const DRAWS = 10_000;
const count = (password: string, pattern: RegExp) => (password.match(pattern) ?? []).length;
const options = (patch: Partial<PasswordOptions>): PasswordOptions => ({ ...SSH_OPTIONS, terminalSafe: false, excludeAmbiguous: false, ...patch });

describe("generate_password over 10,000 draws per preset", () => {
  const checks: Record<string, (password: string) => boolean> = {
    // 16 long, three digits, one of "_.+", both cases, no look-alikes, nothing else.
    ssh: (p) => p.length === 16 && count(p, /\d/g) >= 3 && count(p, /[_.+]/g) >= 1 && /[A-Z]/.test(p) && /[a-z]/.test(p) && /^[A-Za-z2-9_.+]+$/.test(p) && !/[Il1O0o]/.test(p),
    standard: (p) => p.length === 20 && /\d/.test(p) && /[!@#$%^&*()\-_=+[\]{}:;,.?]/.test(p) && /[A-Z]/.test(p) && /[a-z]/.test(p) && !/[Il1O0o]/.test(p),
    simple: (p) => p.length === 12 && /^[A-Za-z2-9]+$/.test(p) && /\d/.test(p) && !/[Il1O0o]/.test(p),
  };
  it.each(PASSWORD_PRESETS.map((p) => [p.id, p.options] as const))("%s", (id, preset) => {
    const failing = Array.from({ length: DRAWS }, () => generate_password(preset)).filter((p) => !checks[id](p));
    expect(failing).toEqual([]);
  });
});

describe("generate_password refusals", () => {
  beforeEach(() => localStorage.setItem("quorvane.lang", "ru"));
  it.each([
    ["minDigits 3, minSymbols 3, both cases, length 7", options({ length: 7, minDigits: 3, minSymbols: 3 }), "Недостаточная длина пароля"],
    ["no class at all", options({ uppercase: false, lowercase: false, digits: false, symbols: false, minDigits: 0, minSymbols: 0 }), "Выберите хотя бы один набор символов"],
    ["digits off but minDigits 1", options({ digits: false, minDigits: 1 }), "Недостаточная длина пароля"],
    ["length 257", options({ length: 257 }), "Недостаточная длина пароля"],
    ["length 8.5", options({ length: 8.5 }), "Недостаточная длина пароля"],
  ])("%s", (_name, value, text) => {
    expect(() => generate_password(value)).toThrow(text);
  });

  it("minDigits 3, minSymbols 3, both cases and length 8 succeeds", () => {
    const password = generate_password(options({ length: 8, minDigits: 3, minSymbols: 3 }));
    expect([password.length, count(password, /\d/g) >= 3, count(password, /[^A-Za-z0-9]/g) >= 3]).toEqual([8, true, true]);
  });
});

describe("random_below", () => {
  it("values in the incomplete top range are drawn again", () => {
    // 4294967296 = 62 × 69273666 + 4: the limit is 4294967292.
    const values = [4294967295, 4294967292, 4294967291];
    expect(random_below(62, () => values.shift()!)).toBe(4294967291 % 62);
    expect(values).toEqual([]);
  });

  it("is uniform over 62 values (chi-square, 61 degrees of freedom)", () => {
    const buckets = new Array<number>(62).fill(0);
    const draws = 620_000;
    for (let i = 0; i < draws; i += 1) buckets[random_below(62)] += 1;
    const expected = draws / 62;
    const chi_square = buckets.reduce((sum, observed) => sum + (observed - expected) ** 2 / expected, 0);
    // 61 degrees of freedom: 122.9 is exceeded with a probability of about one in a million.
    expect(chi_square).toBeLessThan(122.9);
  });
});

describe("merge_password_options", () => {
  it("toggling digits under the ssh preset leaves one required digit; a length change keeps three", () => {
    const off = merge_password_options(SSH_OPTIONS, { digits: false });
    expect([off.minDigits, off.minSymbols]).toEqual([0, 1]);
    expect(merge_password_options(off, { digits: true }).minDigits).toBe(1);
    expect(merge_password_options(SSH_OPTIONS, { length: 20 }).minDigits).toBe(3);
  });
});
