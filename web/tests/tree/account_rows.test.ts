import { describe, expect, it } from "vitest";
import type { PersonalAccount } from "../../core/records";
import { build_account_rows } from "../../tree/account_rows";
import { entry, resource } from "../support/store_fixtures";

const personal = (id: number, resource_id: number, name: string): PersonalAccount => ({
  id,
  profile_id: "p",
  resource_id,
  name,
  username: "me",
  password: "",
  created_at: "",
  updated_at: "",
});

describe("build_account_rows", () => {
  const compare = new Intl.Collator("ru", { numeric: true }).compare;
  it("joins personal accounts, shared entries and the accounts of bound sources; a missing source is #id; the link entry is not listed", () => {
    const entries = [
      entry(1, 7, "учётка10"),
      entry(2, 7, "link ldap", { auth_source_resource_id: 9 }),
      entry(3, 7, "link missing", { auth_source_resource_id: 77 }),
      entry(4, 9, "Борис"),
      entry(5, 8, "other"),
      entry(6, 7, "учётка2"),
      entry(7, 7, "link again", { auth_source_resource_id: 9 }),
    ];
    const rows = build_account_rows(7, entries, [resource(7, 1, "app"), resource(9, 1, "LDAP")], [personal(1, 7, "Анна"), personal(2, 9, "Вера"), personal(3, 77, "Глеб")], compare);
    expect(rows.map((r) => [r.name, r.kind, r.sourceName ?? "", r.key])).toEqual([
      ["Анна", "personal", "", "personal::personal:1"],
      ["Борис", "source", "LDAP", "source:9:entry:4"],
      ["Вера", "source", "LDAP", "source:9:personal:2"],
      ["Глеб", "source", "#77", "source:77:personal:3"],
      ["учётка2", "shared", "", "shared::entry:6"],
      ["учётка10", "shared", "", "shared::entry:1"],
    ]);
  });

  it("equal names keep the order personal, shared, source", () => {
    const rows = build_account_rows(7, [entry(1, 7, "root"), entry(2, 7, "l", { auth_source_resource_id: 9 }), entry(3, 9, "root")], [resource(9, 1, "S")], [personal(1, 7, "root")], compare);
    expect(rows.map((r) => r.kind)).toEqual(["personal", "shared", "source"]);
  });
});
