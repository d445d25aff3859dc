import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";

export interface SidebarBounds {
  key: string;
  min: number;
  /** null: no upper bound. */
  max: number | null;
  initial: number;
}

export const PROFILES_SIDEBAR: SidebarBounds = { key: "quorvane.sidebar.profiles", min: 240, max: 320, initial: 260 };
export const TOOLS_SIDEBAR: SidebarBounds = { key: "quorvane.sidebar.tools", min: 240, max: 320, initial: 260 };
export const TREE_SIDEBAR: SidebarBounds = { key: "quorvane.sidebar.tree", min: 240, max: null, initial: 260 };

function bounded(width: number, bounds: SidebarBounds): number {
  const lower = Math.max(bounds.min, width);
  return bounds.max === null ? lower : Math.min(bounds.max, lower);
}

/** The stored width when it is a finite number within the bounds; anything else (missing, empty) falls back. */
export function stored_sidebar_width(bounds: SidebarBounds): number {
  let text: string | null;
  try {
    text = globalThis.localStorage?.getItem(bounds.key) ?? null;
  } catch {
    text = null;
  }
  const width = Number(text ?? "");
  const inside = Number.isFinite(width) && width >= bounds.min && (bounds.max === null || width <= bounds.max);
  return inside ? width : bounds.initial;
}

/** A resizable sidebar width: a press on the resizer follows the mouse and stores the last width on release. */
export function useSidebarWidth(bounds: SidebarBounds) {
  const [width, setWidth] = useState(() => stored_sidebar_width(bounds));
  const stop = useRef<(() => void) | null>(null);
  useEffect(() => () => stop.current?.(), []);
  const startResize = useCallback(
    (press: ReactMouseEvent) => {
      press.preventDefault();
      const start_x = press.clientX;
      const start_width = width;
      let last = start_width;
      const move = (event: MouseEvent) => {
        last = bounded(start_width + event.clientX - start_x, bounds);
        setWidth(last);
      };
      const release = () => {
        stop.current?.();
        try {
          globalThis.localStorage?.setItem(bounds.key, String(last));
        } catch {
          // the width then lasts for this page only
        }
      };
      stop.current = () => {
        window.removeEventListener("mousemove", move);
        window.removeEventListener("mouseup", release);
        stop.current = null;
      };
      window.addEventListener("mousemove", move);
      window.addEventListener("mouseup", release);
    },
    [width, bounds],
  );
  return { width, min: bounds.min, max: bounds.max, startResize };
}
