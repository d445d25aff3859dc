import { useI18n } from "../core/i18n";
import logo from "./icon.png";

/** The page's content; the application state and its views mount here. */
export function AppRoot() {
  const { t } = useI18n();
  return (
    <div className="center-screen">
      <div className="unlock-card">
        <img className="unlock-logo" src={logo} alt="Quorvane" width={56} height={56} />
        <p className="muted">{t("common.loading")}</p>
      </div>
    </div>
  );
}
