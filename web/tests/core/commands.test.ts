import { beforeEach, describe, expect, it, vi } from "vitest";
import * as commands from "../../core/commands";
import { ShellChannel, ShellResource, shell_invoke } from "../../core/shell";
import { deliver_to_callback, install_scripted_shell, type ScriptedShell } from "../support/scripted_shell";

const PROPOSAL = {
  profile_id: "p1",
  server_url: "https://10.0.0.5:7443",
  saved_fingerprint: "aa".repeat(32),
  fingerprint: "bb".repeat(32),
  common_name: "node",
  valid_from: "2024-01-01T00:00:00Z",
  valid_until: "2025-01-01T00:00:00Z",
};
const ENTRY = {
  profileId: "p1",
  resourceId: 7,
  entryId: null,
  expectedUpdatedAt: null,
  name: "root",
  username: "admin",
  password: "pw",
  otpSecret: "",
  expiresAt: "",
  passwordPeriodDays: null,
  note: "",
  authSourceResourceId: null,
};
const ACCOUNT = {
  profileId: "p1",
  resourceId: 7,
  name: "mine",
  username: "me",
  password: "pw",
  otpSecret: "",
  expiresAt: "",
  passwordPeriodDays: 30,
};
const REQUEST = {
  sourceProfileId: "a",
  destinationProfileId: "b",
  operationId: "0".repeat(32),
  kind: "project",
  id: 1,
  destinationKind: "project",
  destinationId: 2,
};

