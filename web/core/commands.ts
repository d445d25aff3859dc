// The page's only road to the native commands: one wrapper per command the page uses,
// fixing its name and argument keys (in the order written here).

import { translate_with_saved_language, type Language } from "./i18n";
import { normalise_otp_secret } from "./otp";
import type {
  AccessTeam,
  AccessTeamRole,
  AuthenticatorCodes,
  AuthenticatorRecord,
  BridgeSettings,
  CatalogCopyRequest,
  CatalogCopyResult,
  CertificateProposal,
  EntrySecret,
  ImportResult,
  PersonalAccount,
  ProfileSummary,
  QuickAction,
  Resource,
  Role,
  ScopeGrant,
  ShareRecipient,
  SitePage,
  Snapshot,
  SshConnection,
  SyncResult,
  TemplateField,
  TreeKind,
  VaultStatus,
  WriteResult,
} from "./records";
import { shell_invoke } from "./shell";

export const CACHE_WARNING_EVENT = "quorvane:cache-warning";
export const CLIPBOARD_EVENT = "quorvane:clipboard";

function raises_cache_warning(result: unknown): boolean {
  return typeof result === "object" && result !== null && (result as { cache_synced?: unknown }).cache_synced === false;
}

/** Calls a command; a write that reached the node but left the cache stale raises the cache warning. */
export async function invoke_command<T = unknown>(command: string, args: object = {}): Promise<T> {
  const result = await shell_invoke<T>(command, args);
  if (raises_cache_warning(result)) window.dispatchEvent(new Event(CACHE_WARNING_EVENT));
  return result;
}

/** Writes the clipboard and tells the page-wide notice how it went; never rejects. */
export async function copy_to_clipboard(text: string): Promise<boolean> {
  let ok: boolean;
  try {
    await navigator.clipboard.writeText(text);
    ok = true;
  } catch {
    ok = false;
  }
  window.dispatchEvent(new CustomEvent<boolean>(CLIPBOARD_EVENT, { detail: ok }));
  return ok;
}

// Vault and profiles.

export const vault_status = () => invoke_command<VaultStatus>("vault_status");
export const try_auto_unlock = () => invoke_command<VaultStatus>("try_auto_unlock");
export const unlock_vault = (passphrase: string) => invoke_command<VaultStatus>("unlock_vault", { passphrase });
export const lock_vault = () => invoke_command<VaultStatus>("lock_vault");
export const bridge_settings = () => invoke_command<BridgeSettings>("bridge_settings");

export const add_profile = (serverUrl: string, username: string, password: string, name?: string | null) =>
  invoke_command<ProfileSummary>("add_profile", { serverUrl, username, password, name: name ?? null });
export const create_local_profile = (name: string) => invoke_command<ProfileSummary>("create_local_profile", { name });
export const rename_profile = (profileId: string, name: string) => invoke_command<null>("rename_profile", { profileId, name });
export const reauth_profile = (profileId: string, password: string) => invoke_command<ProfileSummary>("reauth_profile", { profileId, password });
export const remove_profile = (profileId: string) => invoke_command<null>("remove_profile", { profileId });
export const sync_profile = (profileId: string) => invoke_command<SyncResult>("sync_profile", { profileId });
export const get_tree = (profileId: string) => invoke_command<Snapshot>("get_tree", { profileId });
export const quick_actions = (profileId: string, entryId: number) => invoke_command<QuickAction[]>("quick_actions", { profileId, entryId });
export const open_url = (url: string) => invoke_command<null>("open_url", { url });

// Resources, certificates, files and generated passwords.

export const refresh_certificate = (profileId: string, resourceId: number) => invoke_command<WriteResult>("refresh_certificate", { profileId, resourceId });
export const delete_certificate = (profileId: string, resourceId: number) => invoke_command<WriteResult>("delete_certificate", { profileId, resourceId });
export const fetch_image = (url: string) => invoke_command<string>("fetch_image", { url });
export const save_binary_file = (defaultName: string, dataB64: string) => invoke_command<null>("save_binary_file", { defaultName, dataB64 });
export const save_generated_passwords = (profileId: string, passwords: string[], comment: string | null) => invoke_command<WriteResult>("save_generated_passwords", { profileId, passwords, comment });
export const delete_generated_password = (profileId: string, id: number) => invoke_command<WriteResult>("delete_generated_password", { profileId, id });
export const resource_private_data = (profileId: string, resourceId: number) => invoke_command<Record<string, string>>("resource_private_data", { profileId, resourceId });
export const entry_secret = (profileId: string, entryId: number) => invoke_command<EntrySecret>("entry_secret", { profileId, entryId });

