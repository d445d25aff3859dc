// The content area's views of the personal area and of access management, each built anew for
// every selected profile.

import type { ProfileSummary, User } from "../core/records";
import { SitesView } from "../personal/sites";
import { TwoFactorView } from "../personal/two_factor";
import { AccessManagementView } from "../access/users";
import type { AppCallbacks } from "./state/app_callbacks";
import type { AppState, DerivedState } from "./state/app_state";

/** Whose personal area this is: the profile's name and the user's name, the non-empty ones joined by " · ". */
export function owner_text(profile: ProfileSummary | null, currentUser: User | null): string {
  const user = currentUser?.username ?? profile?.username ?? "";
  return [profile?.name ?? "", user].filter((part) => part !== "").join(" · ");
}

/** The view of the "sites", "authenticators" or "users" tab, or null for another tab. */
export function personal_view(state: AppState, derived: DerivedState, on: AppCallbacks) {
  const owner = owner_text(derived.profile, derived.currentUser);
  switch (state.view) {
    case "sites":
      return <SitesView key={state.profileId} profileId={state.profileId} tree={state.tree} local={derived.isLocalProfile} owner={owner} onChanged={on.onChanged} />;
    case "authenticators":
      return <TwoFactorView key={state.profileId} profileId={state.profileId} local={derived.isLocalProfile} online={state.online} owner={owner} onChanged={on.onChanged} />;
    case "users":
      return (
        <AccessManagementView key={state.profileId} profileId={state.profileId} users={state.tree?.users ?? []} me={derived.currentUser} globalAdmin={derived.canAdmin} onChanged={on.onChanged} />
      );
    default:
      return null;
  }
}
