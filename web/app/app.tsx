import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useI18n } from "../core/i18n";
import type { VaultStatus } from "../core/records";
import { useNavigationGuard } from "../core/unsaved_changes_guard";
import { useTreeSearch, type SearchHit, type SearchState } from "../tree/tree_search";
import { app_callbacks } from "./state/app_callbacks";
import { AppStateStore, derive } from "./state/app_state";
import { frame_loader } from "./frame_loader";
import { handle_unlocked, run_startup } from "./state/profile_flows";
import { publish_search } from "./state/selection_flows";
import { UnlockScreen } from "./unlock_screen";

/** The root component: owns the application state and shows loading, the unlock screen or the frame. */
export function App() {
  const [app] = useState(() => new AppStateStore());
  const state = useSyncExternalStore(app.subscribe, app.getState);
  const { confirm } = useNavigationGuard();
  const { t } = useI18n();
  app.deps = { confirmNavigation: confirm, ask: (text) => window.confirm(text), t };

  useEffect(() => {
    app.start(() => void run_startup(app));
    return () => app.stop();
  }, [app]);
  const publishSearch = useCallback((hits: SearchHit[], searchState: SearchState) => publish_search(app, hits, searchState), [app]);
  const onUnlocked = useCallback((status: VaultStatus) => handle_unlocked(app, status), [app]);
  useTreeSearch(state.query, state.profileId, state.tree, publishSearch);

  const on = useMemo(() => app_callbacks(app, state.profileId), [app, state.profileId]);
  const derived = useMemo(() => derive(state), [state]);
  const frame = frame_loader.use(state.status?.locked === false);

  const loading = (
    <div className="center-screen">
      <p className="muted">{t("common.loading")}</p>
    </div>
  );
  if (!state.status) return loading;
  if (state.status.locked) {
    return <UnlockScreen onUnlocked={onUnlocked} startupError={state.startupError} firstRun={state.status.first_run ?? false} />;
  }
  if (!frame) return loading;
  return <frame.Frame state={state} derived={derived} on={on} />;
}
