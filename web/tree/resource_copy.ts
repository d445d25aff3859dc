// A copy of a resource with its entries in the same environment. A restricted user's cache holds
// no secrets, so the copy reads them all from the node first and creates nothing when one fails.

import { entry_secret, resource_private_data, save_entry, save_resource } from "../core/commands";
import type { Language } from "../core/i18n";
import type { Entry, EntrySecret, Resource } from "../core/records";
import { copy_name } from "./resource_fields";
import { reference } from "./tree_model";

export interface CopyInput {
  profileId: string;
  resource: Resource;
  resources: readonly Resource[];
  entries: readonly Entry[];
  restricted: boolean;
  language: Language;
}

/** The secrets of the entries to copy, read one after another; link entries have none of their own. */
async function read_secrets(profileId: string, entries: readonly Entry[]): Promise<Map<number, EntrySecret>> {
  const secrets = new Map<number, EntrySecret>();
  for (const entry of entries) {
    if (reference(entry.auth_source_resource_id) !== null) continue;
    secrets.set(entry.id, await entry_secret(profileId, entry.id));
  }
  return secrets;
}

export async function copy_resource({ profileId, resource, resources, entries, restricted, language }: CopyInput): Promise<Resource> {
  const own_entries = entries.filter((entry) => entry.resource_id === resource.id);
  const data = restricted ? await resource_private_data(profileId, resource.id) : resource.data;
  const secrets = restricted ? await read_secrets(profileId, own_entries) : new Map<number, EntrySecret>();
  const taken = resources.filter((r) => r.environment_id === resource.environment_id).map((r) => r.name);
  const created = await save_resource({
    profileId,
    resourceId: null,
    environmentId: resource.environment_id,
    name: copy_name(resource.name, taken, language),
    templateId: reference(resource.template_id) ?? 0,
    folderId: reference(resource.folder_id),
    isAuthSource: resource.is_auth_source ?? false,
    data: data ?? {},
    iconB64: resource.icon_b64 ?? "",
  });
  for (const entry of own_entries) {
    const secret = secrets.get(entry.id);
    await save_entry({
      profileId,
      resourceId: created.id,
      entryId: null,
      name: entry.name,
      username: entry.username ?? "",
      password: secret?.password ?? entry.password ?? "",
      otpSecret: secret?.otp_secret ?? entry.otp_secret ?? "",
      expiresAt: entry.expires_at ?? "",
      passwordPeriodDays: entry.password_period_days ?? null,
      note: secret?.note ?? entry.note ?? "",
      authSourceResourceId: reference(entry.auth_source_resource_id),
    });
  }
  return created;
}
