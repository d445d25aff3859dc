import { useState } from "react";
import { useI18n } from "../core/i18n";
import { GUID_VERSIONS, make_guid, type GuidVersion } from "./random_ids";
import { list_rows, NumberField, ResultList } from "./tool_parts";

const make_guids = (count: number, version: GuidVersion, upper: boolean) => Array.from({ length: count }, () => make_guid(version, upper));

export function GuidTool() {
  const { t } = useI18n();
  const [count, setCount] = useState(1);
  const [version, setVersion] = useState<GuidVersion>(4);
  const [upper, setUpper] = useState(false);
  const [guids, setGuids] = useState(() => make_guids(1, 4, false));
  const choose = (next: GuidVersion) => {
    setVersion(next);
    setGuids(make_guids(count, next, upper));
  };
  const recount = (next: number) => {
    setCount(next);
    setGuids(make_guids(next, version, upper));
  };
  const recase = (next: boolean) => {
    setUpper(next);
    setGuids((current) => current.map((guid) => (next ? guid.toUpperCase() : guid.toLowerCase())));
  };
  return (
    <section className="tool-card">
      <h3>{t("guid.title")}</h3>
      <span className="field-label">{t("guid.version")}</span>
      <div className="tool-presets">
        {GUID_VERSIONS.map((id) => (
          <button key={id} type="button" className={id === version ? "ghost small active" : "ghost small"} onClick={() => choose(id)}>
            {t(`guid.v${id}`)}
          </button>
        ))}
      </div>
      <div className="tool-grid-2">
        <NumberField labelKey="guid.count" value={count} min={1} max={10} fallback={1} onChange={recount} />
        <label className="checkbox tool-checkbox-field">
          <input type="checkbox" checked={upper} onChange={(event) => recase(event.target.checked)} />
          {t("guid.upper")}
        </label>
      </div>
      <ResultList labelKey="guid.result" copyKey="guid.copyAll" lines={guids} rows={list_rows(guids.length, 1, 10)} />
      <div className="row end tool-actions">
        <button type="button" onClick={() => setGuids(make_guids(count, version, upper))}>
          {t("guid.refresh")}
        </button>
      </div>
    </section>
  );
}
