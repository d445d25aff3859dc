import { useState } from "react";
import { useI18n } from "../core/i18n";
import { random_string, RANDOM_FORMATS, type RandomFormat } from "./random_ids";
import { NumberField, ResultList } from "./tool_parts";

const make_strings = (count: number, length: number, format: RandomFormat) =>
  Array.from({ length: count }, () => {
    const made = random_string(length, format);
    return typeof made === "string" ? made : "";
  });

export function RandomStringTool() {
  const { t } = useI18n();
  const [format, setFormat] = useState<RandomFormat>("alphanumeric");
  const [length, setLength] = useState(32);
  const [count, setCount] = useState(1);
  const [strings, setStrings] = useState(() => make_strings(1, 32, "alphanumeric"));
  const choose = (next: RandomFormat) => {
    setFormat(next);
    setStrings(make_strings(count, length, next));
  };
  return (
    <section className="tool-card">
      <h3>{t("random.title")}</h3>
      <div className="tool-presets">
        {RANDOM_FORMATS.map((id) => (
          <button key={id} type="button" className={id === format ? "ghost small active" : "ghost small"} onClick={() => choose(id)}>
            {t(`random.${id}`)}
          </button>
        ))}
      </div>
      <div className="tool-grid-2">
        <NumberField labelKey="random.length" value={length} min={1} max={1024} fallback={32} onChange={setLength} />
        <NumberField labelKey="random.count" value={count} min={1} max={20} fallback={1} onChange={setCount} />
      </div>
      <ResultList labelKey="random.result" copyKey="random.copyAll" lines={strings} rows={Math.max(3, strings.length + 1)} />
      <div className="row end tool-actions">
        <button type="button" onClick={() => setStrings(make_strings(count, length, format))}>
          {t("random.refresh")}
        </button>
      </div>
    </section>
  );
}
