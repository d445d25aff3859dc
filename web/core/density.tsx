import { useEffect, useState } from "react";
import { useI18n } from "./i18n";

export type Density = "compact" | "comfortable";
export const DENSITY_STORAGE_KEY = "quorvane.density";

function stored_density(): Density {
  try {
    return globalThis.localStorage?.getItem(DENSITY_STORAGE_KEY) === "comfortable" ? "comfortable" : "compact";
  } catch {
    return "compact";
  }
}

function apply_density(density: Density): void {
  document.documentElement.setAttribute("data-density", density);
}

/** Called before the first render, so that the page never shows in the wrong density. */
export function apply_stored_density(): void {
  apply_density(stored_density());
}

export function DensityToggle() {
  const { t } = useI18n();
  const [density, setDensity] = useState<Density>(stored_density);
  useEffect(() => {
    apply_density(density);
    try {
      globalThis.localStorage?.setItem(DENSITY_STORAGE_KEY, density);
    } catch {
      // the density then lasts for this page only
    }
  }, [density]);
  return (
    <label className="checkbox">
      <input type="checkbox" checked={density === "comfortable"} onChange={(event) => setDensity(event.target.checked ? "comfortable" : "compact")} />
      {t("ux.density")}
    </label>
  );
}
