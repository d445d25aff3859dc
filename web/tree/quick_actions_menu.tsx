// The quick actions of an entry, as the native side derives them from its resource and template.

import { useEffect, useState } from "react";
import { copy_to_clipboard, open_url, quick_actions } from "../core/commands";
import { MoreGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { usePopoverMenu } from "../core/menu_placement";
import type { QuickAction } from "../core/records";

/** "open_url" opens the address (a refusal is not reported); every other kind copies its value. */
export function run_quick_action(action: QuickAction): void {
  if (action.kind === "open_url") void open_url(action.value).catch(() => {});
  else void copy_to_clipboard(action.value);
}

export function QuickActionsMenu({ profileId, entryId }: { profileId: string; entryId: number }) {
  const { t } = useI18n();
  const [actions, setActions] = useState<QuickAction[]>([]);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    let current = true;
    setActions([]);
    quick_actions(profileId, entryId).then(
      (list) => current && setActions(Array.isArray(list) ? list : []),
      () => current && setActions([]),
    );
    return () => {
      current = false;
    };
  }, [profileId, entryId]);
  const { wrap, menu } = usePopoverMenu<HTMLSpanElement, HTMLDivElement>(open, () => setOpen(false));
  return (
    <span className="menu-wrap" ref={wrap}>
      <button type="button" className="icon-button" title={t("entry.menu")} aria-label={t("entry.menu")} aria-expanded={open} onClick={() => setOpen((value) => !value)}>
        <MoreGlyph />
      </button>
      {open && (
        <div ref={menu} className="menu" role="menu">
          {actions.length === 0 ? (
            <span className="menu-item muted">{t("entry.menuEmpty")}</span>
          ) : (
            actions.map((action, index) => (
              <button
                key={index}
                type="button"
                role="menuitem"
                className="menu-item"
                onClick={() => {
                  setOpen(false);
                  run_quick_action(action);
                }}
              >
                {String(action.label)}
              </button>
            ))
          )}
        </div>
      )}
    </span>
  );
}
