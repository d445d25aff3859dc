import { useCallback, useDeferredValue, useEffect, useState } from "react";

/** Rows rendered at first and added each time the end of a long list comes near the view. */
export const REVEAL_STEP = 200;

const observable = () => typeof IntersectionObserver !== "undefined";

/**
 * Renders a long list in steps: the first `first` items at once (`step` unless told), then the next
 * step whenever the sentinel (an element placed after the rendered items) comes within 600 px of the
 * view. Short lists are rendered whole; the layout of thousands of rows would otherwise stall the
 * page for seconds. A `first` of 0 leaves a list that starts below the view unrendered until it
 * comes near (where nothing can observe the view, at least the first step is rendered at once).
 */
export function useRevealedCount(total: number, step = REVEAL_STEP, first = step) {
  const [count, setCount] = useState(() => (observable() ? first : Math.max(first, step)));
  const [sentinel, setSentinel] = useState<Element | null>(null);
  useEffect(() => {
    if (!sentinel || count >= total || !observable()) return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) setCount((current) => current + step);
    }, { rootMargin: "600px" });
    observer.observe(sentinel);
    return () => observer.disconnect();
  }, [sentinel, count, total, step]);
  const sentinelRef = useCallback((element: Element | null) => setSentinel(element), []);
  return { count: Math.min(count, total), more: count < total, sentinelRef };
}

/** Rows that fill a view, rendered at once after a change of what a list holds. */
export const SCREEN_ROWS = 25;

/** The rows to render by place, and from which place on they are the earlier rows, hidden. */
export interface ViewFirstRows<T> {
  rows: readonly T[];
  hiddenFrom: number;
}

/**
 * The rows to render of a list's first `count` while the list follows a filter. When a keystroke
 * (another `filter`), or a first answer, brings other rows than those shown, the rows of one view come
 * at once and the places below keep their earlier rows, to be hidden (a row kept costs less than one
 * taken away); the rest follows in a render of its own that a further keystroke interrupts, so that
 * typing never waits for rows below the view. Any other change (a reload after an edit or a delete)
 * renders every row at once, so that a list scrolled far down keeps its place. Rows are to be keyed
 * by place; `rows` keeps its identity while its content does (a memoised filter).
 */
export function useViewFirst<T>(rows: readonly T[], count: number, filter: string): ViewFirstRows<T> {
  const settled = useDeferredValue(rows);
  const settled_filter = useDeferredValue(filter);
  const all = { rows: rows.slice(0, count), hiddenFrom: count };
  if (settled === rows || (settled_filter === filter && settled.length > 0)) return all;
  const changed = Array.from({ length: count }, (_, at) => at).some((at) => settled[at] !== rows[at]);
  if (!changed) return all;
  const shown = rows.slice(0, Math.min(count, SCREEN_ROWS));
  return { rows: [...shown, ...settled.slice(shown.length, count)], hiddenFrom: shown.length };
}

/**
 * Hides the earlier rows kept from `from` on and shows every other (the list's sentinel aside): set
 * on the rows themselves, so that a row left as it was is not rendered again for it.
 */
export function hide_earlier_rows(list: Element, from: number): void {
  const placed = list.children;
  for (let at = 0; at < placed.length; at += 1) {
    const row = placed[at] as HTMLElement;
    const hidden = at >= from && !row.classList.contains("reveal-more");
    if (row.hidden !== hidden) row.hidden = hidden;
  }
}
