import { startTransition, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

/** Rows rendered at first and added each time the end of a long list comes near the view. */
export const REVEAL_STEP = 200;

const observable = () => typeof IntersectionObserver !== "undefined";

/**
 * The element whose scrolling brings `element` into view, the root its nearness is measured
 * against: the nearest ancestor that scrolls vertically and has more than it shows, else the nearest
 * that can scroll, else none (the window). A scroller clips what it holds, so a margin around the
 * window would never reach below its lower edge.
 */
function scrolling_ancestor(element: Element): Element | null {
  let scroller: Element | null = null;
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow !== "auto" && overflow !== "scroll") continue;
    if (at.scrollHeight > at.clientHeight) return at;
    scroller ??= at;
  }
  return scroller;
}

/**
 * Renders a long list in steps: the first `first` items at once (`step` unless told), then the next
 * step whenever the sentinel (an element placed after the rendered items) comes within 600 px of the
 * part of the page its scroller shows. Short lists are rendered whole; the layout of thousands of
 * rows would otherwise stall the page for seconds. A `first` of 0 leaves a list that starts farther
 * below unrendered until it comes near (where nothing can observe the view, at least the first step
 * is rendered at once).
 */
export function useRevealedCount(total: number, step = REVEAL_STEP, first = step) {
  const [count, setCount] = useState(() => (observable() ? first : Math.max(first, step)));
  const [sentinel, setSentinel] = useState<Element | null>(null);
  useEffect(() => {
    if (!sentinel || count >= total || !observable()) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setCount((current) => current + step);
      },
      { root: scrolling_ancestor(sentinel), rootMargin: "600px" },
    );
    observer.observe(sentinel);
    return () => observer.disconnect();
  }, [sentinel, count, total, step]);
  const sentinelRef = useCallback((element: Element | null) => setSentinel(element), []);
  return { count: Math.min(count, total), more: count < total, sentinelRef };
}

/** Rows that fill a view, rendered at once after a change of what a list holds. */
export const SCREEN_ROWS = 25;

/**
 * How many of a list's rows can be in the window: from the list's top to the window's bottom at the
 * height of its lowest row shown, at most a view's `SCREEN_ROWS`. Read when layout is current (in an
 * event handler), so that it costs no layout of its own.
 */
export function rows_in_view(list: Element | null): number {
  let lowest = Infinity;
  const placed = list?.children ?? [];
  for (let at = 0; at < Math.min(placed.length, SCREEN_ROWS); at += 1) {
    if (!placed[at].classList.contains("reveal-more")) lowest = Math.min(lowest, placed[at].getBoundingClientRect().height);
  }
  if (!list || !(lowest > 0) || !Number.isFinite(lowest)) return SCREEN_ROWS;
  const free = window.innerHeight - Math.max(0, list.getBoundingClientRect().top);
  return Math.max(1, Math.min(SCREEN_ROWS, Math.ceil(free / lowest)));
}

interface Settled<T> {
  rows: readonly T[];
  filter: string;
}

/**
 * The rows to render of a list's first `count` while the list follows a filter. When a keystroke
 * (another `filter`), or a first answer, brings other rows than those shown, only the first `view`
 * rows come at once; the rest follows in a render of its own, started once the frame showing the
 * first rows is painted and interrupted by a further keystroke, so that typing never waits for rows
 * below the view. The earlier rows below are taken away meanwhile: at once that costs less than
 * keeping them hidden (in WebKit by far), though the later render then builds those rows anew. Any
 * other change (a reload after an edit or a delete) renders every row at once, so that a list
 * scrolled far down keeps its place. Rows are to be keyed by place; `rows` keeps its identity while
 * its content does (a memoised filter).
 */
export function useViewFirst<T>(rows: readonly T[], count: number, filter: string, view = SCREEN_ROWS): readonly T[] {
  const [settled, setSettled] = useState<Settled<T>>(() => ({ rows, filter }));
  const latest = useRef<Settled<T>>(settled);
  useLayoutEffect(() => {
    if (latest.current.rows !== rows || latest.current.filter !== filter) latest.current = { rows, filter };
  });
  const waiting = settled.rows !== rows || settled.filter !== filter;
  useEffect(() => {
    if (!waiting) return;
    let task: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      // What is current when the render runs: a render restarted after a further keystroke renders that one's rows.
      task = setTimeout(() => startTransition(() => setSettled(() => latest.current)));
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(task);
    };
  }, [waiting, rows, filter]);
  const all = rows.slice(0, count);
  const earlier = settled.rows;
  if (!waiting || (settled.filter === filter && earlier.length > 0)) return all;
  const changed = Array.from({ length: count }, (_, at) => at).some((at) => earlier[at] !== rows[at]);
  return changed ? rows.slice(0, Math.min(count, view)) : all;
}