// Every wrapper the page uses: the call, then the command name and the arguments exactly as sent.
const WRAPPERS: [string, () => Promise<unknown>, string, string][] = [
  ["vault_status", () => commands.vault_status(), "vault_status", "{}"],
  ["try_auto_unlock", () => commands.try_auto_unlock(), "try_auto_unlock", "{}"],
  ["unlock_vault", () => commands.unlock_vault("s3cret"), "unlock_vault", '{"passphrase":"s3cret"}'],
  ["lock_vault", () => commands.lock_vault(), "lock_vault", "{}"],
  ["bridge_settings", () => commands.bridge_settings(), "bridge_settings", "{}"],
  ["add_profile", () => commands.add_profile("https://n", "u", "p", "Prod"), "add_profile", '{"serverUrl":"https://n","username":"u","password":"p","name":"Prod"}'],
  ["add_profile without a name", () => commands.add_profile("https://n", "u", "p"), "add_profile", '{"serverUrl":"https://n","username":"u","password":"p","name":null}'],
  ["create_local_profile", () => commands.create_local_profile("Home"), "create_local_profile", '{"name":"Home"}'],
  ["rename_profile", () => commands.rename_profile("p1", "New"), "rename_profile", '{"profileId":"p1","name":"New"}'],
  ["reauth_profile", () => commands.reauth_profile("p1", "pw"), "reauth_profile", '{"profileId":"p1","password":"pw"}'],
  ["remove_profile", () => commands.remove_profile("p1"), "remove_profile", '{"profileId":"p1"}'],
  ["sync_profile", () => commands.sync_profile("p1"), "sync_profile", '{"profileId":"p1"}'],
  ["get_tree", () => commands.get_tree("p1"), "get_tree", '{"profileId":"p1"}'],
  ["quick_actions", () => commands.quick_actions("p1", 5), "quick_actions", '{"profileId":"p1","entryId":5}'],
  ["open_url", () => commands.open_url("https://x"), "open_url", '{"url":"https://x"}'],
  ["refresh_certificate", () => commands.refresh_certificate("p1", 3), "refresh_certificate", '{"profileId":"p1","resourceId":3}'],
  ["delete_certificate", () => commands.delete_certificate("p1", 3), "delete_certificate", '{"profileId":"p1","resourceId":3}'],
  ["fetch_image", () => commands.fetch_image("https://x/i.png"), "fetch_image", '{"url":"https://x/i.png"}'],
  ["save_binary_file", () => commands.save_binary_file("a.txt", "YQ=="), "save_binary_file", '{"defaultName":"a.txt","dataB64":"YQ=="}'],
  ["save_generated_passwords", () => commands.save_generated_passwords("p1", ["a", "b"], null), "save_generated_passwords", '{"profileId":"p1","passwords":["a","b"],"comment":null}'],
  ["delete_generated_password", () => commands.delete_generated_password("p1", 9), "delete_generated_password", '{"profileId":"p1","id":9}'],
  ["resource_private_data", () => commands.resource_private_data("p1", 3), "resource_private_data", '{"profileId":"p1","resourceId":3}'],
  ["entry_secret", () => commands.entry_secret("p1", 5), "entry_secret", '{"profileId":"p1","entryId":5}'],
  [
    "save_entry",
    () => commands.save_entry({ ...ENTRY, otpSecret: "otpauth://totp/x?secret=jbsw%20y3dp%20ehpk%203pxp" }),
    "save_entry",
    '{"profileId":"p1","resourceId":7,"entryId":null,"expectedUpdatedAt":null,"name":"root","username":"admin","password":"pw","otpSecret":"JBSWY3DPEHPK3PXP","expiresAt":"","passwordPeriodDays":null,"note":"","authSourceResourceId":null}',
  ],
  ["delete_entry", () => commands.delete_entry("p1", 5), "delete_entry", '{"profileId":"p1","entryId":5}'],
  [
    "save_tree_item",
    () => commands.save_tree_item({ profileId: "p1", kind: "folder", itemId: null, parentId: 4, name: "F", iconB64: "" }),
    "save_tree_item",
    '{"profileId":"p1","kind":"folder","itemId":null,"parentId":4,"name":"F","iconB64":""}',
  ],
  ["delete_tree_item", () => commands.delete_tree_item("p1", "resource", 3), "delete_tree_item", '{"profileId":"p1","kind":"resource","itemId":3}'],
  [
    "save_resource",
    () =>
      commands.save_resource({
        profileId: "p1",
        resourceId: 3,
        expectedUpdatedAt: "t",
        environmentId: 2,
        name: "R",
        templateId: 1,
        folderId: null,
        isAuthSource: false,
        data: { host: "h" },
        iconB64: "",
      }),
    "save_resource",
    '{"profileId":"p1","resourceId":3,"expectedUpdatedAt":"t","environmentId":2,"name":"R","templateId":1,"folderId":null,"isAuthSource":false,"data":{"host":"h"},"iconB64":""}',
  ],
  [
    "save_member",
    () => commands.save_member({ profileId: "p1", memberId: null, projectId: 1, name: "N", role: "QA", email: "e", telegram: "t" }),
    "save_member",
    '{"profileId":"p1","memberId":null,"projectId":1,"name":"N","role":"QA","email":"e","telegram":"t"}',
  ],
  [
    "save_environment",
    () => commands.save_environment({ profileId: "p1", environmentId: 2, name: "E", url: "u", dns: "d", hosts: "h", description: "x" }),
    "save_environment",
    '{"profileId":"p1","environmentId":2,"name":"E","url":"u","dns":"d","hosts":"h","description":"x"}',
  ],
  ["list_personal_accounts", () => commands.list_personal_accounts("p1"), "list_personal_accounts", '{"profileId":"p1"}'],
  [
    "save_personal_account",
    () => commands.save_personal_account({ ...ACCOUNT, note: "not sent" } as typeof ACCOUNT),
    "save_personal_account",
    '{"profileId":"p1","personalAccountId":null,"resourceId":7,"name":"mine","username":"me","password":"pw","otpSecret":"","expiresAt":"","passwordPeriodDays":30}',
  ],
  ["delete_personal_account", () => commands.delete_personal_account("p1", 4), "delete_personal_account", '{"profileId":"p1","personalAccountId":4}'],
  ["delete_member", () => commands.delete_member("p1", 4), "delete_member", '{"profileId":"p1","memberId":4}'],
  [
    "save_template",
    () => commands.save_template({ profileId: "p1", templateId: null, name: "T", schemaJson: [{ name: "host", type: "host" }], instructionsMd: "" }),
    "save_template",
    '{"profileId":"p1","templateId":null,"name":"T","schemaJson":[{"name":"host","type":"host"}],"instructionsMd":""}',
  ],
  ["delete_template", () => commands.delete_template("p1", 8), "delete_template", '{"profileId":"p1","templateId":8}'],
  ["save_user", () => commands.save_user({ profileId: "p1", userId: 2, username: "bob", password: "12345678" }), "save_user", '{"profileId":"p1","userId":2,"username":"bob","password":"12345678"}'],
  ["delete_user", () => commands.delete_user("p1", 2), "delete_user", '{"profileId":"p1","userId":2}'],
  ["access_teams", () => commands.access_teams("p1"), "access_teams", '{"profileId":"p1"}'],
  ["save_access_team", () => commands.save_access_team("p1", null, "Ops", "editor"), "save_access_team", '{"profileId":"p1","teamId":null,"name":"Ops","role":"editor"}'],
  ["delete_access_team", () => commands.delete_access_team("p1", 6), "delete_access_team", '{"profileId":"p1","teamId":6}'],
  ["set_access_team_user", () => commands.set_access_team_user("p1", 6, 2, true), "set_access_team_user", '{"profileId":"p1","teamId":6,"userId":2,"include":true}'],
  ["share_recipients", () => commands.share_recipients("p1"), "share_recipients", '{"profileId":"p1"}'],
  ["scope_grants", () => commands.scope_grants("p1", "project", 1), "scope_grants", '{"profileId":"p1","kind":"project","id":1}'],
  [
    "put_scope_grant",
    () => commands.put_scope_grant("p1", "project", 1, "team", 6, null),
    "put_scope_grant",
    '{"profileId":"p1","kind":"project","id":1,"recipientKind":"team","recipientId":6,"expiresAt":null}',
  ],
  ["delete_scope_grant", () => commands.delete_scope_grant("p1", "project", 1, 11), "delete_scope_grant", '{"profileId":"p1","kind":"project","id":1,"grantId":11}'],
  ["inspect_profile_certificate", () => commands.inspect_profile_certificate("p1"), "inspect_profile_certificate", '{"profileId":"p1"}'],
  [
    "confirm_profile_certificate",
    () => commands.confirm_profile_certificate(PROPOSAL),
    "confirm_profile_certificate",
    `{"profileId":"p1","serverUrl":"https://10.0.0.5:7443","savedFingerprint":"${"aa".repeat(32)}","acceptedFingerprint":"${"bb".repeat(32)}"}`,
  ],
  [
    "copy_catalog",
    () => commands.copy_catalog(REQUEST),
    "copy_catalog",
    `{"request":{"sourceProfileId":"a","destinationProfileId":"b","operationId":"${"0".repeat(32)}","kind":"project","id":1,"destinationKind":"project","destinationId":2}}`,
  ],
  ["import_resources", () => commands.import_resources("p1", '{"resources":[]}'), "import_resources", '{"profileId":"p1","requestJson":"{\\"resources\\":[]}"}'],
  ["open_ssh", () => commands.open_ssh("p1", { host: "h", username: "u", port: 22, jumpHost: "" }), "open_ssh", '{"profileId":"p1","connection":{"host":"h","username":"u","port":22,"jumpHost":""}}'],
  ["list_authenticator_codes", () => commands.list_authenticator_codes("p1"), "list_authenticator_codes", '{"profileId":"p1"}'],
  [
    "save_authenticator",
    () => commands.save_authenticator("p1", { url: "https://s/login", name: "S", secret: "K" }),
    "save_authenticator",
    '{"profileId":"p1","input":{"url":"https://s/login","name":"S","secret":"K"}}',
  ],
  ["delete_authenticator", () => commands.delete_authenticator("p1", 3), "delete_authenticator", '{"profileId":"p1","id":3}'],
  ["list_sites", () => commands.list_sites("p1", 200), "list_sites", '{"profileId":"p1","offset":200}'],
  ["site_credentials", () => commands.site_credentials("p1", 3), "site_credentials", '{"profileId":"p1","id":3}'],
  [
    "update_site",
    () => commands.update_site("p1", 3, { url: "u", username: "n", password: "", updated_at: "t" }),
    "update_site",
    '{"profileId":"p1","id":3,"input":{"url":"u","username":"n","updated_at":"t"}}',
  ],
  [
    "update_site with a password",
    () => commands.update_site("p1", 3, { url: "u", username: "n", password: "pw", updated_at: "t" }),
    "update_site",
    '{"profileId":"p1","id":3,"input":{"url":"u","username":"n","password":"pw","updated_at":"t"}}',
  ],
  ["delete_site", () => commands.delete_site("p1", 3), "delete_site", '{"profileId":"p1","id":3}'],
  [
    "transfer_site",
    () => commands.transfer_site("p1", 3, { environment_id: 2, name: "R", updated_at: "t" }),
    "transfer_site",
    '{"profileId":"p1","id":3,"input":{"environment_id":2,"name":"R","updated_at":"t"}}',
  ],
  ["set_ui_language", () => commands.set_ui_language("en"), "set_ui_language", '{"language":"en"}'],
];

