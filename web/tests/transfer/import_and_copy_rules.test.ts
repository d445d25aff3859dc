import Ajv2020 from "ajv/dist/2020";
import add_formats from "ajv-formats";
import { beforeEach, describe, expect, it } from "vitest";
import type { Template } from "../../core/records";
import { copy_destination_nodes, copy_destination_options, project_folder_label } from "../../transfer/catalog_copy";
import { build_import_request, import_error_text, MAX_IMPORT_REQUEST_BYTES, parse_import_document, template_import_schema } from "../../transfer/resource_import";
import { local_profile, project, project_folder, remote_profile, snapshot } from "../support/store_fixtures";

// Set before the schemas below are built.
localStorage.setItem("quorvane.lang", "ru");
beforeEach(() => localStorage.setItem("quorvane.lang", "ru"));

const resources = (count: number, accounts: unknown = []) => Array.from({ length: count }, (_, i) => ({ name: `r${i}`, data: {}, accounts }));
const doc = (value: unknown) => JSON.stringify(value);
const failure = (run: () => unknown) => {
  try {
    run();
  } catch (thrown) {
    return thrown;
  }
  return "no failure";
};

describe("parse_import_document", () => {
  it.each([
    ["not JSON", "{resources: []", "Некорректный JSON. Проверьте запятые и кавычки."],
    ["null", "null", 'Нужен объект {"resources": [...]}'],
    ["an array", "[]", 'Нужен объект {"resources": [...]}'],
    ["resources not an array", doc({ resources: {} }), 'Нужен объект {"resources": [...]}'],
    ["0 resources", doc({ resources: [] }), "Допускается 1–1000 ресурсов"],
    ["1001 resources", doc({ resources: resources(1001) }), "Допускается 1–1000 ресурсов"],
    ["a second top-level member beside valid resources", doc({ resources: resources(1), extra: 1 }), "На верхнем уровне допустимо только поле resources"],
    [
      "10001 accounts",
      doc({
        resources: [
          { name: "a", data: {}, accounts: new Array(6000).fill({}) },
          { name: "b", data: {}, accounts: new Array(4001).fill({}) },
        ],
      }),
      "Допускается до 10000 учёток",
    ],
    ["100,000 levels of nesting", `{"resources":[${"[".repeat(100_000)}${"]".repeat(100_000)}]}`, "no failure"],
  ])("%s", (_case, text, expected) => {
    expect(failure(() => parse_import_document(text))).toBe(expected);
  });

  it.each([
    ["1000 resources", doc({ resources: resources(1000) }), 1000, 0],
    ["accounts that are no array count 0", doc({ resources: [{ name: "a", data: {}, accounts: "many" }, { name: "b", data: {}, accounts: [{}, {}] }, 7] }), 3, 2],
    ["duplicate keys: the last wins", '{"resources":[{"name":"a"}],"resources":[{"name":"b"},{"name":"c"}]}', 2, 0],
  ])("%s", (_case, text, count, accounts) => {
    const parsed = parse_import_document(text);
    expect([parsed.resources.length, parsed.accounts]).toEqual([count, accounts]);
  });
});

describe("build_import_request", () => {
  const target = { kind: "environment" as const, id: 12 };
  const operation = "0123456789abcdef0123456789abcdef";
  const wrapping = JSON.stringify({ operation_id: operation, target, template_id: 3, resources: [{ name: "" }] }).length;

  it("writes the members in order without spaces, keeping lone surrogates as escapes and __proto__ as a member", () => {
    const text = '{"resources":[{"name":"a\\ud800","data":{"__proto__":"x"}}]}';
    const request = build_import_request(text, target, 3, operation);
    expect(request).toBe('{"operation_id":"0123456789abcdef0123456789abcdef","target":{"kind":"environment","id":12},"template_id":3,"resources":[{"name":"a\\ud800","data":{"__proto__":"x"}}]}');
    expect(({} as Record<string, unknown>).x).toBeUndefined();
  });

  it.each([
    ["exactly 16 MiB after wrapping", 0, "ok"],
    ["one byte past 16 MiB after wrapping", 1, "JSON превышает 16 MiB"],
  ])("%s", (_case, extra, expected) => {
    // Two-byte characters, so that bytes (not characters) are counted.
    const room = MAX_IMPORT_REQUEST_BYTES - wrapping + extra;
    const name = "ж".repeat(Math.floor(room / 2)) + "a".repeat(room % 2);
    const result = failure(() => {
      const request = build_import_request(doc({ resources: [{ name }] }), target, 3, operation);
      expect(new TextEncoder().encode(request).length).toBe(MAX_IMPORT_REQUEST_BYTES);
    });
    expect(result === "no failure" ? "ok" : result).toBe(expected);
  });

  it("a new operation id for each request: 32 lower-case hexadecimal characters", () => {
    const ids = [1, 2].map(() => JSON.parse(build_import_request(doc({ resources: resources(1) }), target, 3)).operation_id);
    expect(ids[0]).toMatch(/^[0-9a-f]{32}$/);
    expect(ids[0]).not.toBe(ids[1]);
  });

  it("shows a refusal without its INVALID_IMPORT prefix", () => {
    expect(import_error_text("INVALID_IMPORT:  resources[2].name is required")).toBe("resources[2].name is required");
    expect(import_error_text("Импорт не подтверждён. Повторите проверку результата")).toBe("Импорт не подтверждён. Повторите проверку результата");
  });
});

