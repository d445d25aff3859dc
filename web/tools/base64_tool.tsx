import { useMemo, useState, type ChangeEvent } from "react";
import { useI18n } from "../core/i18n";
import { bytes_to_base64, decode_base64_input, detect_image_type, text_to_base64 } from "./base64";
import { is_cancelled_save, save_download } from "./save_download";
import { CopyIconButton, ToolError } from "./tool_parts";

export const BASE64_FILE_LIMIT = 1_048_576;

interface BinaryResult {
  bytes: Uint8Array;
  type: string | null;
}

export function Base64Tool() {
  const { t } = useI18n();
  const [input, setInput] = useState("");
  const [output, setOutput] = useState("");
  const [binary, setBinary] = useState<BinaryResult | null>(null);
  const [fileName, setFileName] = useState("decoded.bin");
  const [error, setError] = useState<string | null>(null);

  const encode = () => {
    setError(null);
    setBinary(null);
    setOutput(text_to_base64(input));
  };
  const decode = () => {
    setError(null);
    setBinary(null);
    const decoded = decode_base64_input(input);
    if (decoded.kind === "invalid") {
      setError(t("base64.decodeError"));
    } else if (decoded.kind === "binary") {
      setBinary({ bytes: decoded.bytes, type: decoded.type });
      setFileName(decoded.fileName);
      setOutput("");
    } else {
      setOutput(decoded.text);
    }
  };
  const load = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    setError(null);
    if (file.size > BASE64_FILE_LIMIT) {
      setError(t("base64.tooLarge"));
      return;
    }
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      setOutput(bytes_to_base64(bytes));
      setBinary({ bytes, type: detect_image_type(bytes, file.type) });
      setFileName(file.name);
    } catch {
      setError(t("base64.encodeError"));
    }
  };
  const download = async () => {
    if (!binary) return;
    const failure = await save_download(fileName.trim() || "decoded.bin", bytes_to_base64(binary.bytes));
    if (failure !== null && !is_cancelled_save(failure)) setError(failure);
  };
  // Worked out once per result, not on every keystroke in the file name.
  const preview = useMemo(() => (binary?.type ? `data:${binary.type};base64,${bytes_to_base64(binary.bytes)}` : null), [binary]);

  return (
    <section className="tool-card">
      <h3>{t("base64.title")}</h3>
      <div className="tool-file-actions">
        <label className="button-like">
          {t("base64.imageToBase64")}
          <input type="file" accept="image/*" hidden onChange={(event) => void load(event)} />
        </label>
        <label className="button-like">
          {t("base64.fileToBase64")}
          <input type="file" hidden onChange={(event) => void load(event)} />
        </label>
        <span className="muted">{t("base64.limit")}</span>
      </div>
      <div className="tool-split">
        <label className="tool-col">
          {t("base64.input")}
          <textarea rows={6} value={input} onChange={(event) => setInput(event.target.value)} />
        </label>
        <div className="tool-col">
          <div className="tool-col-header">
            <span className="field-label">{t("base64.result")}</span>
            {output !== "" && <CopyIconButton text={output} titleKey="base64.copy" />}
          </div>
          {preview && <img className="base64-preview" src={preview} alt={t("base64.preview")} />}
          {output === "" && binary ? (
            <div className="binary-download">
              <span className="muted">{t("base64.binary", { size: binary.bytes.length })}</span>
              <label>
                {t("base64.filename")}
                <input value={fileName} onChange={(event) => setFileName(event.target.value)} />
              </label>
              <button type="button" onClick={() => void download()}>
                {t("base64.download")}
              </button>
            </div>
          ) : (
            <pre className="tool-output">{output}</pre>
          )}
        </div>
      </div>
      <div className="row end tool-actions">
        <button type="button" onClick={encode}>
          {t("base64.encode")}
        </button>
        <button type="button" onClick={decode}>
          {t("base64.decode")}
        </button>
      </div>
      <ToolError error={error} />
    </section>
  );
}
