// The content area's views of the "expirations" and "templates" tabs. The expirations view stays
// across a profile switch (it keeps its filter); the templates view is built anew for every
// selected profile, so that an open editor never saves into another profile.

import { ExpirationsView } from "../personal/expirations_view";
import { TemplatesView } from "../tree/templates_view";
import type { AppCallbacks } from "./state/app_callbacks";
import type { AppState, DerivedState } from "./state/app_state";

/** The view of the "expirations" or "templates" tab, or null for another tab. */
export function tab_view(state: AppState, derived: DerivedState, on: AppCallbacks) {
  switch (state.view) {
    case "expirations":
      return (
        <ExpirationsView
          tree={state.tree}
          personalAccounts={state.personalAccounts}
          profileId={state.profileId}
          onOpenEntry={on.onSelectEntry}
          onOpenResource={on.onSelectResource}
          onEditEntry={on.onEditEntry}
          onEditPersonalAccount={on.onEditPersonalAccount}
          onChanged={on.onChanged}
        />
      );
    case "templates":
      return <TemplatesView key={state.profileId} profileId={state.profileId} templates={state.tree?.templates ?? []} canAdmin={derived.canAdmin} onChanged={on.onChanged} />;
    default:
      return null;
  }
}
