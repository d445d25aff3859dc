// One line of an Apache password file: the user name, ":" and a "$2y$" bcrypt hash at cost 10.
/* eslint-disable no-control-regex -- the checks look for control characters, which an htpasswd line may not hold */

export type HtpasswdInputError = "username" | "password" | "length";

const utf8_length = (text: string) => new TextEncoder().encode(text).length;

const CONTROL_OR_COLON = /[\u0000-\u001f\u007f:]/;

export const HTPASSWD_COST = 10;

export function check_htpasswd_input(username: string, password: string): HtpasswdInputError | null {
  if (username === "" || username !== username.trim() || CONTROL_OR_COLON.test(username) || utf8_length(username) > 255) return "username";
  if (password === "" || /[\u0000\r\n]/.test(password)) return "password";
  if (utf8_length(password) > 72) return "length";
  return null;
}

type Bcrypt = { hash(password: string, rounds: number): Promise<string> };

let bcrypt_module: Promise<Bcrypt> | null = null;

/** The bcrypt implementation, in a chunk of its own, loaded once on first use (a failed load is tried again next time). */
function load_bcrypt(): Promise<Bcrypt> {
  bcrypt_module ??= import("bcryptjs").then((module) => module.default as Bcrypt);
  bcrypt_module.catch(() => {
    bcrypt_module = null;
  });
  return bcrypt_module;
}

export type HtpasswdLine = { ok: true; line: string } | { ok: false; error: HtpasswdInputError | "generate" };

export async function make_htpasswd_line(username: string, password: string): Promise<HtpasswdLine> {
  const refused = check_htpasswd_input(username, password);
  if (refused) return { ok: false, error: refused };
  try {
    const bcrypt = await load_bcrypt();
    const hash = await bcrypt.hash(password, HTPASSWD_COST);
    if (!hash.startsWith("$2b$")) return { ok: false, error: "generate" };
    return { ok: true, line: `${username}:$2y$${hash.slice(4)}` };
  } catch {
    return { ok: false, error: "generate" };
  }
}
