import { useState } from "react";
import { MoreGlyph } from "./glyphs";
import { useI18n } from "./i18n";
import { MenuItems, type MenuAction } from "./context_menu";
import { usePopoverMenu } from "./menu_placement";

const MORE_GLYPH = <MoreGlyph />;

/**
 * A button that toggles a popover of actions; nothing at all without actions. The popover is open
 * for one `owner` (what the actions act on): a list row that shows another item closes it, without
 * the menu being built anew.
 */
export function ActionsMenu({ items, owner }: { items: readonly MenuAction[]; owner?: unknown }) {
  const { t } = useI18n();
  const [openFor, setOpenFor] = useState<{ owner: unknown } | null>(null);
  const open = openFor !== null && Object.is(openFor.owner, owner);
  // Forgotten at once, so that the row showing the earlier item again does not reopen it.
  if (openFor !== null && !open) setOpenFor(null);
  const { wrap, menu } = usePopoverMenu<HTMLSpanElement, HTMLDivElement>(open, () => setOpenFor(null));
  if (items.length === 0) return null;
  return (
    <span className="menu-wrap actions-menu" ref={wrap}>
      <button type="button" className="icon-button" title={t("common.actions")} aria-label={t("common.actions")} aria-expanded={open} onClick={() => setOpenFor(open ? null : { owner })}>
        {MORE_GLYPH}
      </button>
      {open && (
        <div ref={menu} className="actions-menu-popover" role="menu">
          <MenuItems actions={items} onChosen={() => setOpenFor(null)} />
        </div>
      )}
    </span>
  );
}
