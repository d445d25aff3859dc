// The records and command answers as the native commands send them to the page
// (snake_case members; identifiers are integers unless noted; timestamps are texts as received).

export type Role = "admin" | "editor" | "viewer";
export type TemplateKind = "builtin" | "custom";
export type TemplateFieldType = "host" | "port" | "secret" | "text" | "url" | "date" | "file" | "otp";
export type ScopeKind = "project" | "project_folder" | "environment" | "folder";
export type TreeKind = ScopeKind | "resource";
export type Access = "read" | "write" | "manage";
export type ProfileKind = "remote" | "local";
export type AccessTeamRole = "observer" | "editor" | "administrator";

export interface Project {
  id: number;
  name: string;
  description?: string;
  created_at?: string;
  updated_at?: string;
}

export interface ProjectFolder {
  id: number;
  project_id: number;
  parent_folder_id?: number | null;
  name: string;
}

export interface Environment {
  id: number;
  project_id: number;
  project_folder_id?: number | null;
  name: string;
  url?: string;
  dns?: string;
  hosts?: string;
  description?: string;
}

export interface Folder {
  id: number;
  environment_id: number;
  parent_folder_id: number | null;
  name: string;
  /** PNG as base64 without prefix; missing or empty for the default folder icon. */
  icon_b64?: string;
}

export interface Resource {
  id: number;
  environment_id: number;
  name: string;
  /** Absent, null or 0 means no template. */
  template_id?: number | null;
  folder_id?: number | null;
  is_auth_source?: boolean;
  data: Record<string, string>;
  icon_b64?: string;
  created_at: string;
  updated_at: string;
}

export interface Entry {
  id: number;
  resource_id: number;
  name: string;
  username: string;
  password: string;
  otp_secret: string;
  /** "YYYY-MM-DD", empty or absent. */
  expires_at?: string;
  password_period_days?: number | null;
  note: string;
  auth_source_resource_id?: number | null;
  created_at: string;
  updated_at: string;
}

export interface Certificate {
  resource_id: number;
  cn: string;
  san: string[];
  not_before: string;
  not_after: string;
  fetched_at: string;
}

export interface TemplateField {
  name: string;
  type: TemplateFieldType;
  required?: boolean;
  default?: string;
  scope?: "common" | "entry";
}

export interface Template {
  id: number;
  slug: string;
  name: string;
  kind: TemplateKind;
  schema_json: TemplateField[];
  instructions_md: string;
}

export interface TeamMember {
  id: number;
  project_id: number;
  name: string;
  role: string;
  email: string;
  telegram: string;
}

export interface User {
  id: number;
  username: string;
  role: Role;
}

export interface ScopePermission {
  kind: ScopeKind;
  id: number;
  access: Access;
}

export interface GeneratedPassword {
  id: number;
  password: string;
  comment?: string | null;
  created_at: string;
}

export interface Site {
  id: number;
  url: string;
  username: string;
  created_at: string;
  updated_at: string;
}

/** The cached store of a profile as `get_tree` answers it; a missing list counts as empty. */
export interface Snapshot {
  revision?: number;
  projects?: Project[];
  project_folders?: ProjectFolder[];
  environments?: Environment[];
  folders?: Folder[];
  resources?: Resource[];
  entries?: Entry[];
  team_members?: TeamMember[];
  templates?: Template[];
  certificates?: Certificate[];
  users?: User[];
  permissions?: ScopePermission[];
  generated_passwords?: GeneratedPassword[];
}

export interface ProfileSummary {
  /** 16-character identifier. */
  id: string;
  name: string;
  server_url: string;
  username: string;
  fingerprint: string | null;
  kind: ProfileKind;
}

export interface ContourSummary {
  profile_id: string;
  revision: number;
  fetched_at: string;
  checked_at: string | null;
}

export interface VaultStatus {
  locked: boolean;
  first_run: boolean;
  profiles: ProfileSummary[];
  contours: ContourSummary[];
}

export interface PersonalAccount {
  id: number;
  profile_id: string;
  resource_id: number;
  name: string;
  username: string;
  password: string;
  otp_secret?: string;
  expires_at?: string;
  password_period_days?: number | null;
  created_at: string;
  updated_at: string;
}

export interface CertificateProposal {
  profile_id: string;
  server_url: string;
  saved_fingerprint: string;
  fingerprint: string;
  common_name: string;
  valid_from: string;
  valid_until: string;
}

export interface AuthenticatorCode {
  profile_id: string;
  profile_name: string;
  id: number;
  url: string;
  name: string;
  code: string;
  valid_until: number;
}

// Command answers.

/** Members every write answer may carry: "cache_synced" for remote profiles, "revision" and "changed" for local ones. */
export interface WriteResult {
  cache_synced?: boolean;
  revision?: number;
  changed?: boolean;
  saved?: boolean;
  deleted?: boolean;
  [member: string]: unknown;
}

export interface SyncResult {
  revision: number;
  changed: boolean;
}

export interface QuickAction {
  kind: "copy_kubeconfig" | "kubectl_command" | "open_url" | "ssh_command" | "ssh_jump_command" | "copy_secret";
  label: string;
  value: string;
}

export interface EntrySecret {
  password: string;
  otp_secret: string;
  note: string;
}

export interface AccessTeam {
  id: number;
  name: string;
  role: AccessTeamRole;
  user_ids: number[];
}

export interface ShareRecipient {
  kind: "user" | "team";
  id: number;
  name: string;
  role?: string;
}

export interface ScopeGrant {
  id: number;
  target_kind: string;
  target_id: number;
  recipient_kind: "user" | "team";
  recipient_id: number;
  recipient_name: string;
  expires_at: string | null;
  inherited: boolean;
}

export interface CatalogCopyRequest {
  sourceProfileId: string;
  destinationProfileId: string;
  operationId: string;
  kind: string;
  id: number;
  destinationKind: string;
  destinationId: number;
}

export interface CatalogCopyResult {
  operation_id: string;
  kind: string;
  id: number;
  revision: number;
  cache_synced: boolean;
}

export interface ImportResult {
  operation_id: string;
  resource_ids: number[];
  revision: number;
  cache_synced: boolean;
}

export interface SitePage {
  sites: Site[];
  total: number;
  can_write: boolean;
  can_transfer: boolean;
  scope: string;
  cached?: boolean;
}

export interface AuthenticatorCodes {
  records: AuthenticatorCode[];
  now: number;
}

export interface AuthenticatorRecord {
  id: number;
  url: string;
  name: string;
  created_at: string;
  updated_at: string;
}

export interface BridgeSettings {
  port: number;
  token: string;
}

export interface SshConnection {
  host: string;
  username: string;
  port: number;
  jumpHost: string;
}
