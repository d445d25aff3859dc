import { useCallback, useEffect, useState } from "react";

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