// Entries and personal accounts.

export interface EntryInput {
  profileId: string;
  resourceId: number;
  entryId: number | null;
  expectedUpdatedAt?: string | null;
  name: string;
  username: string;
  password: string;
  otpSecret: string;
  expiresAt: string;
  passwordPeriodDays: number | null;
  note: string;
  authSourceResourceId: number | null;
}

/** The one-time secret is normalised first; a refused secret rejects before anything is sent. */
export async function save_entry(input: EntryInput): Promise<WriteResult> {
  const otpSecret = normalise_otp_secret(input.otpSecret ?? "");
  return invoke_command<WriteResult>("save_entry", { ...input, otpSecret });
}

export const delete_entry = (profileId: string, entryId: number) => invoke_command<WriteResult>("delete_entry", { profileId, entryId });

export type PersonalAccountInput = Pick<EntryInput, "profileId" | "resourceId" | "name" | "username" | "password" | "otpSecret" | "expiresAt" | "passwordPeriodDays"> & {
  personalAccountId?: number | null;
};

export const list_personal_accounts = (profileId: string) => invoke_command<PersonalAccount[]>("list_personal_accounts", { profileId });

/** Built member by member, so that nothing else of the caller's object is sent. */
export async function save_personal_account(input: PersonalAccountInput): Promise<unknown> {
  const otpSecret = normalise_otp_secret(input.otpSecret ?? "");
  return invoke_command("save_personal_account", {
    profileId: input.profileId,
    personalAccountId: input.personalAccountId ?? null,
    resourceId: input.resourceId,
    name: input.name,
    username: input.username,
    password: input.password,
    otpSecret,
    expiresAt: input.expiresAt,
    passwordPeriodDays: input.passwordPeriodDays,
  });
}

export const delete_personal_account = (profileId: string, personalAccountId: number) => invoke_command<null>("delete_personal_account", { profileId, personalAccountId });

// Tree items, resources, environments, team members and templates (each caller sends the members it needs).

export interface TreeItemInput {
  profileId: string;
  kind: Exclude<TreeKind, "resource">;
  itemId: number | null;
  parentId?: number | null;
  parentFolderId?: number | null;
  moveToRoot?: boolean;
  name: string;
  /** A project's description; null for the other kinds. */
  description?: string | null;
  iconB64?: string;
}

export const save_tree_item = (input: TreeItemInput) => invoke_command<WriteResult>("save_tree_item", input);
export const delete_tree_item = (profileId: string, kind: TreeKind, itemId: number) => invoke_command<WriteResult>("delete_tree_item", { profileId, kind, itemId });

export interface ResourceInput {
  profileId: string;
  resourceId: number | null;
  expectedUpdatedAt?: string | null;
  environmentId: number;
  name: string;
  templateId: number | null;
  folderId: number | null;
  isAuthSource: boolean;
  data: Record<string, string>;
  iconB64: string;
}

/** Answers the saved resource (with "cache_synced" from a node). */
export const save_resource = (input: ResourceInput) => invoke_command<Resource & WriteResult>("save_resource", input);

export interface MemberInput {
  profileId: string;
  memberId: number | null;
  projectId: number;
  name: string;
  role: string;
  email: string;
  telegram: string;
}

export const save_member = (input: MemberInput) => invoke_command<WriteResult>("save_member", input);

export interface EnvironmentInput {
  profileId: string;
  environmentId: number;
  name: string;
  url: string;
  dns: string;
  hosts: string;
  description: string;
}

export const save_environment = (input: EnvironmentInput) => invoke_command<WriteResult>("save_environment", input);
export const delete_member = (profileId: string, memberId: number) => invoke_command<WriteResult>("delete_member", { profileId, memberId });

export interface TemplateInput {
  profileId: string;
  templateId: number | null;
  name: string;
  schemaJson: TemplateField[];
  instructionsMd: string;
}

export const save_template = (input: TemplateInput) => invoke_command<WriteResult>("save_template", input);
export const delete_template = (profileId: string, templateId: number) => invoke_command<WriteResult>("delete_template", { profileId, templateId });

// Users, access teams and sharing.

export interface UserInput {
  profileId: string;
  userId: number | null;
  username: string;
  role?: Role;
  password?: string;
}

