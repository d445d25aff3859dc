import { afterEach, describe, expect, it } from "vitest";
import { avatar_letter, revisions_differ } from "../../../app/frame";
import { certificate_change_profile } from "../../../app/certificate_trust";
import { derive, INITIAL_STATE } from "../../../app/state/app_state";
import { preserve_after_refresh } from "../../../app/state/selection_flows";
import { is_refused_sign_in } from "../../../app/state/sync_flows";
import { stored_sidebar_width, TREE_SIDEBAR, PROFILES_SIDEBAR } from "../../../core/sidebar_width";
import { CLEARED_SELECTION } from "../../../core/tree_view_state";
import { clamp_menu_position } from "../../../core/menu_placement";
import { entry, environment, local_profile, project, remote_profile, resource, snapshot, unlocked } from "../../support/store_fixtures";

afterEach(() => localStorage.clear());

describe("certificate_change_profile", () => {
  const A = remote_profile("A"); // https://a.example.test:7443
  const L = local_profile("L");
  const profiles = [A, L];
  it.each([
    ["tls handshake failed: server fingerprint mismatch", "A", "A"],
    ["server fingerprint does not match the saved one", "A", "A"],
    ["network error: server fingerprint mismatch (https://a.example.test:7443/api/sync)", "A", "A"],
    ["network error: server fingerprint mismatch (https://b.example.test:7443)", "A", null],
    ["server fingerprint mismatch https://b.example.test:7443 https://a.example.test:7443", "A", "A"],
    ["server fingerprint mismatch https://[bad https://a.example.test:7443", "A", null],
    ["server fingerprint mismatch", "L", null],
    ["server returned 500: boom", "A", null],
    [null, "A", null],
  ])("%j for %s → %s", (error, selected, found) => {
    expect(certificate_change_profile(error, profiles, selected)?.id ?? null).toBe(found);
  });
});

describe("the refused sign-in", () => {
  it.each([
    ["server returned 401: invalid token", true],
    ["server returned 401: unknown error", true],
    ["server returned HTTP 401 instead of JSON", false],
    ["network error: 10.0.0.1:401 unreachable", false],
    ["server returned 403: 401 attempts", false],
  ])("%j → %s", (text, refused) => expect(is_refused_sign_in(text)).toBe(refused));
});

describe("derived values", () => {
  const A = remote_profile("A", "Alpha", "bob");
  const with_tree = (tree: ReturnType<typeof snapshot>, online = true, profiles = [A], profileId = "A") => derive({ ...INITIAL_STATE, status: unlocked(profiles), profileId, online, tree });

  it("take the rights from the current user and the permissions", () => {
    const viewer = snapshot({ users: [{ id: 2, username: "bob", role: "viewer" }], permissions: [{ kind: "project", id: 1, access: "manage" }] });
    expect(with_tree(viewer)).toMatchObject({ canEdit: true, canAdmin: false, canManageAccess: true, restricted: true });
    expect(with_tree(viewer, false)).toMatchObject({ canEdit: false, canManageAccess: false });
    const local = derive({ ...INITIAL_STATE, status: unlocked([local_profile("L")]), profileId: "L", online: true, tree: snapshot({ users: [] }) });
    expect(local).toMatchObject({ currentUser: { id: 0, username: "local", role: "admin" }, canEdit: true, canAdmin: false, restricted: false, isLocalProfile: true });
  });
});

describe("preserve_after_refresh", () => {
  it("keeps only selections whose objects still exist", () => {
    const tree = snapshot({ projects: [project(1, "P")], environments: [environment(10, 1, "e")], resources: [resource(100, 10, "r")], entries: [entry(5, 100, "new name")] });
    const kept = preserve_after_refresh(
      { ...CLEARED_SELECTION, selectedEntry: entry(5, 100, "old name"), selectedResourceId: 101, selectedEnvironmentId: 10, teamViewProjectId: 1, selectedProjectFolderId: 3 },
      tree,
    );
    expect(kept).toEqual({ ...CLEARED_SELECTION, selectedEntry: entry(5, 100, "new name"), selectedEnvironmentId: 10, teamViewProjectId: 1 });
  });
});

describe("small rules of the frame", () => {
  it.each([
    ["  élan", "É"],
    ["   ", "?"],
    ["bob", "B"],
  ])("avatar of %j is %j", (name, letter) => expect(avatar_letter(name)).toBe(letter));

  it.each([
    [12, 13, true],
    [12, null, false],
    [null, 13, false],
    [13, 13, false],
  ])("revisions %s and %s differ: %s", (client, server, differ) => expect(revisions_differ(client, server)).toBe(differ));

  it.each([
    [PROFILES_SIDEBAR, "500", 260],
    [PROFILES_SIDEBAR, "", 260],
    [PROFILES_SIDEBAR, "240", 240],
    [TREE_SIDEBAR, "500", 500],
    [TREE_SIDEBAR, "Infinity", 260],
  ])("stored width %#: %j → %i", (bounds, stored, width) => {
    localStorage.setItem(bounds.key, stored);
    expect(stored_sidebar_width(bounds)).toBe(width);
  });

  it("keeps a menu 4 px inside the window", () => {
    expect(clamp_menu_position(990, 790, 200, 100, 1000, 800)).toEqual({ x: 796, y: 696 });
    expect(clamp_menu_position(-10, 2, 200, 100, 1000, 800)).toEqual({ x: 4, y: 4 });
  });
});
