// Where every menu and popover of the page opens: next to what opened it and inside the window,
// turned to the left or upward where the window ends, and how an anchored popover closes.

import { useEffect, useLayoutEffect, useRef } from "react";

/** The space a menu keeps from the window's edges. */
export const MENU_MARGIN = 4;

/** A box in window coordinates; a point is a box of no size. */
export interface Anchor {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The position that keeps a menu of the given size `MENU_MARGIN` inside a window (or area) of this size on every side. */
export function clamp_menu_position(x: number, y: number, width: number, height: number, view_width: number, view_height: number) {
  const clamp = (value: number, size: number, room: number) => Math.max(MENU_MARGIN, Math.min(value, room - size - MENU_MARGIN));
  return { x: clamp(x, width, view_width), y: clamp(y, height, view_height) };
}

/**
 * The top left corner of a menu opened from `anchor` within `area` (the window, or the part of it
 * that shows the menu): below the anchor from its left edge; ending at its right edge (opening to
 * the left) when it would pass the area's right edge; above it when it would pass the lower edge and
 * there is more room above; then shifted to stay `MENU_MARGIN` inside the area.
 */
export function place_menu(anchor: Anchor, width: number, height: number, area: Anchor) {
  const x = anchor.left + width + MENU_MARGIN > area.right ? anchor.right - width : anchor.left;
  const room_below = area.bottom - MENU_MARGIN - anchor.bottom;
  const room_above = anchor.top - MENU_MARGIN - area.top;
  const y = height > room_below && room_above > room_below ? anchor.top - height : anchor.bottom;
  const inside = clamp_menu_position(x - area.left, y - area.top, width, height, area.right - area.left, area.bottom - area.top);
  return { x: inside.x + area.left, y: inside.y + area.top };
}

/** The window's box. */
export function window_area(): Anchor {
  return { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
}

/**
 * The part of the window that shows a menu of this size inside `element`: the window within each
 * ancestor that clips, from the outermost in. A clipping ancestor too small to hold the menu is
 * passed over (the menu overflows it, as a browser lets it), so that the menu is never squeezed
 * against its edges, nor moved by its scrolling.
 */
function shown_area(element: Element, width: number, height: number): Anchor {
  const clipping: Element[] = [];
  for (let at = element.parentElement; at; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (style.overflowX !== "visible" || style.overflowY !== "visible") clipping.push(at);
  }
  let area = window_area();
  for (const ancestor of clipping.reverse()) {
    const box = ancestor.getBoundingClientRect();
    const inner = { left: Math.max(area.left, box.left), top: Math.max(area.top, box.top), right: Math.min(area.right, box.right), bottom: Math.min(area.bottom, box.bottom) };
    const holds = inner.right - inner.left >= width + 2 * MENU_MARGIN && inner.bottom - inner.top >= height + 2 * MENU_MARGIN;
    if (holds) area = inner;
  }
  return area;
}

/**
 * An open popover anchored to its wrapper (a positioned element holding the button and the
 * popover): placed by `place_menu` in the part of the window that shows it before it is painted,
 * again after each render and whenever the window is resized or something scrolls, and closed by a
 * press outside the wrapper or Escape.
 */
export function usePopoverMenu<Wrap extends HTMLElement, Menu extends HTMLElement>(open: boolean, close: () => void) {
  const wrap = useRef<Wrap>(null);
  const menu = useRef<Menu>(null);
  const closing = useRef(close);
  useLayoutEffect(() => {
    closing.current = close;
  });
  // Each render: what the popover holds may have changed its size (a list that arrived later).
  useLayoutEffect(() => {
    if (open && wrap.current && menu.current) place_in_wrap(wrap.current, menu.current);
  });
  useEffect(() => {
    if (!open) return;
    const place = () => {
      if (wrap.current && menu.current) place_in_wrap(wrap.current, menu.current);
    };
    const outside = (event: Event) => {
      if (!wrap.current?.contains(event.target as Node)) closing.current();
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key === "Escape") closing.current();
    };
    window.addEventListener("mousedown", outside);
    window.addEventListener("keydown", escape);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("mousedown", outside);
      window.removeEventListener("keydown", escape);
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [open]);
  return { wrap, menu };
}

/** Places an absolutely positioned popover inside its wrapper, which is also its anchor. */
function place_in_wrap(wrap: HTMLElement, menu: HTMLElement): void {
  const anchor = wrap.getBoundingClientRect();
  const [width, height] = [menu.offsetWidth, menu.offsetHeight];
  const at = place_menu(anchor, width, height, shown_area(wrap, width, height));
  menu.style.setProperty("--menu-x", `${at.x - anchor.left - wrap.clientLeft}px`);
  menu.style.setProperty("--menu-y", `${at.y - anchor.top - wrap.clientTop}px`);
}