export const save_user = (input: UserInput) => invoke_command<WriteResult>("save_user", input);
export const delete_user = (profileId: string, userId: number) => invoke_command<WriteResult>("delete_user", { profileId, userId });
export const access_teams = (profileId: string) => invoke_command<AccessTeam[]>("access_teams", { profileId });
export const save_access_team = (profileId: string, teamId: number | null, name: string, role: AccessTeamRole) => invoke_command<AccessTeam>("save_access_team", { profileId, teamId, name, role });
export const delete_access_team = (profileId: string, teamId: number) => invoke_command("delete_access_team", { profileId, teamId });
export const set_access_team_user = (profileId: string, teamId: number, userId: number, include: boolean) => invoke_command("set_access_team_user", { profileId, teamId, userId, include });
export const share_recipients = (profileId: string) => invoke_command<ShareRecipient[]>("share_recipients", { profileId });
export const scope_grants = (profileId: string, kind: string, id: number) => invoke_command<ScopeGrant[]>("scope_grants", { profileId, kind, id });
export const put_scope_grant = (profileId: string, kind: string, id: number, recipientKind: string, recipientId: number, expiresAt: string | null) =>
  invoke_command<ScopeGrant>("put_scope_grant", { profileId, kind, id, recipientKind, recipientId, expiresAt });
export const delete_scope_grant = (profileId: string, kind: string, id: number, grantId: number) => invoke_command("delete_scope_grant", { profileId, kind, id, grantId });

// Certificate trust, catalog copy, import and SSH.

export const inspect_profile_certificate = (profileId: string) => invoke_command<CertificateProposal>("inspect_profile_certificate", { profileId });
export const confirm_profile_certificate = (proposal: CertificateProposal) =>
  invoke_command("confirm_profile_certificate", {
    profileId: proposal.profile_id,
    serverUrl: proposal.server_url,
    savedFingerprint: proposal.saved_fingerprint,
    acceptedFingerprint: proposal.fingerprint,
  });
export const copy_catalog = (request: CatalogCopyRequest) =>
  invoke_command<CatalogCopyResult>("copy_catalog", {
    request: {
      sourceProfileId: request.sourceProfileId,
      destinationProfileId: request.destinationProfileId,
      operationId: request.operationId,
      kind: request.kind,
      id: request.id,
      destinationKind: request.destinationKind,
      destinationId: request.destinationId,
    },
  });
export const import_resources = (profileId: string, requestJson: string) => invoke_command<ImportResult>("import_resources", { profileId, requestJson });
export const open_ssh = (profileId: string, connection: SshConnection) => invoke_command<null>("open_ssh", { profileId, connection });

// Authenticators.

export const list_authenticator_codes = (profileId: string) => invoke_command<AuthenticatorCodes>("list_authenticator_codes", { profileId });
export const save_authenticator = (profileId: string, input: { url: string; name: string; secret: string }) =>
  invoke_command<{ saved: boolean; record: AuthenticatorRecord; cache_synced?: boolean }>("save_authenticator", {
    profileId,
    input: { url: input.url, name: input.name, secret: input.secret },
  });
export const delete_authenticator = (profileId: string, id: number) => invoke_command<{ deleted: boolean; cache_removed: boolean; cache_synced?: boolean }>("delete_authenticator", { profileId, id });

// Personal sites: called directly, so their "cache_synced" raises no page-wide warning (the view shows its own).

export async function list_sites(profileId: string, offset: number): Promise<SitePage> {
  const page = await shell_invoke<SitePage>("list_sites", { profileId, offset });
  if (page?.scope !== "personal") throw new Error(translate_with_saved_language("ui.sitesUnsupported"));
  return page;
}

export const site_credentials = (profileId: string, id: number) => shell_invoke<{ username?: string; password: string }>("site_credentials", { profileId, id });

export interface SiteEditInput {
  url: string;
  username: string;
  password?: string;
  updated_at: string;
}

export const update_site = (profileId: string, id: number, input: SiteEditInput) =>
  shell_invoke<WriteResult>("update_site", {
    profileId,
    id,
    input: { url: input.url, username: input.username, ...(input.password ? { password: input.password } : {}), updated_at: input.updated_at },
  });
export const delete_site = (profileId: string, id: number) => shell_invoke<WriteResult>("delete_site", { profileId, id });
export const transfer_site = (profileId: string, id: number, input: { environment_id: number; name: string; updated_at: string }) =>
  shell_invoke<WriteResult>("transfer_site", {
    profileId,
    id,
    input: { environment_id: input.environment_id, name: input.name, updated_at: input.updated_at },
  });

// The shell's tray menu language; called only inside the shell.
export const set_ui_language = (language: Language) => shell_invoke<null>("set_ui_language", { language });
