import { useState } from "react";
import { useI18n } from "../core/i18n";
import { url_transform, type UrlResult } from "./url_codec";
import { CopyIconButton } from "./tool_parts";

const EMPTY: UrlResult = { output: "", error: null };

export function UrlTool() {
  const { t } = useI18n();
  const [input, setInput] = useState("");
  const [result, setResult] = useState<UrlResult>(EMPTY);
  return (
    <section className="tool-card">
      <h3>{t("url.title")}</h3>
      <p className="muted tool-hint">{t("url.hint")}</p>
      <div className="tool-split">
        <div className="tool-col">
          <label htmlFor="url-input">{t("url.input")}</label>
          <textarea
            id="url-input"
            rows={6}
            spellCheck={false}
            value={input}
            onChange={(event) => {
              setInput(event.target.value);
              setResult(EMPTY);
            }}
          />
        </div>
        <div className="tool-col">
          <div className="tool-col-header">
            <label htmlFor="url-result">{t("url.result")}</label>
            <CopyIconButton text={result.output} titleKey="url.copy" disabled={result.output === ""} />
          </div>
          <textarea id="url-result" className="batch-output" rows={6} readOnly spellCheck={false} value={result.output} />
        </div>
      </div>
      <div className="row end tool-actions">
        <button type="button" onClick={() => setResult(url_transform(input, "encode"))}>
          {t("url.encode")}
        </button>
        <button type="button" className="ghost" onClick={() => setResult(url_transform(input, "decode"))}>
          {t("url.decode")}
        </button>
      </div>
      {result.error && (
        <p className="error" role="alert">
          {t(result.error === "encode" ? "url.encodeError" : "url.decodeError")}
        </p>
      )}
    </section>
  );
}
