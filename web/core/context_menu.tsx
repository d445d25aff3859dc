// The object context menu: opened by a right click, the ContextMenu key or Shift+F10, placed at
// the pointer (or under the element that got the key) as every menu is placed (`place_menu`).

import { useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent, type SyntheticEvent } from "react";
import { useI18n } from "./i18n";
import { place_menu, window_area } from "./menu_placement";

export interface MenuAction {
  label: string;
  onSelect: () => void;
  danger?: boolean;
}

export interface MenuRequest {
  actions: MenuAction[];
  origin: HTMLElement | null;
  x: number;
  y: number;
}

type TriggerEvent = MouseEvent | KeyboardEvent;

export function is_context_menu_trigger(event: SyntheticEvent): boolean {
  if (event.type === "contextmenu") return true;
  if (event.type !== "keydown") return false;
  const key = event as KeyboardEvent;
  return key.key === "ContextMenu" || (key.key === "F10" && key.shiftKey);
}

function inside_text_input(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.closest("input, textarea, select, [contenteditable]") !== null;
}

/** The menu to open for an event, or none; the platform keeps its own menu inside text fields. */
export function context_menu_request(actions: MenuAction[], event: TriggerEvent): MenuRequest | null {
  if (!is_context_menu_trigger(event)) return null;
  event.stopPropagation();
  if (inside_text_input(event.target) || actions.length === 0) return null;
  event.preventDefault();
  if (event.type === "contextmenu") {
    const pointer = event as MouseEvent;
    return { actions, origin: event.currentTarget as HTMLElement, x: pointer.clientX, y: pointer.clientY };
  }
  const element = event.currentTarget as HTMLElement;
  const box = element.getBoundingClientRect();
  const focused = document.activeElement instanceof HTMLElement ? document.activeElement : element;
  return { actions, origin: focused, x: box.left, y: box.bottom };
}

export function ObjectContextMenu({ request, onClose }: { request: MenuRequest; onClose: () => void }) {
  const { t } = useI18n();
  const menu = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const element = menu.current;
    if (!element) return;
    const place = (x: number, y: number) => {
      element.style.setProperty("--menu-x", `${x}px`);
      element.style.setProperty("--menu-y", `${y}px`);
    };
    place(request.x, request.y);
    const box = element.getBoundingClientRect();
    const point = { left: request.x, top: request.y, right: request.x, bottom: request.y };
    const placed = place_menu(point, box.width, box.height, window_area());
    place(placed.x, placed.y);
    element.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
  }, [request]);

  useLayoutEffect(() => {
    const outside = (event: Event) => {
      if (!menu.current?.contains(event.target as Node)) onClose();
    };
    const close = () => onClose();
    window.addEventListener("pointerdown", outside, true);
    window.addEventListener("resize", close);
    window.addEventListener("scroll", close, true);
    return () => {
      window.removeEventListener("pointerdown", outside, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [onClose]);

  const items = () => [...(menu.current?.querySelectorAll<HTMLButtonElement>("[role=menuitem]") ?? [])];
  const move_focus = (step: number | "first" | "last") => {
    const list = items();
    if (list.length === 0) return;
    const at = list.indexOf(document.activeElement as HTMLButtonElement);
    const next = step === "first" ? 0 : step === "last" ? list.length - 1 : (at + step + list.length) % list.length;
    list[next].focus();
  };
  const on_key_down = (event: KeyboardEvent) => {
    event.stopPropagation();
    const moves: Record<string, number | "first" | "last"> = { ArrowDown: 1, ArrowUp: -1, Home: "first", End: "last" };
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
      request.origin?.focus?.();
    } else if (event.key === "Tab") {
      onClose();
    } else if (event.key in moves) {
      event.preventDefault();
      move_focus(moves[event.key]);
    }
  };

  return (
    <div
      ref={menu}
      className="object-context-menu menu"
      role="menu"
      aria-label={t("ui.actions")}
      onKeyDown={on_key_down}
      onClick={(event) => event.stopPropagation()}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
      }}
    >
      <MenuItems actions={request.actions} onChosen={onClose} />
    </div>
  );
}

/** One button per action; choosing closes the menu first, then runs the action. */
export function MenuItems({ actions, onChosen }: { actions: readonly MenuAction[]; onChosen: () => void }) {
  return (
    <>
      {actions.map((action, index) => (
        <button
          key={index}
          type="button"
          role="menuitem"
          className={action.danger ? "menu-item danger-button" : "menu-item"}
          onClick={() => {
            onChosen();
            action.onSelect();
          }}
        >
          {action.label}
        </button>
      ))}
    </>
  );
}