const DIRECT = new Set(["list_sites", "site_credentials", "update_site", "delete_site", "transfer_site", "set_ui_language"]);

let shell: ScriptedShell;
let warnings: number;
const count_warning = () => (warnings += 1);

beforeEach(() => {
  localStorage.setItem("quorvane.lang", "ru");
  shell = install_scripted_shell();
  warnings = 0;
  window.removeEventListener(commands.CACHE_WARNING_EVENT, count_warning);
  window.addEventListener(commands.CACHE_WARNING_EVENT, count_warning);
});

describe("command wrappers", () => {
  it("cover the 59 commands of the page", () => {
    expect(new Set(WRAPPERS.map((row) => row[2])).size).toBe(59);
  });

  it.each(WRAPPERS)("%s sends its name and keys", async (_label, call, name, json) => {
    shell.answers[name] = { value: name === "list_sites" ? { scope: "personal", sites: [], total: 0 } : { cache_synced: false } };
    await call();
    expect(shell.calls.map((c) => [c.operation, c.json])).toEqual([[name, json]]);
    expect(warnings).toBe(DIRECT.has(name) || name === "list_sites" ? 0 : 1);
  });

  it("pass a rejection through as the native text", async () => {
    shell.answers.get_tree = { reject: "no synced data for profile p1" };
    await expect(commands.get_tree("p1")).rejects.toBe("no synced data for profile p1");
  });
});

