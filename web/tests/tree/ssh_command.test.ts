import { describe, expect, it } from "vitest";
import type { SshConnection } from "../../core/records";
import { page_shell_quote, ssh_account_list, ssh_command_text, ssh_connection_valid, ssh_target_of_resource } from "../../tree/ssh_command";
import { entry } from "../support/store_fixtures";
import cases from "../fixtures/shell_quote_cases.json";

const SSH = { slug: "ssh" };
const WEB = { slug: "web" };
const connection = (patch: Partial<SshConnection> = {}): SshConnection => ({ host: "10.0.0.5", username: "deploy", port: 22, jumpHost: "", ...patch });

describe("ssh_target_of_resource", () => {
  it.each([
    ["a url only, port 8443 in it", { url: "https://git.example.test:8443/x", port: "2222" }, WEB, { host: "git.example.test", port: 22, jumpHost: "" }],
    ["a url only under the ssh template: its port member counts", { url: "https://git.example.test:8443/x", port: "2222" }, SSH, { host: "git.example.test", port: 2222, jumpHost: "" }],
    ["a url of several lines: the first", { url: " ssh://first.test\nsecond.test" }, null, { host: "first.test", port: 22, jumpHost: "" }],
    ["a host with port and jump host", { host: " db.test ", port: "2200", jump_host: " bastion " }, null, { host: "db.test", port: 2200, jumpHost: "bastion" }],
    ["an IPv6 host in brackets", { host: "[::1]" }, SSH, { host: "::1", port: 22, jumpHost: "" }],
    ["a blank port", { host: "db.test", port: "  " }, null, { host: "db.test", port: 22, jumpHost: "" }],
    ["a port that is no number", { host: "db.test", port: "22x" }, null, { host: "db.test", port: Number.NaN, jumpHost: "" }],
    ["a numeric host member", { host: 17 }, null, { host: "17", port: 22, jumpHost: "" }],
  ])("%s", (_name, data, template, target) => {
    expect(ssh_target_of_resource(data, template)).toEqual(target);
  });

  it.each([
    ["no host and no url", {}],
    ["a url that is no address", { url: "not an address" }],
    ["data that is no object", "host=db"],
    ["data that is null", null],
    ["a host of brackets only", { host: "[]" }],
  ])("%s: no target", (_name, data) => {
    expect(ssh_target_of_resource(data, SSH)).toBeNull();
  });
});

describe("ssh_command_text and ssh_connection_valid", () => {
  it.each([
    ["the default port", connection(), "ssh deploy@10.0.0.5"],
    ["another port", connection({ port: 2222 }), "ssh -p 2222 deploy@10.0.0.5"],
    ["a plain jump host and port 2200", connection({ jumpHost: "bastion", port: 2200 }), "ssh -J bastion -p 2200 deploy@10.0.0.5"],
    // OpenSSH splits at the last "@" and would look up "[::1]" as a name; "-J" needs its brackets.
    ["an IPv6 host without brackets", connection({ host: "::1" }), "ssh deploy@::1"],
    ["a jump host with an IPv6 literal", connection({ jumpHost: "ops@[fd00::1]:2200" }), "ssh -J 'ops@[fd00::1]:2200' deploy@10.0.0.5"],
    ["a jump host with a backslash and dollar", connection({ jumpHost: "DOM\\ops$@jump" }), "ssh -J 'DOM\\ops$@jump' deploy@10.0.0.5"],
  ])("%s", (_name, value, text) => {
    expect(ssh_connection_valid(value)).toBe(true);
    expect(ssh_command_text(value)).toBe(text);
  });

  it.each([
    ["port 0", connection({ port: 0 })],
    ["port 70000", connection({ port: 70000 })],
    ["a port that is no number", connection({ port: Number.NaN })],
    ["a blank in the user name", connection({ username: "de ploy" })],
    ["a single quote in the user name", connection({ username: "o'neil" })],
    ["a non-ASCII user name", connection({ username: "пользователь" })],
    ["a user name of 257 characters", connection({ username: "u".repeat(257) })],
    ["a jump host with a password", connection({ jumpHost: "ops:secret@bastion" })],
    ["a jump host with port 0", connection({ jumpHost: "bastion:0" })],
    ["a jump host with a blank", connection({ jumpHost: "a b" })],
    ["a host with ;", connection({ host: "db;reboot" })],
    ["a host with $(x)", connection({ host: "$(x)" })],
    ["a host with a line feed", connection({ host: "db\nx" })],
    ["a non-ASCII host", connection({ host: "хост.test" })],
    ["a host starting with -", connection({ host: "-oProxyCommand=x" })],
    ["an IPv6 host followed by a path", connection({ host: "::1]/x" })],
    ["a host of 254 characters", connection({ host: "h".repeat(254) })],
  ])("%s is invalid", (_name, value) => {
    expect(ssh_connection_valid(value)).toBe(false);
  });

  it.each(cases.cases as [string, string][])("page_shell_quote(%j) is %j", (word, quoted) => {
    expect(page_shell_quote(word)).toBe(quoted);
  });
});

describe("ssh_account_list", () => {
  const compare = new Intl.Collator("ru", { numeric: true }).compare;
  it("lists entries of the resource and its sources, then personal accounts, with a login, by name", () => {
    const entries = [
      entry(1, 7, "web10", { username: "a" }),
      entry(2, 7, "web2", { username: "b" }),
      entry(3, 7, "no login", { username: "  " }),
      entry(4, 7, "link", { auth_source_resource_id: 9 }),
      entry(5, 9, "ldap", { username: "c" }),
      entry(6, 8, "other resource", { username: "d" }),
    ];
    const personal = [
      { id: 1, profile_id: "p", resource_id: 7, name: "mine", username: "me", password: "pw", created_at: "", updated_at: "" },
      { id: 2, profile_id: "p", resource_id: 9, name: "Alpha", username: "al", password: "", created_at: "", updated_at: "" },
    ];
    expect(ssh_account_list(7, entries, personal, compare)).toEqual([
      { key: "personal:2", name: "Alpha", username: "al", entryId: null, password: "", personal: true },
      { key: "entry:5", name: "ldap", username: "c", entryId: 5, password: "", personal: false },
      { key: "personal:1", name: "mine", username: "me", entryId: null, password: "pw", personal: true },
      { key: "entry:2", name: "web2", username: "b", entryId: 2, password: "", personal: false },
      { key: "entry:1", name: "web10", username: "a", entryId: 1, password: "", personal: false },
    ]);
  });
});
