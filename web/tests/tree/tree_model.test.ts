import { describe, expect, it } from "vitest";
import { build_breadcrumbs } from "../../tree/breadcrumbs";
import { group_resources, resource_address, type ListSettings } from "../../tree/resource_list";
import { expand_to_container, expand_to_resource, folder_chain, tree_index } from "../../tree/tree_model";
import { resource_search_address } from "../../tree/tree_search";
import { environment, folder, project, project_folder, resource, snapshot, ssh_template, web_template } from "../support/store_fixtures";

const tree = snapshot({
  projects: [project(1, "P")],
  project_folders: [project_folder(5, 1, "outer"), project_folder(6, 1, "inner", 5), project_folder(7, 1, "loop", 8), project_folder(8, 1, "loop2", 7)],
  environments: [environment(10, 1, "prod", 6), environment(11, 1, "looped", 7)],
  folders: [folder(60, 10, "a"), folder(61, 10, "b", 60), folder(62, 10, "self", 62)],
  resources: [
    resource(100, 10, "deep", { folder_id: 61, template_id: 2, data: { url: "https://h.example.test:8443/path?q\nnot a url\nhttp://plain.example.test/x", host: "", port: "8443" } }),
    resource(101, 10, "in self", { folder_id: 62 }),
    resource(102, 11, "far"),
  ],
});
const index = tree_index(tree);

describe("parent links", () => {
  it("open the tree down to a resource and its containers", () => {
    expect(expand_to_resource(index, 100)).toEqual(["project:1", "environment:10", "folder:60", "folder:61"]);
    expect(expand_to_container(index, 100, null, null)).toEqual(["project:1", "project_folder:5", "project_folder:6"]);
  });

  it("stop at a repeat", () => {
    expect(folder_chain(index, 62).map((f) => f.name)).toEqual(["self"]);
    expect(expand_to_container(index, 102, null, null)).toEqual(["project:1", "project_folder:8", "project_folder:7"]);
    expect(expand_to_resource(index, 101)).toEqual(["project:1", "environment:10", "folder:62"]);
  });

  it("give breadcrumbs from the project down to the resource", () => {
    const none = {
      selectedEntry: null,
      selectedEnvironmentId: null,
      selectedProjectId: null,
      selectedFolderId: null,
      selectedProjectFolderId: null,
      teamViewProjectId: null,
      memberCard: null,
      resourceForm: null,
    };
    const noop = () => {};
    const on = { onSelectProject: noop, onSelectProjectFolder: noop, onSelectEnvironment: noop, onSelectFolder: noop, onSelectResource: noop, onOpenTeam: noop };
    const crumbs = build_breadcrumbs({ ...none, selectedResourceId: 100 }, tree, on, (key) => key);
    expect(crumbs.map((c) => [c.label, c.onClick !== undefined])).toEqual([
      ["P", true],
      ["outer", true],
      ["inner", true],
      ["prod", true],
      ["a", true],
      ["b", true],
      ["deep", true],
    ]);
    expect(build_breadcrumbs({ ...none, selectedResourceId: null, selectedProjectId: 1 }, tree, on, (key) => key).map((c) => [c.label, c.onClick])).toEqual([["P", undefined]]);
  });
});

describe("addresses", () => {
  it("search by the template's host, port and url fields, urls by their origin only", () => {
    expect(resource_search_address(index, index.resource.get(100)!)).toBe("https://h.example.test:8443 · http://plain.example.test · 8443");
  });

  it.each([
    [{ host: " 10.0.0.1 \n10.0.0.2", url: "https://x" }, "10.0.0.1"],
    [{ host: "", url: "", endpoint: "kafka:9092" }, "kafka:9092"],
    [{}, ""],
  ])("show the first line of host, url or endpoint: %j → %j", (data, address) => {
    expect(resource_address(resource(1, 1, "r", { data: data as Record<string, string> }))).toBe(address);
  });
});

describe("group_resources", () => {
  const list = snapshot({
    templates: [web_template, ssh_template],
    folders: [folder(60, 10, "Бэкенд")],
    resources: [
      resource(1, 10, "srv10", { template_id: 1, data: { host: "b" } }),
      resource(2, 10, "srv2", { template_id: 2, folder_id: 60, data: { url: "https://a" } }),
      resource(3, 10, "srv1", { template_id: null }),
    ],
  });
  const settings = (patch: Partial<ListSettings>): ListSettings => ({ template: "all", search: "", grouping: "none", sort: "name", ...patch });
  const run = (patch: Partial<ListSettings>) =>
    group_resources(
      tree_index(list).resources,
      settings(patch),
      tree_index(list),
      (key) => ({ "env.noFolder": "Без папки", "templates.name.ssh": "SSH", "templates.name.web": "Web" })[key] ?? key,
      "ru",
    ).map((group) => [group.id, group.resources.map((r) => r.name)]);

  it.each([
    [{}, [["all", ["srv1", "srv2", "srv10"]]]],
    [
      { grouping: "folder" as const },
      [
        ["Без папки", ["srv1", "srv10"]],
        ["Бэкенд", ["srv2"]],
      ],
    ],
    [
      { grouping: "template" as const },
      [
        ["—", ["srv1"]],
        ["SSH", ["srv10"]],
        ["Web", ["srv2"]],
      ],
    ],
    [{ sort: "address" as const }, [["all", ["srv1", "srv10", "srv2"]]]],
    [{ template: 1 }, [["all", ["srv10"]]]],
    [{ search: "  БЭКЕНД " }, [["all", ["srv2"]]]],
  ])("%j → %j", (patch, groups) => expect(run(patch)).toEqual(groups));
});
