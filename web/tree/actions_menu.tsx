import { useEffect, useRef, useState } from "react";
import { MoreGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { MenuItems, type MenuAction } from "./context_menu";

/** A button that toggles a popover of actions; nothing at all without actions. */
export function ActionsMenu({ items }: { items: readonly MenuAction[] }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const wrap = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (event: Event) => {
      if (!wrap.current?.contains(event.target as Node)) setOpen(false);
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    window.addEventListener("mousedown", outside);
    window.addEventListener("keydown", escape);
    return () => {
      window.removeEventListener("mousedown", outside);
      window.removeEventListener("keydown", escape);
    };
  }, [open]);
  if (items.length === 0) return null;
  return (
    <span className="menu-wrap actions-menu" ref={wrap}>
      <button type="button" className="icon-button" title={t("common.actions")} aria-label={t("common.actions")} aria-expanded={open} onClick={() => setOpen((value) => !value)}>
        <MoreGlyph />
      </button>
      {open && (
        <div className="actions-menu-popover" role="menu">
          <MenuItems actions={items} onChosen={() => setOpen(false)} />
        </div>
      )}
    </span>
  );
}