describe("template_import_schema, checked by a JSON Schema 2020-12 validator", () => {
  const template: Template = {
    id: 3,
    slug: "ssh",
    name: "SSH",
    kind: "builtin",
    schema_json: [
      { name: "host", type: "host", required: true },
      { name: "port", type: "port", required: true, default: "22" },
      { name: "hosts", type: "text" },
      { name: "username", type: "text", scope: "entry" },
      { name: "otp", type: "otp" },
      { name: "key", type: "otp", required: true },
      { name: "until", type: "date" },
      { name: "__proto__", type: "text" },
    ],
    instructions_md: "",
  };
  const ajv = new Ajv2020({ strict: false });
  add_formats(ajv);
  const schema = template_import_schema(template);
  const validate = ajv.compile(schema);
  const data = (extra: Record<string, unknown> = {}) => ({ host: "192.0.2.1", port: "22", key: "JBSWY3DPEHPK3PXP", ...extra });
  const one = (resource: Record<string, unknown>) => ({ resources: [{ name: "app-01", data: data(), ...resource }] });

  it("lists required fields with minLength 1, the port description, and leaves out entry fields and hosts", () => {
    const properties = (schema as any).properties.resources.items.properties.data;
    expect(properties.required).toEqual(["host", "port", "key"]);
    expect(Object.keys(properties.properties)).toEqual(["host", "port", "otp", "key", "until", "__proto__"]);
    expect(properties.properties.port).toEqual({ type: "string", description: "port: строка с номером порта от 1 до 65535", default: "22", minLength: 1 });
    expect(Object.getPrototypeOf(properties.properties)).toBe(Object.prototype);
    expect(Object.hasOwn(properties.properties, "__proto__")).toBe(true);
    expect(schema.title).toBe("Импорт ресурсов: SSH");
  });

  it.each([
    ["a minimal document", one({}), true],
    ["an optional otp and date left empty", one({ data: data({ otp: "", until: "" }) }), true],
    ["an optional date given", one({ data: data({ until: "2025-03-10" }) }), true],
    ["an optional date that is no date", one({ data: data({ until: "10.03.2025" }) }), false],
    ["a required otp left empty", one({ data: data({ key: "" }) }), false],
    ["a short otp secret", one({ data: data({ otp: "ABC" }) }), false],
    ["a field the template does not have", one({ data: data({ extra: "x" }) }), false],
    ["an entry field among the data", one({ data: data({ username: "root" }) }), false],
    ["a port as a number", one({ data: data({ port: 22 }) }), false],
    ["accounts with empty otp and date", one({ accounts: [{ username: "tester", otp_secret: "", expires_at: "", password_period_days: null }] }), true],
    ["an account without username", one({ accounts: [{ name: "x" }] }), false],
    ["an account period out of range", one({ accounts: [{ username: "u", password_period_days: 3651 }] }), false],
    ["a second top-level member", { ...one({}), extra: 1 }, false],
    ["no resources", { resources: [] }, false],
  ])("%s", (_case, document, valid) => {
    expect(validate(document)).toBe(valid);
  });
});

describe("copy_destination_nodes", () => {
  const source = { ...remote_profile("A"), server_url: "https://node.test:7443/" };
  const same_node = { ...remote_profile("B"), server_url: "https://node.test:7443" };
  const other = remote_profile("C");
  it("offers other remote profiles on another node, in list order, a trailing slash ignored", () => {
    expect(copy_destination_nodes([other, source, same_node, local_profile("L"), remote_profile("D")], "A").map((p) => p.id)).toEqual(["C", "D"]);
    expect(copy_destination_nodes([same_node, source], "B")).toEqual([]);
  });
});

describe("copy destinations", () => {
  const tree = snapshot({
    projects: [project(1, "Касса"), project(2, "Склад")],
    project_folders: [project_folder(10, 1, "prod"), project_folder(11, 1, "eu", 10), project_folder(20, 2, "loop-a", 21), project_folder(21, 2, "loop-b", 20)],
    users: [
      { id: 1, username: "alice", role: "admin" },
      { id: 2, username: "bob", role: "editor" },
    ],
    permissions: [
      { kind: "project", id: 2, access: "write" },
      { kind: "project_folder", id: 11, access: "manage" },
      { kind: "project_folder", id: 10, access: "read" },
    ],
  });

  it.each([
    [11, "Касса / prod / eu"],
    [20, "Склад / loop-b / loop-a"],
  ])("project_folder_label of %s", (id, label) => {
    expect(project_folder_label(tree, id)).toBe(label);
  });

  it.each([
    [
      "an admin sees every project and folder",
      "alice",
      [
        "project:1 Касса",
        "project:2 Склад",
        "project_folder:10 Касса / prod",
        "project_folder:11 Касса / prod / eu",
        "project_folder:20 Склад / loop-b / loop-a",
        "project_folder:21 Склад / loop-a / loop-b",
      ],
    ],
    ["an editor sees what they may write or manage", "bob", ["project:2 Склад", "project_folder:11 Касса / prod / eu"]],
    ["an unknown user the same rule", "", ["project:2 Склад", "project_folder:11 Касса / prod / eu"]],
  ])("copy_destination_options: %s", (_case, user, expected) => {
    expect(copy_destination_options(tree, user).map((o) => `${o.kind}:${o.id} ${o.label}`)).toEqual(expected);
  });
});
