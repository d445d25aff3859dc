import { useId, type ReactNode } from "react";
import { copy_to_clipboard } from "../../core/commands";
import { CopyGlyph } from "../../core/glyphs";
import { useI18n } from "../../core/i18n";

export function WorkbenchCopyButton({ text, titleKey = "common.copy" }: { text: string; titleKey?: string }) {
  const { t } = useI18n();
  return (
    <button type="button" className="icon-button" title={t(titleKey)} aria-label={t(titleKey)} onClick={() => void copy_to_clipboard(text)}>
      <CopyGlyph width={14} height={14} />
    </button>
  );
}

interface CopyableTextFieldProps {
  label: string;
  value: string;
  rows: number;
  readOnly?: boolean;
  copy?: boolean;
  onChange?: (value: string) => void;
}

/** A labelled text area with a copy button in its header while it holds text. */
export function CopyableTextField({ label, value, rows, readOnly = false, copy = true, onChange }: CopyableTextFieldProps) {
  const id = useId();
  return (
    <div className="tool-col">
      <div className="tool-col-header">
        <label htmlFor={id}>{label}</label>
        {copy && value !== "" && <WorkbenchCopyButton text={value} />}
      </div>
      <textarea id={id} className={readOnly ? undefined : "batch-output"} rows={rows} readOnly={readOnly} spellCheck={false} value={value} onChange={(event) => onChange?.(event.target.value)} />
    </div>
  );
}

/** One choice button of a row of presets. */
export function ChoiceButton({ active, onClick, children }: { active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className={active ? "ghost small active" : "ghost small"} onClick={onClick}>
      {children}
    </button>
  );
}
