import { useMemo, useState } from "react";
import { useI18n } from "../../core/i18n";
import { empty_hash_rows, hash_text_all, latin_algorithm_label } from "./hash_suite";
import { WorkbenchCopyButton } from "./workbench_parts";

export function HashPanel() {
  const { t, lang } = useI18n();
  const [text, setText] = useState("");
  const rows = useMemo(() => (text === "" ? empty_hash_rows() : hash_text_all(text)), [text]);
  return (
    <div className="crypto-panel">
      <p className="muted tool-hint">{t("crypto.hashHint")}</p>
      <label>
        {t("hash.text")}
        <textarea rows={4} value={text} placeholder={t("hash.placeholder")} onChange={(event) => setText(event.target.value)} />
      </label>
      <div className="hash-results crypto-hashes">
        {rows.map((row) => (
          <div key={row.label} className="hash-row">
            <span className="hash-name">
              {latin_algorithm_label(row.label, lang)}
              {row.status === "legacy" && <span className="hash-badge">{t("crypto.legacy")}</span>}
            </span>
            <code className="hash-value">{row.value === "" ? "—" : row.value}</code>
            {row.value !== "" && <WorkbenchCopyButton text={row.value} titleKey="hash.copy" />}
          </div>
        ))}
      </div>
    </div>
  );
}
