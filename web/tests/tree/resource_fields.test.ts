import { describe, expect, it } from "vitest";
import type { Template } from "../../core/records";
import { build_resource_request, common_fields, copy_name, folder_options, type ResourceDraft } from "../../tree/resource_fields";
import { folder, resource, web_template } from "../support/store_fixtures";

describe("copy_name", () => {
  it.each([
    ["the first copy", "db", ["db", "cache"], "ru", "db — копия"],
    ["beside a copy and a second copy", "db", ["db", "db — копия", "db — копия 2"], "ru", "db — копия 3"],
    ["a gap is filled", "db", ["db — копия", "db — копия 3"], "ru", "db — копия 2"],
    ["names compare exactly", "db", ["DB — копия", "db — копия "], "ru", "db — копия"],
    ["English", "db", ["db — copy"], "en", "db — copy 2"],
  ] as const)("%s", (_name, name, taken, language, expected) => {
    expect(copy_name(name, taken, language)).toBe(expected);
  });
});

describe("folder_options", () => {
  const compare = new Intl.Collator("ru", { numeric: true }).compare;
  it("lists folders depth-first, each level by name, two spaces per level", () => {
    const folders = [folder(1, 10, "web10"), folder(2, 10, "web2"), folder(3, 10, "b", 1), folder(4, 10, "a", 1), folder(5, 10, "deep", 4), folder(6, 10, "orphan", 99)];
    expect(folder_options(folders, compare).map((o) => o.label)).toEqual(["orphan", "web2", "web10", "  a", "    deep", "  b"]);
  });
  it("a loop of folders is left out and never entered twice", () => {
    expect(folder_options([folder(1, 10, "x", 2), folder(2, 10, "y", 1), folder(3, 10, "root")], compare).map((o) => o.label)).toEqual(["root"]);
  });
});

describe("build_resource_request", () => {
  const template: Template = {
    ...web_template,
    id: 5,
    schema_json: [
      { name: "url", type: "url" },
      { name: "hosts", type: "text", scope: "common" },
      { name: "login_url", type: "url", scope: "entry" },
      { name: "__proto__", type: "text" },
      { name: "constructor", type: "secret" },
    ],
  };
  const draft = (data: Record<string, string>, patch: Partial<ResourceDraft> = {}): ResourceDraft => ({
    name: "  site  ",
    templateId: 5,
    folderId: null,
    isAuthSource: false,
    data,
    iconB64: "",
    ...patch,
  });

  it("sends only the members of the chosen template's shown fields, in key order", () => {
    const data = JSON.parse('{"url":"https://a.test","hosts":"h1","login_url":"/login","port":"22","__proto__":"proto value","constructor":"c"}');
    const request = build_resource_request("p1", 10, resource(7, 10, "site"), "2025-01-02T00:00:07Z", draft(data), [template]);
    expect(JSON.stringify(request)).toBe(
      '{"profileId":"p1","resourceId":7,"expectedUpdatedAt":"2025-01-02T00:00:07Z","environmentId":10,"name":"site","templateId":5,"folderId":null,"isAuthSource":false,"data":{"url":"https://a.test","__proto__":"proto value","constructor":"c"},"iconB64":""}',
    );
    expect(Object.getPrototypeOf({})).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).url).toBeUndefined();
  });

  it("another template's members are dropped; a template not in the list sends no data", () => {
    const data = { url: "https://a.test", host: "db" };
    expect(build_resource_request("p1", 10, null, null, draft(data, { templateId: 1 }), [template, { ...web_template, id: 1, schema_json: [{ name: "host", type: "host" }] }]).data).toEqual({
      host: "db",
    });
    expect(build_resource_request("p1", 10, null, null, draft(data, { templateId: 42 }), [template]).data).toEqual({});
  });
});

describe("common_fields of what the node may send", () => {
  it.each([
    ["a schema that is no list", { schema_json: "[]" }, []],
    ["a schema of null", { schema_json: null }, []],
    ["items without a name, with an unknown type or no object", { schema_json: [{ type: "text" }, { name: "x", type: "rich" }, 7, null, { name: "ok", type: "otp" }] }, ["ok"]],
    [
      "entry-scope items",
      {
        schema_json: [
          { name: "a", type: "text", scope: "entry" },
          { name: "b", type: "text", scope: "common" },
        ],
      },
      ["b"],
    ],
  ])("%s", (_name, template, names) => {
    expect(common_fields(template as unknown as Template).map((f) => f.name)).toEqual(names);
  });
});