describe("invoke_command cache warning", () => {
  it.each([
    [{ cache_synced: false, saved: true }, 1],
    [{ cache_synced: true }, 0],
    [{ cache_synced: null }, 0],
    [{ cache_synced: "false" }, 0],
    [{ cache_synced: 0 }, 0],
    [{ saved: true }, 0],
    [null, 0],
    [42, 0],
    [[{ cache_synced: false }], 0],
    ["cache_synced", 0],
  ])("answer %j raises %i events", async (answer, events) => {
    shell.answers.save_member = { value: answer };
    expect(await commands.invoke_command("save_member", {})).toEqual(answer);
    expect(warnings).toBe(events);
  });
});

describe("one-time secrets in the save wrappers", () => {
  it.each([
    ["", ""],
    ["jbsw y3dp ehpk 3pxp", "JBSWY3DPEHPK3PXP"],
  ])("save_entry sends %j as %j", async (typed, sent) => {
    shell.answers.save_entry = { value: { cache_synced: true } };
    await commands.save_entry({ ...ENTRY, otpSecret: typed });
    expect((shell.calls[0].args as { otpSecret: string }).otpSecret).toBe(sent);
  });

  it.each([
    [() => commands.save_entry({ ...ENTRY, otpSecret: "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=8" })],
    [() => commands.save_personal_account({ ...ACCOUNT, otpSecret: "otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP" })],
  ])("reject before any invoke on a bad secret", async (call) => {
    await expect(call()).rejects.toThrow(/^(Для профилей поддерживается TOTP|Нужен секретный ключ Base32)/);
    expect(shell.calls).toEqual([]);
  });
});

