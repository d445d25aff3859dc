import { describe, expect, it } from "vitest";
import { clamp_number_input, clamp_whole_number_input } from "../../tools/number_input";
import { format_guid, guid_v1, guid_v7, make_guid, random_byte_below, random_string, RANDOM_LENGTH_ERROR, type RandomFill } from "../../tools/random_ids";

/** Hands out the given bytes in order, then repeats them. */
function scripted_fill(bytes: number[]): RandomFill & { drawn: () => number } {
  let next = 0;
  const fill = (target: Uint8Array) => {
    for (let i = 0; i < target.length; i += 1) target[i] = bytes[next++ % bytes.length];
  };
  return Object.assign(fill, { drawn: () => next });
}

describe("number fields", () => {
  it.each([
    ["25", 1, 20, 1, 20],
    ["0", 1, 1024, 32, 32],
    ["", 1, 1024, 32, 32],
    ["2000", 1, 1024, 32, 1024],
    ["abc", 1, 10, 1, 1],
    ["-5", 1, 20, 1, 1],
    ["1e3", 1, 1024, 32, 1000],
    ["Infinity", 1, 1024, 32, 1024],
    ["2.7", 1, 20, 1, 2.7],
  ])("%j in [%d, %d] with fallback %d is %d", (text, min, max, fallback, expected) => {
    expect(clamp_number_input(text, min, max, fallback)).toBe(expected);
  });

  it.each([
    ["2.7", 2],
    ["0.5", 1],
    ["19.99", 19],
  ])("a whole-number field reads %j as %d", (text, expected) => {
    expect(clamp_whole_number_input(text, 1, 20, 1)).toBe(expected);
  });
});

describe("random strings", () => {
  it("draws again above the largest multiple of the alphabet size", () => {
    const fill = scripted_fill([248, 255, 61]);
    expect(random_byte_below(62, fill)).toBe(61);
    expect(fill.drawn()).toBe(3);
    expect(random_byte_below(16, scripted_fill([255]))).toBe(15);
  });

  it.each([
    ["hex", /^[0-9a-f]{500}$/],
    ["base64url", /^[A-Za-z0-9_-]{500}$/],
    ["alphanumeric", /^[A-Za-z0-9]{500}$/],
    ["other", /^[A-Za-z0-9]{500}$/],
  ])("%s strings use only their alphabet", (format, pattern) => {
    expect(random_string(500, format)).toMatch(pattern);
  });

  it("base64url strings reach both of their extra letters", () => {
    expect(random_string(2, "base64url", scripted_fill([62, 63]))).toBe("-_");
  });

  it.each([0, 1025, 2.5, Number.NaN])("length %d is refused", (length) => {
    expect(random_string(length, "hex")).toEqual({ error: RANDOM_LENGTH_ERROR });
  });
});

describe("GUIDs", () => {
  const NOW = Date.UTC(2026, 11, 19, 7, 30, 0, 123);

  it("formats 16 bytes in groups 8-4-4-4-12", () => {
    expect(format_guid(Uint8Array.from({ length: 16 }, (_, i) => i * 17))).toBe("00112233-4455-6677-8899-aabbccddeeff");
  });

  it("version 7 carries the time in milliseconds, then the version and variant digits", () => {
    for (let i = 0; i < 50; i += 1) {
      const guid = guid_v7(NOW);
      expect(guid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(parseInt(guid.replace(/-/g, "").slice(0, 12), 16)).toBe(NOW);
    }
  });

  it("version 7 keeps the random bits below the fields it sets", () => {
    expect(guid_v7(0, scripted_fill([0xff]))).toBe("00000000-0000-7fff-bfff-ffffffffffff");
    expect(guid_v7(0, scripted_fill([0x00]))).toBe("00000000-0000-7000-8000-000000000000");
  });

  /** The RFC 9562 fields of a version 1 GUID, back to milliseconds since 1970. */
  function v1_time_ms(guid: string): bigint {
    const [low, mid, high] = guid.split("-");
    const t = (BigInt(`0x${high.slice(1)}`) << 48n) | (BigInt(`0x${mid}`) << 32n) | BigInt(`0x${low}`);
    expect(t % 10_000n).toBe(0n);
    return t / 10_000n - 12_219_292_800_000n;
  }

  it("version 1 decodes to the current time, with the version, variant and multicast bits", () => {
    for (let i = 0; i < 50; i += 1) {
      const guid = guid_v1(NOW);
      expect(guid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f][13579bdf][0-9a-f]{10}$/);
      expect(v1_time_ms(guid)).toBe(BigInt(NOW));
    }
  });

  it("version 1 lays out the RFC 9562 fields", () => {
    const t = (BigInt(NOW) + 12_219_292_800_000n) * 10_000n;
    const guid = guid_v1(NOW, scripted_fill([0]));
    const low = (t & 0xffffffffn).toString(16).padStart(8, "0");
    const mid = ((t >> 32n) & 0xffffn).toString(16).padStart(4, "0");
    const high = ((t >> 48n) & 0xfffn).toString(16).padStart(3, "0");
    expect(guid).toBe(`${low}-${mid}-1${high}-8000-010000000000`);
  });

  it.each([
    [4, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/],
    [1, /^[0-9A-F]{8}-[0-9A-F]{4}-1[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/],
    [9, /^[0-9a-f]{8}-[0-9a-f]{4}-4/],
  ])("make_guid version %d", (version, pattern) => {
    expect(make_guid(version, version === 1)).toMatch(pattern);
  });
});
