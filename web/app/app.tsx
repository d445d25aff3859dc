import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useI18n } from "../core/i18n";
import { useNavigationGuard } from "../core/unsaved_changes_guard";
import { useTreeSearch } from "../tree/tree_search";
import { app_callbacks } from "./app_callbacks";
import { AppController, derive } from "./app_state";
import { Frame } from "./frame";
import { UnlockScreen } from "./unlock_screen";

/** The root component: owns the application state and shows loading, the unlock screen or the frame. */
export function App() {
  const [app] = useState(() => new AppController());
  const state = useSyncExternalStore(app.subscribe, app.getState);
  const { confirm } = useNavigationGuard();
  const { t } = useI18n();
  app.deps = { confirmNavigation: confirm, ask: (text) => window.confirm(text), t };

  useEffect(() => {
    app.start();
    return () => app.stop();
  }, [app]);
  useTreeSearch(state.query, state.profileId, state.tree, app.publishSearch);

  const on = useMemo(() => app_callbacks(app, state.profileId), [app, state.profileId]);
  const derived = useMemo(() => derive(state), [state]);

  if (!state.status) {
    return (
      <div className="center-screen">
        <p className="muted">{t("common.loading")}</p>
      </div>
    );
  }
  if (state.status.locked) {
    return <UnlockScreen onUnlocked={app.handleUnlocked} startupError={state.startupError} firstRun={state.status.first_run ?? false} />;
  }
  return <Frame state={state} derived={derived} on={on} />;
}