describe("list_sites", () => {
  it("refuses a page of another scope in the saved language", async () => {
    shell.answers.list_sites = { value: { scope: "team", sites: [], total: 0, cache_synced: false } };
    await expect(commands.list_sites("p1", 0)).rejects.toThrow("Сервер не поддерживает личные Сайты");
    expect(warnings).toBe(0);
  });
});

describe("copy_to_clipboard", () => {
  it.each([
    [true, () => Promise.resolve()],
    [false, () => Promise.reject(new DOMException("denied", "NotAllowedError"))],
    [
      false,
      () => {
        throw new TypeError("no clipboard");
      },
    ],
  ])("yields %s, never rejects, and raises quorvane:clipboard with it", async (expected, write) => {
    vi.spyOn(navigator.clipboard, "writeText").mockImplementation(write as () => Promise<void>);
    const details: unknown[] = [];
    const listener = (event: Event) => details.push((event as CustomEvent).detail);
    window.addEventListener(commands.CLIPBOARD_EVENT, listener);
    await expect(commands.copy_to_clipboard("x")).resolves.toBe(expected);
    window.removeEventListener(commands.CLIPBOARD_EVENT, listener);
    expect(details).toEqual([expected]);
  });
});

describe("shell interface", () => {
  it("a channel fed out of order hands messages over in index order and unregisters at the end", () => {
    const seen: unknown[] = [];
    const channel = new ShellChannel<string>((m) => seen.push(m));
    deliver_to_callback(channel.id, { index: 1, message: "b" });
    expect(seen).toEqual([]);
    deliver_to_callback(channel.id, { index: 0, message: "a" });
    deliver_to_callback(channel.id, { index: 2, end: true });
    deliver_to_callback(channel.id, { index: 2, message: "late" });
    expect(seen).toEqual(["a", "b"]);
  });

  it("a channel whose end comes first closes once the messages caught up", () => {
    const seen: unknown[] = [];
    const channel = new ShellChannel<number>((m) => seen.push(m));
    deliver_to_callback(channel.id, { index: 2, end: true });
    deliver_to_callback(channel.id, { index: 1, message: 11 });
    deliver_to_callback(channel.id, { index: 0, message: 10 });
    deliver_to_callback(channel.id, { index: 2, message: 12 });
    expect(seen).toEqual([10, 11]);
  });

  it("a channel travels as its text form and a resource closes through the shell", async () => {
    const channel = new ShellChannel();
    shell.answers["plugin:updater|download_and_install"] = { value: null };
    shell.answers["plugin:resources|close"] = { value: null };
    await shell_invoke("plugin:updater|download_and_install", { onEvent: channel, rid: 4, skipped: undefined });
    await new ShellResource(4).close();
    expect(shell.calls.map((c) => c.json)).toEqual([`{"onEvent":"__CHANNEL__:${channel.id}","rid":4}`, '{"rid":4}']);
  });

  it("an unknown command rejects with the shell's text, a plain string", async () => {
    await expect(shell_invoke("nope")).rejects.toBe("Command nope not found");
  });
});
