import { describe, expect, it } from "vitest";
import { json_depth, json_table_data, minify_json, pretty_json, read_json } from "../../tools/json_format";

const text_of = (result: ReturnType<typeof pretty_json>) => (result.ok ? result.text : `error: ${result.error}`);

describe("writing JSON", () => {
  it("puts integer member names first, in numeric order, the rest in writing order", () => {
    expect(text_of(minify_json('{"b":1,"2":2,"a":3,"1":4}'))).toBe('{"1":4,"2":2,"b":1,"a":3}');
  });

  it.each([
    ["[1.0, 1e2, -0, 0.1]", "[1,100,0,0.1]"],
    ['{"a":1,"a":2}', '{"a":2}'],
    ['"\\u0001\\/é\\ud800"', '"\\u0001/é\\ud800"'],
    ['"\\b\\f\\n\\r\\t\\"\\\\"', '"\\b\\f\\n\\r\\t\\"\\\\"'],
    ["18446744073709551617", "18446744073709552000"],
    ['{"__proto__":{"polluted":1}}', '{"__proto__":{"polluted":1}}'],
  ])("minifies %j as %j", (input, output) => {
    expect(text_of(minify_json(input))).toBe(output);
  });

  it("keeps __proto__ as a member and touches no prototype", () => {
    const reading = read_json('{"__proto__":{"polluted":1}}');
    expect(reading.ok && Object.keys(reading.value as object)).toEqual(["__proto__"]);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it("indents by two blanks and writes empty containers closed", () => {
    expect(text_of(pretty_json('{"a":[1,{"b":[]}],"c":{}}'))).toBe('{\n  "a": [\n    1,\n    {\n      "b": []\n    }\n  ],\n  "c": {}\n}');
  });

  it.each([
    ["{", /JSON/],
    ["1e400", /out of the range/],
    ['{"a":[-1e999]}', /out of the range/],
    ["", /JSON/],
  ])("refuses %j", (input, error) => {
    const result = pretty_json(input);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.error).toMatch(error);
  });

  it("formats a document nested 100,000 deep or refuses it, without overflowing", () => {
    const deep = "[".repeat(100_000) + "]".repeat(100_000);
    const result = minify_json(deep);
    expect(result.ok ? result.text : result.error).toMatch(/^(\[{100000}\]{100000}|the document is nested too deeply)$/);
    const reading = read_json(deep);
    if (reading.ok) expect(json_depth(reading.value)).toBe(100_000);
  });
});

describe("tables of JSON", () => {
  const table_of = (text: string) => {
    const reading = read_json(text);
    if (!reading.ok) throw new Error(reading.error);
    return json_table_data(reading.value);
  };

  it.each([
    [
      '[{"a":1},{"b":"x","a":null}]',
      {
        columns: ["a", "b"],
        rows: [
          ["1", ""],
          ["null", "x"],
        ],
      },
    ],
    ['[1,"x",[2]]', { columns: ["$value"], rows: [["1"], ["x"], ["[2]"]] }],
    ['{"$value":1,"b":{"c":true}}', { columns: ["$value", "b"], rows: [["1", '{"c":true}']] }],
    ['[{"a":1},2]', { columns: ["$value"], rows: [['{"a":1}'], ["2"]] }],
    ['[{"a":1},null]', { columns: ["$value"], rows: [['{"a":1}'], ["null"]] }],
    ["[]", { columns: [], rows: [] }],
    ["{}", { columns: [], rows: [] }],
    ['"text"', { columns: ["$value"], rows: [["text"]] }],
    ['[{"__proto__":1}]', { columns: ["__proto__"], rows: [["1"]] }],
  ])("%s", (text, expected) => {
    expect(table_of(text)).toEqual(expected);
  });

  it("takes 10,000 distinct keys as columns in order of first appearance", () => {
    const rows = Array.from({ length: 10_000 }, (_, i) => ({ [`k${i}`]: i }));
    const table = table_of(JSON.stringify(rows));
    expect(table.columns.length).toBe(10_000);
    expect(table.columns.slice(0, 2)).toEqual(["k0", "k1"]);
    expect(table.rows[9_999][9_999]).toBe("9999");
  });
});
