import { useEffect, useState, type ReactNode } from "react";
import { load_icon_catalog, type IconCatalogEntry } from "./icon_catalog";

export interface IconPickerProps {
  value: string;
  label: ReactNode;
  emptyLabel: string;
  emptyIcon?: ReactNode;
  defaultOpen?: boolean;
  onChange: (value: string) => void;
}

/** The empty choice, then one button per catalog picture; a picture of the user's own marks none. */
export function IconPicker({ value, label, emptyLabel, emptyIcon = "∅", defaultOpen = false, onChange }: IconPickerProps) {
  const [catalog, setCatalog] = useState<readonly IconCatalogEntry[]>([]);
  useEffect(() => {
    let current = true;
    load_icon_catalog().then((entries) => current && setCatalog(entries));
    return () => {
      current = false;
    };
  }, []);
  const option_class = (chosen: boolean) => (chosen ? "icon-option active" : "icon-option");
  return (
    <details className="icon-picker-wrap" open={defaultOpen}>
      <summary>{label}</summary>
      <div className="icon-picker">
        <button type="button" className={option_class(value === "")} title={emptyLabel} onClick={() => onChange("")}>
          {emptyIcon}
        </button>
        {catalog.map((entry) => (
          <button key={entry.id} type="button" className={option_class(value === entry.value)} title={entry.name} onClick={() => onChange(entry.value)}>
            <img src={entry.data} alt={entry.name} width={24} height={24} />
          </button>
        ))}
      </div>
    </details>
  );
}
