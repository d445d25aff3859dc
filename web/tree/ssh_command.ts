// SSH connections of a resource's accounts: the target from the resource's data, the checks of
// every part, the command line as a POSIX shell reads it, and the launch through the native side.

import { copy_to_clipboard, entry_secret, open_ssh } from "../core/commands";
import { translate_with_saved_language } from "../core/i18n";
import type { Entry, PersonalAccount, SshConnection, Template } from "../core/records";
import { data_text, reference } from "./tree_model";

export interface SshTarget {
  host: string;
  port: number;
  jumpHost: string;
}

export interface SshAccount {
  key: string;
  name: string;
  username: string;
  entryId: number | null;
  password: string;
  personal: boolean;
}

const DEFAULT_PORT = 22;

const first_line = (text: string) => text.trim().split(/\r?\n/)[0].trim();

function url_host(address: string): string | null {
  try {
    return new URL(first_line(address)).hostname;
  } catch {
    return null;
  }
}

const without_brackets = (host: string) => (host.startsWith("[") && host.endsWith("]") ? host.slice(1, -1) : host);

/** A port text of digits only; anything else (signs, exponents, hex) is no port. */
function port_of(text: string): number {
  const trimmed = text.trim();
  if (trimmed === "") return DEFAULT_PORT;
  return /^\d+$/.test(trimmed) ? Number(trimmed) : Number.NaN;
}

export function ssh_target_of_resource(data: unknown, template: Pick<Template, "slug"> | null): SshTarget | null {
  const holder = { data: data as Record<string, string> };
  const raw_host = data_text(holder, "host");
  let host = raw_host.trim();
  if (host === "" && data_text(holder, "url").trim() !== "") {
    const from_url = url_host(data_text(holder, "url"));
    if (from_url === null) return null;
    host = from_url;
  }
  host = without_brackets(host);
  if (host === "") return null;
  const port_text = raw_host !== "" || template?.slug === "ssh" ? data_text(holder, "port") : String(DEFAULT_PORT);
  return { host, port: port_of(port_text), jumpHost: data_text(holder, "jump_host").trim() };
}

/** The accounts with a login: this resource's and its bound sources' entries, then the personal ones, by name. */
export function ssh_account_list(resourceId: number, entries: readonly Entry[], personalAccounts: readonly PersonalAccount[], compare: (a: string, b: string) => number): SshAccount[] {
  const sources = new Set<number>();
  for (const entry of entries) {
    const source = reference(entry.auth_source_resource_id);
    if (entry.resource_id === resourceId && source !== null) sources.add(source);
  }
  const belongs = (id: number) => id === resourceId || sources.has(id);
  const shared = entries
    .filter((entry) => belongs(entry.resource_id) && reference(entry.auth_source_resource_id) === null)
    .map((entry) => ({ key: `entry:${entry.id}`, name: entry.name, username: entry.username ?? "", entryId: entry.id, password: "", personal: false }));
  const personal = personalAccounts
    .filter((account) => belongs(account.resource_id))
    .map((account) => ({ key: `personal:${account.id}`, name: account.name, username: account.username ?? "", entryId: null, password: account.password ?? "", personal: true }));
  return [...shared, ...personal].filter((account) => account.username.trim() !== "").sort((a, b) => compare(a.name, b.name));
}

const PLAIN_HOST = /^[A-Za-z0-9_][A-Za-z0-9_.-]*$/;
const IPV6_CHARACTERS = /^[0-9A-Fa-f:.]+$/;

/** A host name or IPv4 address of plain characters, or a bare IPv6 literal. */
export function page_ssh_host_valid(host: string): boolean {
  if (!host.includes(":")) return host.length <= 253 && PLAIN_HOST.test(host);
  // Only address characters: "::1]/x" would otherwise read as the address [::1] with a path.
  if (!IPV6_CHARACTERS.test(host)) return false;
  try {
    return new URL(`http://[${host}]`).hostname.startsWith("[");
  } catch {
    return false;
  }
}

const JUMP_HOST = /^[A-Za-z0-9_.$\\][A-Za-z0-9_.@$\\:[\]-]*$/;
const JUMP_USER = /^[A-Za-z0-9_.@$\\-]+$/;

function decoded(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

export function page_jump_host_valid(jumpHost: string): boolean {
  if (jumpHost === "") return true;
  if (!JUMP_HOST.test(jumpHost)) return false;
  let address: URL;
  try {
    address = new URL(`ssh://${jumpHost}`);
  } catch {
    return false;
  }
  if (address.password !== "") return false;
  const user = decoded(address.username);
  if (user === null || (user !== "" && !JUMP_USER.test(user))) return false;
  return page_ssh_host_valid(without_brackets(address.hostname)) && address.port !== "0";
}

const USERNAME = /^[A-Za-z0-9_.$\\][A-Za-z0-9_.@$\\-]{0,255}$/;

export function ssh_connection_valid(connection: SshConnection): boolean {
  return (
    page_ssh_host_valid(connection.host) &&
    USERNAME.test(connection.username) &&
    Number.isInteger(connection.port) &&
    connection.port >= 1 &&
    connection.port <= 65535 &&
    page_jump_host_valid(connection.jumpHost)
  );
}

const SHELL_PLAIN = /^[A-Za-z0-9_.@:-]+$/;

/** A word as a POSIX shell reads it back: plain words stay, the rest in single quotes ("'" as '\''). */
export function page_shell_quote(word: string): string {
  return SHELL_PLAIN.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`;
}

/** OpenSSH splits "user@host" at the last "@", so an IPv6 host goes without brackets; "-J" needs them. */
export function ssh_command_text(connection: SshConnection): string {
  let text = "ssh";
  if (connection.jumpHost !== "") text += ` -J ${page_shell_quote(connection.jumpHost)}`;
  if (connection.port !== DEFAULT_PORT) text += ` -p ${connection.port}`;
  return `${text} ${page_shell_quote(`${connection.username}@${connection.host}`)}`;
}

const failure = (key: string) => new Error(translate_with_saved_language(key));

/** Copies the account's password (when it has one), then opens the terminal; true when a password was copied. */
export async function start_ssh_connection(profileId: string, connection: SshConnection, account: SshAccount): Promise<boolean> {
  if (!ssh_connection_valid(connection)) throw failure("ssh.invalid");
  const password = account.entryId !== null ? ((await entry_secret(profileId, account.entryId))?.password ?? "") : account.password;
  if (password !== "" && !(await copy_to_clipboard(password))) throw failure("ssh.clipboardFailed");
  await open_ssh(profileId, connection);
  return password !== "";
}
