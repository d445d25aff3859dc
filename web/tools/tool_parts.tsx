// Small parts every tool shares: the copy icon button and the number field.

import { copy_to_clipboard } from "../core/commands";
import { CopyGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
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
