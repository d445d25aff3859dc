// Small parts every tool shares: the copy icon button and the number field.

import { copy_to_clipboard } from "../core/commands";
import { CopyGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { TranslatedText } from "../core/message_translation";
import { clamp_whole_number_input } from "./number_input";

/** An icon button that copies a text; the page-wide clipboard notice reports how it went. */
export function CopyIconButton({ text, titleKey, disabled }: { text: string; titleKey: string; disabled?: boolean }) {
  const { t } = useI18n();
  return (
    <button type="button" className="icon-button" title={t(titleKey)} aria-label={t(titleKey)} disabled={disabled} onClick={() => void copy_to_clipboard(text)}>
      <CopyGlyph width={14} height={14} />
    </button>
  );
}

interface NumberFieldProps {
  labelKey: string;
  value: number;
  min: number;
  max: number;
  fallback: number;
  onChange: (value: number) => void;
}

/** A whole-number field that shows its clamped value at once. */
export function NumberField({ labelKey, value, min, max, fallback, onChange }: NumberFieldProps) {
  const { t } = useI18n();
  return (
    <label>
      {t(labelKey)}
      <input type="number" min={min} max={max} value={value} onChange={(event) => onChange(clamp_whole_number_input(event.target.value, min, max, fallback))} />
    </label>
  );
}

/** Text area rows for a list: one per line plus one, within bounds. */
export const list_rows = (count: number, min: number, max: number) => Math.min(max, Math.max(min, count + 1));

/** A tool's error paragraph, in the user's language (native texts too); nothing without an error. */
export function ToolError({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <p className="error" role="alert">
      <TranslatedText value={error} />
    </p>
  );
}

/** The result column of a generated list: its head with a copy-all button and the lines. */
export function ResultList({ labelKey, copyKey, lines, rows }: { labelKey: string; copyKey: string; lines: readonly string[]; rows: number }) {
  const { t } = useI18n();
  const text = lines.join("\n");
  return (
    <div className="tool-col tool-output-block">
      <div className="tool-col-header">
        <span className="field-label">{t(labelKey)}</span>
        <CopyIconButton text={text} titleKey={copyKey} />
      </div>
      <textarea className="batch-output" readOnly rows={rows} value={text} aria-label={t(labelKey)} />
    </div>
  );
}
