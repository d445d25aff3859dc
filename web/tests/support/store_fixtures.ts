// Small records for the page's tests, in the form the native commands answer them.
import type { Entry, Environment, Folder, ProfileSummary, Project, ProjectFolder, Resource, Snapshot, Template, VaultStatus } from "../../core/records";

export function remote_profile(id: string, name = id, username = "alice"): ProfileSummary {
  return { id, name, server_url: `https://${id.toLowerCase()}.example.test:7443`, username, fingerprint: "ab".repeat(32), kind: "remote" };
}

export function local_profile(id: string, name = id): ProfileSummary {
  return { id, name, server_url: "", username: "local", fingerprint: null, kind: "local" };
}

export function unlocked(profiles: ProfileSummary[], extra: Partial<VaultStatus> = {}): VaultStatus {
  return { locked: false, first_run: false, profiles, contours: [], ...extra };
}

export const project = (id: number, name: string, description = ""): Project => ({ id, name, description });
export const project_folder = (id: number, project_id: number, name: string, parent_folder_id: number | null = null): ProjectFolder => ({
  id,
  project_id,
  parent_folder_id,
  name,
});
export const environment = (id: number, project_id: number, name: string, project_folder_id: number | null = null): Environment => ({
  id,
  project_id,
  project_folder_id,
  name,
  url: "",
  dns: "",
  hosts: "",
  description: "",
});
export const folder = (id: number, environment_id: number, name: string, parent_folder_id: number | null = null): Folder => ({
  id,
  environment_id,
  parent_folder_id,
  name,
  icon_b64: "",
});

export function resource(id: number, environment_id: number, name: string, extra: Partial<Resource> = {}): Resource {
  return {
    id,
    environment_id,
    name,
    template_id: null,
    folder_id: null,
    is_auth_source: false,
    data: {},
    icon_b64: "",
    created_at: "2025-01-01T00:00:00Z",
    updated_at: `2025-01-02T00:00:${String(id % 60).padStart(2, "0")}Z`,
    ...extra,
  };
}

export function entry(id: number, resource_id: number, name: string, extra: Partial<Entry> = {}): Entry {
  return {
    id,
    resource_id,
    name,
    username: "",
    password: "",
    otp_secret: "",
    expires_at: "",
    note: "",
    created_at: "2025-01-01T00:00:00Z",
    updated_at: "2025-01-01T00:00:00Z",
    ...extra,
  };
}

export const web_template: Template = {
  id: 2,
  slug: "web",
  name: "Web",
  kind: "builtin",
  schema_json: [
    { name: "url", type: "url", scope: "common" },
    { name: "host", type: "host", scope: "common" },
    { name: "port", type: "port", scope: "common" },
    { name: "login_url", type: "url", scope: "entry" },
  ],
  instructions_md: "",
};

export const ssh_template: Template = {
  id: 1,
  slug: "ssh",
  name: "SSH",
  kind: "builtin",
  schema_json: [
    { name: "host", type: "host", scope: "common" },
    { name: "port", type: "port", scope: "common" },
  ],
  instructions_md: "",
};

export function snapshot(parts: Partial<Snapshot> = {}): Snapshot {
  return {
    revision: 1,
    projects: [],
    project_folders: [],
    environments: [],
    folders: [],
    resources: [],
    entries: [],
    team_members: [],
    templates: [web_template, ssh_template],
    certificates: [],
    users: [{ id: 1, username: "alice", role: "admin" }],
    permissions: [],
    generated_passwords: [],
    ...parts,
  };
}
