import { describe, expect, it } from "vitest";
import type { AuthenticatorCode, Site, SitePage } from "../../core/records";
import { code_to_copy, filter_authenticator_codes, seconds_left, shown_code } from "../../personal/authenticator_codes";
import { filter_sites, list_all_sites } from "../../personal/site_pages";

const site = (id: number, url = `https://s${id}.test`, username = `user${id}`): Site => ({ id, url, username, created_at: "", updated_at: "" });
const sites = (from: number, count: number) => Array.from({ length: count }, (_, i) => site(from + i));

/** A node answering pages from a script keyed by offset; it logs the offsets it was asked. */
function node(pages: Record<number, Site[]>, total: unknown) {
  const asked: number[] = [];
  const list = async (offset: number): Promise<SitePage> => {
    asked.push(offset);
    return { sites: pages[offset] ?? [], total: total as number, can_write: true, can_transfer: true, scope: "personal" };
  };
  return { asked, list };
}

describe("list_all_sites", () => {
  it.each([
    ["450 sites in three pages", { 0: sites(1, 200), 200: sites(201, 200), 400: sites(401, 50) }, 450, [0, 200, 400], 450],
    ["a total larger than what comes: stops at the empty page", { 0: sites(1, 200), 200: sites(201, 10) }, 1000, [0, 200, 210], 210],
    ["a node repeating its page with a huge total: stops at the page with no new id", { 0: sites(1, 200), 200: sites(1, 200) }, 10_000_000, [0, 200], 200],
    ["duplicate ids are kept once, the offset follows what was sent", { 0: [site(1), site(1), site(2)], 3: [site(2), site(3)] }, 5, [0, 3, 5], 3],
    ["a negative total asks nothing more", { 0: sites(1, 5), 5: sites(6, 5) }, -1, [0], 5],
    ["a text total asks nothing more", { 0: sites(1, 5), 5: sites(6, 5) }, "400", [0], 5],
    ["a missing total asks nothing more", { 0: sites(1, 5) }, undefined, [0], 5],
  ])("%s", async (_name, pages, total, offsets, count) => {
    const scripted = node(pages, total);
    const page = await list_all_sites(scripted.list);
    expect(scripted.asked).toEqual(offsets);
    expect(page.sites.length).toBe(count);
    expect(new Set(page.sites.map((s) => s.id)).size).toBe(count);
  });

  it("keeps the first page's members with the gathered list", async () => {
    const page = await list_all_sites(async () => ({ sites: [site(1)], total: 1, can_write: false, can_transfer: false, scope: "personal", cached: true }));
    expect(page).toEqual({ sites: [site(1)], total: 1, can_write: false, can_transfer: false, scope: "personal", cached: true });
  });
});

describe("filter_sites", () => {
  const list = [site(1, "https://example.com/login", "Alice"), site(2, "https://other.test", "bob(1)"), site(3, "a[b]*c\\d", "x")];
  it.each([
    [" ExAmple ", [1]],
    ["ALICE", [1]],
    ["com/login alice", [1]],
    ["(", [2]],
    ["[b]*", [3]],
    ["\\", [3]],
    ["", [1, 2, 3]],
    ["nothing", []],
  ])("%j → %j", (query, ids) => {
    expect(filter_sites(list, query).map((s) => s.id)).toEqual(ids);
  });
});

const code = (id: number, value: unknown, valid_until: unknown, name = `n${id}`, url = `https://c${id}.test`) =>
  ({ id, name, url, code: value, valid_until, profile_id: "P", profile_name: "P" }) as unknown as AuthenticatorCode;

describe("two-factor codes", () => {
  const now = 1_000_000;
  it.each([
    ["six digits, 12 s left", "123456", now + 12, "123 456", 12],
    ["1 s left", "654321", now + 1, "654 321", 1],
    ["0 s left", "123456", now, "••• •••", 0],
    ["step ended", "123456", now - 5, "••• •••", 0],
    ["a letter inside", "12a456", now + 10, "••• •••", 10],
    ["seven digits", "1234567", now + 10, "••• •••", 10],
    ["far ahead", "123456", now + 3600, "••• •••", 30],
    ["not a number", "123456", "soon", "••• •••", 0],
    ["missing end", "123456", undefined, "••• •••", 0],
  ])("%s", (_name, value, until, shown, left) => {
    const record = code(1, value, until);
    expect(shown_code(record, now)).toBe(shown);
    expect(seconds_left(record, now)).toBe(left);
    expect(code_to_copy({ records: [record], now }, 1)).toBe(shown === "••• •••" ? null : value);
  });

  it("copies only an id the reply lists", () => {
    expect(code_to_copy({ records: [code(1, "123456", now + 9)], now }, 2)).toBeNull();
    expect(code_to_copy({ records: "x", now } as never, 1)).toBeNull();
  });

  it.each([
    [" GITHUB ", [1]],
    ["git", [1, 2]],
    ["gitlab.example", [2]],
    ["(", []],
    ["", [1, 2]],
  ])("search %j → %j", (query, ids) => {
    const records = [code(1, "111111", now, "GitHub", "https://github.test"), code(2, "222222", now, "Work", "https://gitlab.example/login")];
    expect(filter_authenticator_codes(records, query, "ru-RU").map((r) => r.id)).toEqual(ids);
  });
});
