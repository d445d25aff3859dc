import { describe, expect, it } from "vitest";
import { base64_to_bytes, bytes_to_base64, decode_base64_input, detect_image_type, decoded_file_name, looks_binary, strip_data_url_prefix, text_to_base64 } from "../../tools/base64";
import { url_transform } from "../../tools/url_codec";

const PNG = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);
const bmp_header = (dib: number) => {
  const bytes = new Uint8Array(30);
  bytes.set([0x42, 0x4d]);
  new DataView(bytes.buffer).setUint32(14, dib, true);
  return bytes;
};
const ascii = (text: string) => new TextEncoder().encode(text);

describe("Base64 writing", () => {
  it.each([
    ["", ""],
    ["f", "Zg=="],
    ["fo", "Zm8="],
    ["foo", "Zm9v"],
    ["foobar", "Zm9vYmFy"],
  ])("RFC 4648 %j → %j", (text, base64) => {
    expect(text_to_base64(text)).toBe(base64);
    expect(base64_to_bytes(base64)).toEqual(ascii(text));
  });

  it("writes UTF-8 and a lone surrogate as U+FFFD", () => {
    expect(text_to_base64("é")).toBe("w6k=");
    expect(text_to_base64("\ud800")).toBe(text_to_base64("\ufffd"));
  });

  it("round-trips every byte across chunk boundaries", () => {
    const bytes = Uint8Array.from({ length: 3 * 8192 * 2 + 1 }, (_, i) => (i * 7) & 0xff);
    expect(base64_to_bytes(bytes_to_base64(bytes))).toEqual(bytes);
  });
});

describe("forgiving Base64 reading", () => {
  it.each([
    ["SGVsbG8=", "Hello"],
    ["SGVs bG8=", "Hello"],
    [" SG\tVs\nbG8= ", "Hello"],
    ["SGVsbG8", "Hello"],
    ["data:text/plain;base64,SGVsbG8=", "Hello"],
    ["DATA:image/png;BASE64,SGVsbG8=", "Hello"],
  ])("%j decodes to %j", (text, expected) => {
    expect(base64_to_bytes(text)).toEqual(ascii(expected));
  });

  it.each(["SGVsbG8==", "SGV-bG8=", "SGVsbG8_", "S", "=", "====", "SGVsbG8=é", "SG=sbG8"])("%j is refused", (text) => {
    expect(base64_to_bytes(text)).toBeNull();
  });

  it("strips only a base64 data prefix", () => {
    expect(strip_data_url_prefix("  data:image/svg+xml;base64,PHN2Zz4=  ")).toBe("PHN2Zz4=");
    expect(strip_data_url_prefix("data:text/plain,abc")).toBe("data:text/plain,abc");
  });
});

describe("image types and decoded names", () => {
  it.each([
    [PNG, "", "image/png"],
    [Uint8Array.from([0xff, 0xd8, 0xff, 0xe0]), "", "image/jpeg"],
    [ascii("GIF89a"), "", "image/gif"],
    [ascii("RIFF\0\0\0\0WEBPVP8 "), "", "image/webp"],
    [PNG, "image/webp", "image/png"],
    [bmp_header(40), "", "image/bmp"],
    [bmp_header(124), "", "image/bmp"],
    [bmp_header(12), "", "image/bmp"],
    // the two letters B and M alone make a bitmap, whatever follows them
    [bmp_header(41), "", "image/bmp"],
    [ascii("BMW 320 and more text here"), "", "image/bmp"],
    [ascii("BM"), "", "image/bmp"],
    [ascii("B"), "", null],
    [ascii("bm"), "", null],
    [ascii("MB"), "", null],
    [ascii(" BM"), "", null],
    [ascii("<svg/>"), " Image/SVG+XML ", "image/svg+xml"],
    [ascii("<svg/>"), "image/", null],
    [ascii("<svg/>"), "text/html", null],
  ] as const)("%#: %j declared %j → %j", (bytes, declared, type) => {
    expect(detect_image_type(bytes, declared)).toBe(type);
  });

  it.each([
    ["image/png", "decoded.png"],
    ["IMAGE/JPEG", "decoded.jpg"],
    ["image/vnd.microsoft.icon", "decoded.ico"],
    ["image/svg+xml", "decoded.svg"],
    ["image/tiff", "decoded.bin"],
    [null, "decoded.bin"],
  ])("%j is saved as %j", (type, name) => {
    expect(decoded_file_name(type)).toBe(name);
  });

  it.each([
    ["tab\tline\r\n", false],
    ["nul\0", true],
    ["escape\x1b", true],
    ["delete\x7f", true],
  ])("%j looks binary: %s", (text, binary) => {
    expect(looks_binary(ascii(text))).toBe(binary);
  });
  it("invalid UTF-8 looks binary", () => expect(looks_binary(Uint8Array.from([0xc3, 0x28]))).toBe(true));
});

