import { useState, type FormEvent } from "react";
import { copy_to_clipboard } from "../core/commands";
import { useI18n } from "../core/i18n";
import { text_to_base64 } from "./base64";
import { check_htpasswd_input, make_htpasswd_line } from "./htpasswd_line";
import { save_download } from "./save_download";
import { ToolError } from "./tool_parts";

function HtpasswdResult({ line }: { line: string }) {
  const { t } = useI18n();
  const [downloadError, setDownloadError] = useState<string | null>(null);
  const download = async () => {
    setDownloadError(null);
    setDownloadError(await save_download(".htpasswd", text_to_base64(`${line}\n`)));
  };
  return (
    <div className="tool-col tool-output-block">
      <label htmlFor="htpasswd-result">{t("htpasswd.result")}</label>
      <textarea id="htpasswd-result" className="batch-output" rows={3} readOnly spellCheck={false} value={line} />
      <div className="row">
        <button type="button" className="ghost" disabled={line === ""} onClick={() => void copy_to_clipboard(line)}>
          {t("common.copy")}
        </button>
        <button type="button" className="ghost" disabled={line === ""} onClick={() => void download()}>
          {t("htpasswd.download")}
        </button>
      </div>
      <ToolError error={downloadError} />
    </div>
  );
}

export function HtpasswdTool() {
  const { t } = useI18n();
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [shown, setShown] = useState(false);
  const [line, setLine] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const create = async (event: FormEvent) => {
    event.preventDefault();
    const refused = check_htpasswd_input(username, password);
    setLine("");
    setError(null);
    if (refused) return setError(`htpasswd.error.${refused}`);
    setBusy(true);
    const made = await make_htpasswd_line(username, password);
    if (made.ok) setLine(made.line);
    else setError(`htpasswd.error.${made.error}`);
    setBusy(false);
  };
  const edit = (set: (value: string) => void) => (value: string) => {
    set(value);
    setLine("");
    setError(null);
  };

  return (
    <section className="tool-card" aria-busy={busy}>
      <h3>{t("htpasswd.title")}</h3>
      <p className="muted tool-hint">{t("htpasswd.hint")}</p>
      <form onSubmit={(event) => void create(event)}>
        <fieldset className="htpasswd-fields" disabled={busy}>
          <div className="tool-grid-2">
            <div>
              <label htmlFor="htpasswd-username">{t("htpasswd.username")}</label>
              <input id="htpasswd-username" autoComplete="off" spellCheck={false} value={username} onChange={(event) => edit(setUsername)(event.target.value)} />
            </div>
            <div>
              <label htmlFor="htpasswd-password">{t("htpasswd.password")}</label>
              <input
                id="htpasswd-password"
                type={shown ? "text" : "password"}
                autoComplete="new-password"
                aria-describedby="htpasswd-limit"
                value={password}
                onChange={(event) => edit(setPassword)(event.target.value)}
              />
            </div>
          </div>
          <div className="row">
            <label className="checkbox">
              <input type="checkbox" checked={shown} onChange={(event) => setShown(event.target.checked)} />
              {t("common.show")}
            </label>
            <span id="htpasswd-limit" className="muted">
              {t("htpasswd.limit")}
            </span>
          </div>
        </fieldset>
        <div className="row end tool-actions">
          <button type="submit" disabled={busy}>
            {t(busy ? "htpasswd.generating" : "htpasswd.generate")}
          </button>
        </div>
      </form>
      {busy && <p role="status">{t("htpasswd.generating")}</p>}
      {error && (
        <p className="error" role="alert">
          {t(error)}
        </p>
      )}
      <HtpasswdResult key={line} line={line} />
      <p className="muted tool-hint">{t("htpasswd.usage")}</p>
    </section>
  );
}
