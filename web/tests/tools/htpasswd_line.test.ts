import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import bcrypt from "bcryptjs";
import { describe, expect, it } from "vitest";
import { BCRYPT_VECTORS } from "./published_vectors";
import { check_htpasswd_input, make_htpasswd_line } from "../../tools/htpasswd_line";

const repeat = (text: string, count: number) => text.repeat(count);

describe("htpasswd input rules", () => {
  it.each([
    ["", "", "username"],
    ["", "pw", "username"],
    [" user", "pw", "username"],
    ["user ", "pw", "username"],
    ["user\u00a0", "pw", "username"],
    ["us:er", "pw", "username"],
    ["us\ter", "pw", "username"],
    ["us\x7fer", "pw", "username"],
    [repeat("a", 255), "pw", null],
    [repeat("a", 256), "pw", "username"],
    [repeat("я", 127), "pw", null],
    [repeat("я", 128), "pw", "username"],
    ["user", "", "password"],
    ["user", "a\nb", "password"],
    ["user", "a\rb", "password"],
    ["user", "a\0b", "password"],
    ["user", "a\tb c", null],
    ["user", repeat("a", 72), null],
    ["user", repeat("a", 73), "length"],
    ["user", repeat("ж", 36), null],
    ["user", repeat("ж", 37), "length"],
  ])("%j / %j → %s", (username, password, expected) => {
    expect(check_htpasswd_input(username, password)).toBe(expected);
  });
});

describe("bcrypt", () => {
  it.each(BCRYPT_VECTORS)("%j with salt %s", (password, salt, hash) => {
    expect(bcrypt.hashSync(password, salt)).toBe(hash);
  });
});

describe("htpasswd lines", () => {
  it("writes the user, a colon and 60 characters of a $2y$ cost-10 hash; each line takes a fresh salt", async () => {
    const first = await make_htpasswd_line("admin", "secret");
    const second = await make_htpasswd_line("admin", "secret");
    if (!first.ok || !second.ok) throw new Error("no line");
    expect(first.line).toMatch(/^admin:\$2y\$10\$[./A-Za-z0-9]{53}$/);
    expect(first.line.length - "admin:".length).toBe(60);
    expect(first.line).not.toBe(second.line);
    expect(bcrypt.compareSync("secret", first.line.slice(6).replace("$2y$", "$2b$"))).toBe(true);
  });

  it("refuses input before hashing", async () => {
    expect(await make_htpasswd_line("", "")).toEqual({ ok: false, error: "username" });
    expect(await make_htpasswd_line("u", repeat("a", 73))).toEqual({ ok: false, error: "length" });
  });

  // Debian's htpasswd checks our lines: ASCII, 72 bytes, Cyrillic, a tab.
  it.each([
    ["admin", "secret"],
    ["admin", repeat("a", 72)],
    ["пользователь", repeat("ж", 36)],
    ["tab", "a\tb c"],
  ])("htpasswd -v accepts the line of %j / %j", async (username, password) => {
    const made = await make_htpasswd_line(username, password);
    if (!made.ok) throw new Error(made.error);
    const file = join(mkdtempSync(join(tmpdir(), "htpasswd-")), ".htpasswd");
    writeFileSync(file, `${made.line}\n`);
    expect(() => execFileSync("htpasswd", ["-vb", file, username, password], { stdio: "pipe" })).not.toThrow();
    expect(() => execFileSync("htpasswd", ["-vb", file, username, `${password}x`.slice(1)], { stdio: "pipe" })).toThrow();
  });
});
