//! The compact writer's peer: serde_json's `to_vec` of a snapshot's records into a fresh Vec.
//!
//! usage: serde_peer IN.json OUT.json ROUNDS
//! Reads the snapshot text (the project writer's own text of the records) into typed structs that mirror
//! the records member for member, in the writer's order, then times `serde_json::to_vec` ROUNDS times,
//! printing one line of nanoseconds per round (the freeing of the Vec left out, as on the writer's side),
//! and writes the last round's bytes to OUT.json for the byte comparison.
//!
//! serde_json escapes as the project's writer does: \" \\ \b \f \n \r \t, \u00xx (lower-case hex) for
//! the other control characters, "/" and non-ASCII as they are. Free JSON values (a resource's field
//! values, a template's schema) are `serde_json::Value`, whose objects keep their members in name order,
//! as the project's free values do.
//!
//! `to_vec` grows its Vec by doubling (realloc), as serde_json's API does; the project's writer sizes its
//! text first. Both are built for the baseline x86-64 (no -march/-C target-cpu), at their highest
//! optimisation (here opt-level 3, one codegen unit, LTO).

use serde::{Deserialize, Serialize};
use serde_json::Value;
use std::time::Instant;

#[derive(Serialize, Deserialize)]
struct UriRule {
    url: String,
    mode: String,
    subdomains: Vec<String>,
}

#[derive(Serialize, Deserialize)]
struct AutofillPolicy {
    kind: String,
    record_id: i64,
    rules: Vec<UriRule>,
    updated_at: String,
}

// The authenticator's members and its secret in one object, as the record embeds them.
#[derive(Serialize, Deserialize)]
struct CachedAuthenticator {
    id: i64,
    url: String,
    name: String,
    created_at: String,
    updated_at: String,
    secret: String,
}

#[derive(Serialize, Deserialize)]
struct ScopePermission {
    kind: String,
    id: i64,
    access: String,
}

#[derive(Serialize, Deserialize)]
struct CachedSite {
    id: i64,
    url: String,
    username: String,
    created_at: String,
    updated_at: String,
    password: String,
}

#[derive(Serialize, Deserialize)]
struct GeneratedPassword {
    id: i64,
    password: String,
    comment: Option<String>,
    created_at: String,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "lowercase")]
enum Role {
    Admin,
    Editor,
    Viewer,
}

#[derive(Serialize, Deserialize)]
struct User {
    id: i64,
    username: String,
    role: Role,
    created_at: String,
    updated_at: String,
}

#[derive(Serialize, Deserialize)]
struct Project {
    id: i64,
    name: String,
    description: String,
    created_at: String,
    updated_at: String,
}

#[derive(Serialize, Deserialize)]
struct TeamMember {
    id: i64,
    project_id: i64,
    name: String,
    role: String,
    email: String,
    telegram: String,
    created_at: String,
    updated_at: String,
}

#[derive(Serialize, Deserialize)]
struct Environment {
    id: i64,
    project_id: i64,
    project_folder_id: Option<i64>,
    name: String,
    url: String,
    dns: String,
    hosts: String,
    description: String,
    created_at: String,
    updated_at: String,
}

#[derive(Serialize, Deserialize)]
struct ProjectFolder {
    id: i64,
    project_id: i64,
    parent_folder_id: Option<i64>,
    name: String,
    created_at: String,
    updated_at: String,
}

#[derive(Serialize, Deserialize)]
struct Folder {
    id: i64,
    environment_id: i64,
    parent_folder_id: Option<i64>,
    name: String,
    icon_b64: String,
    created_at: String,
    updated_at: String,
}

#[derive(Serialize, Deserialize)]
struct Resource {
    id: i64,
    environment_id: i64,
    name: String,
    template_id: Option<i64>,
    folder_id: Option<i64>,
    is_auth_source: bool,
    data: Value,
    icon_b64: String,
    created_at: String,
    updated_at: String,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "lowercase")]
enum TemplateKind {
    Builtin,
    Custom,
}

#[derive(Serialize, Deserialize)]
struct Template {
    id: i64,
    slug: String,
    name: String,
    kind: TemplateKind,
    schema_json: Value,
    instructions_md: String,
    created_at: String,
    updated_at: String,
}

#[derive(Serialize, Deserialize)]
struct Entry {
    id: i64,
    resource_id: i64,
    name: String,
    username: String,
    password: String,
    otp_secret: String,
    expires_at: String,
    password_period_days: Option<i64>,
    note: String,
    auth_source_resource_id: Option<i64>,
    created_at: String,
    updated_at: String,
}

#[derive(Serialize, Deserialize)]
struct Certificate {
    resource_id: i64,
    cn: String,
    san: Vec<String>,
    not_before: String,
    not_after: String,
    fetched_at: String,
}

#[derive(Serialize, Deserialize)]
struct Tombstone {
    entity_type: String,
    entity_id: i64,
}

#[derive(Serialize, Deserialize)]
struct Snapshot {
    autofill_policies: Vec<AutofillPolicy>,
    authenticators: Vec<CachedAuthenticator>,
    permissions: Vec<ScopePermission>,
    sites: Vec<CachedSite>,
    generated_passwords: Vec<GeneratedPassword>,
    revision: i64,
    users: Vec<User>,
    projects: Vec<Project>,
    team_members: Vec<TeamMember>,
    environments: Vec<Environment>,
    project_folders: Vec<ProjectFolder>,
    folders: Vec<Folder>,
    resources: Vec<Resource>,
    templates: Vec<Template>,
    entries: Vec<Entry>,
    certificates: Vec<Certificate>,
    tombstones: Vec<Tombstone>,
}

fn fail(message: String) -> ! {
    eprintln!("serde_peer: {}", message);
    std::process::exit(1);
}

fn main() {
    let args: Vec<String> = std::env::args().collect();
    if args.len() != 4 {
        fail("usage: serde_peer IN.json OUT.json ROUNDS".to_string());
    }
    let rounds: usize = args[3].parse().unwrap_or_else(|_| fail(format!("not a count: {}", args[3])));
    let text = std::fs::read(&args[1]).unwrap_or_else(|e| fail(format!("{}: {}", args[1], e)));
    let snapshot: Snapshot = serde_json::from_slice(&text).unwrap_or_else(|e| fail(format!("{}: {}", args[1], e)));
    drop(text);
    let mut last = Vec::new();
    for _ in 0..rounds.max(1) {
        drop(std::mem::take(&mut last));
        let start = Instant::now();
        let bytes = serde_json::to_vec(&snapshot).unwrap_or_else(|e| fail(e.to_string()));
        let elapsed = start.elapsed();
        last = bytes;  // written out below, so the work cannot be left out
        println!("{}", elapsed.as_nanos());
    }
    std::fs::write(&args[2], &last).unwrap_or_else(|e| fail(format!("{}: {}", args[2], e)));
}
