import { describe, expect, it } from "vitest";
import type { Certificate, PersonalAccount } from "../../core/records";
import { build_expiry_items, days_until_date, expiring_summary, expiring_summary_of_tree, expiry_status } from "../../tree/expiry_items";
import { entry, environment, project, resource, snapshot } from "../support/store_fixtures";

const today = new Date(2025, 2, 10, 15, 30); // 2025-03-10, local time
const domain_template = { id: 9, slug: "domain", name: "Domain", kind: "builtin" as const, schema_json: [], instructions_md: "" };
const certificate = (resource_id: number, not_after: string): Certificate => ({ resource_id, cn: "example.test", san: [], not_before: "", not_after, fetched_at: "" });
const account = (id: number, resource_id: number, expires_at: string): PersonalAccount => ({
  id,
  profile_id: "P",
  resource_id,
  name: `личная ${id}`,
  username: "",
  password: "",
  expires_at,
  created_at: "",
  updated_at: "",
});

describe("days_until_date", () => {
  it.each([
    ["2025-03-10", 0],
    ["2025-03-09", -1],
    ["2025-04-20", 41],
    ["", null],
    ["2025-02-30", null],
    ["2025-03-10T00:00:00Z", null],
    ["10.03.2025", null],
  ])("%j → %s", (date, days) => expect(days_until_date(date, today)).toBe(days));

  it("counts a date within the warning window, both ends included, as soon", () => {
    expect([expiry_status("2025-04-09", 30, today), expiry_status("2025-04-10", 30, today), expiry_status("2025-03-09", 30, today)]).toEqual(["soon", "ok", "expired"]);
  });
});

describe("build_expiry_items", () => {
  const tree = snapshot({
    projects: [project(1, "Проект")],
    environments: [environment(10, 1, "prod")],
    templates: [domain_template],
    resources: [
      resource(100, 10, "example.test", { template_id: 9, data: { expiry_date: "2025-03-10" } }),
      resource(101, 10, "не домен", { template_id: 1, data: { expiry_date: "2025-03-01" } }),
      resource(102, 10, "без данных", { template_id: 9, data: null as never }),
    ],
    entries: [entry(1, 100, "root", { expires_at: "2025-03-10" }), entry(2, 100, "old", { expires_at: "2025-03-01" }), entry(3, 999, "сирота", { expires_at: "2025-05-01" })],
    certificates: [certificate(100, "2025-04-20T12:00:00Z"), certificate(101, "garbage")],
  });

  it("lists dated items closest first, same dates in the order entries, accounts, domains, certificates", () => {
    const items = build_expiry_items(tree, [account(5, 100, "2025-03-10"), account(6, 555, "2025-06-01")], undefined, today);
    expect(items.map((item) => [item.key, item.date, item.days, item.label])).toEqual([
      ["entry:2", "2025-03-01", -9, "Проект / prod / example.test / old"],
      ["entry:1", "2025-03-10", 0, "Проект / prod / example.test / root"],
      ["personal_account:5", "2025-03-10", 0, "Личные записи (example.test): личная 5"],
      ["domain:100", "2025-03-10", 0, "Проект / prod / example.test"],
      ["certificate:100", "2025-04-20", 41, "Проект / prod / example.test / example.test"],
      ["entry:3", "2025-05-01", 52, "сирота"],
      ["personal_account:6", "2025-06-01", 83, "Личные записи (#555): личная 6"],
    ]);
  });

  it("without a tree lists only personal accounts, by resource id", () => {
    expect(build_expiry_items(null, [account(5, 100, "2025-03-10")], (key) => (key === "resource.myAccounts" ? "My accounts" : key), today).map((i) => i.label)).toEqual([
      "My accounts (#100): личная 5",
    ]);
  });
});

describe("expiring_summary", () => {
  const item = (kind: "entry" | "certificate", days: number) => ({ key: `${kind}:${days}`, kind, id: 1, date: "", days, label: "" });
  it.each([
    [[item("entry", -1), item("certificate", 40)], { count: 2, tone: "danger" }],
    [[item("certificate", 40)], { count: 1, tone: "warn" }],
    [[item("entry", 40)], { count: 0, tone: "" }],
    [[item("entry", 0)], { count: 1, tone: "warn" }],
    [[item("certificate", 46)], { count: 0, tone: "" }],
  ])("%j → %j", (items, summary) => expect(expiring_summary(items)).toEqual(summary));
});

describe("expiring_summary_of_tree", () => {
  // Dates around both warning windows (30 days, 45 for certificates) and the day itself.
  const dated = (days: number) => new Date(Date.UTC(2025, 2, 10 + days)).toISOString().slice(0, 10);
  const tree_with = (entry_days: number[], certificate_days: number[]) =>
    snapshot({
      projects: [project(1, "Проект")],
      environments: [environment(10, 1, "prod")],
      templates: [domain_template],
      resources: [resource(100, 10, "example.test", { template_id: 9, data: { expiry_date: dated(31) } })],
      entries: entry_days.map((days, i) => entry(i + 1, 100, `e${i}`, { expires_at: dated(days) })),
      certificates: certificate_days.map((days) => certificate(100, `${dated(days)}T00:00:00Z`)),
    });

  it.each([
    [[], [], []],
    [[31, 90], [46], [31]],
    [[30], [], []],
    [[], [45], []],
    [[-1, 0], [46], [120]],
    [[], [], [0]],
    [[40, 60], [-3], []],
  ])("entries %j, certificates %j, accounts %j: the count of the listed items", (entry_days, certificate_days, account_days) => {
    const tree = tree_with(entry_days, certificate_days);
    const accounts = account_days.map((days, i) => account(i + 1, 100, dated(days)));
    expect(expiring_summary_of_tree(tree, accounts, today)).toEqual(expiring_summary(build_expiry_items(tree, accounts, undefined, today)));
  });

  it("counts expired and due items without a tree", () => {
    expect(expiring_summary_of_tree(null, [account(1, 100, "2025-03-09"), account(2, 100, "2025-05-01")], today)).toEqual({ count: 1, tone: "danger" });
  });
});