describe("decoding what the user pasted", () => {
  it.each([
    ["SGVsbG8=", { kind: "text", text: "Hello" }],
    [text_to_base64("\ufeffПривет\tмир\n"), { kind: "text", text: "Привет\tмир\n" }],
    [text_to_base64("MB"), { kind: "text", text: "MB" }],
    ["SGVsbG8==", { kind: "invalid" }],
  ])("%j", (input, expected) => {
    expect(decode_base64_input(input)).toEqual(expected);
  });

  it.each([
    [`data:image/webp;base64,${bytes_to_base64(PNG)}`, "image/png", "decoded.png"],
    [bytes_to_base64(bmp_header(40)), "image/bmp", "decoded.bmp"],
    ["Qk0=", "image/bmp", "decoded.bmp"],
    [text_to_base64("BMW 320"), "image/bmp", "decoded.bmp"],
    [`data:text/plain;base64,${text_to_base64("BMW 320")}`, "image/bmp", "decoded.bmp"],
    [`data:image/svg+xml;base64,${text_to_base64("<svg xmlns='http://www.w3.org/2000/svg'/>")}`, "image/svg+xml", "decoded.svg"],
    [text_to_base64("text\0"), null, "decoded.bin"],
  ])("%j is binary of type %j named %j", (input, type, name) => {
    const decoded = decode_base64_input(input);
    expect(decoded.kind).toBe("binary");
    if (decoded.kind === "binary") expect([decoded.type, decoded.fileName]).toEqual([type, name]);
  });

  it("SVG without its prefix is text", () => {
    expect(decode_base64_input(text_to_base64("<svg/>"))).toEqual({ kind: "text", text: "<svg/>" });
  });

  it("decodes 50 MB of Base64 and refuses non-ASCII or padding alone", () => {
    const big = "QUJD".repeat((50 * 1024 * 1024) / 4);
    expect(base64_to_bytes(big)?.length).toBe((big.length / 4) * 3);
    expect(decode_base64_input("Приве")).toEqual({ kind: "invalid" });
    expect(decode_base64_input("==")).toEqual({ kind: "invalid" });
  });
});

describe("URL encoding", () => {
  it.each([
    ["a b", "a%20b"],
    ["+", "%2B"],
    ["/", "%2F"],
    ["é", "%C3%A9"],
    ["-_.!~*'()", "-_.!~*'()"],
    ["😀", "%F0%9F%98%80"],
  ])("encodes %j as %j", (text, encoded) => {
    expect(url_transform(text, "encode")).toEqual({ output: encoded, error: null });
  });

  it.each([
    ["a+b%20c%2F", "a+b c/"],
    ["%c3%a9", "é"],
    ["%3F%26%3D", "?&="],
  ])("decodes %j as %j", (text, decoded) => {
    expect(url_transform(text, "decode")).toEqual({ output: decoded, error: null });
  });

  it.each([
    ["%E0%A4%A", "decode"],
    ["%", "decode"],
    ["%zz", "decode"],
    ["%C3", "decode"],
    ["%C0%AF", "decode"],
    ["\ud800", "encode"],
    ["a\udc00b", "encode"],
  ] as const)("%j fails to %s", (text, operation) => {
    expect(url_transform(text, operation)).toEqual({ output: "", error: operation });
  });
});
