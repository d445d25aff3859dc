import { useCallback, useEffect, useState } from "react";

/** Rows rendered at first and added each time the end of a long list comes near the view. */
export const REVEAL_STEP = 200;

/**
 * Renders a long list in steps: the first `step` items at once, then the next step whenever the
 * sentinel (an element placed after the rendered items) comes within 600 px of the view. Short lists
 * are rendered whole; the layout of thousands of rows would otherwise stall the page for seconds.
 */
export function useRevealedCount(total: number, step = REVEAL_STEP) {
  const [count, setCount] = useState(step);
  const [sentinel, setSentinel] = useState<Element | null>(null);
  useEffect(() => {
    if (!sentinel || count >= total || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) setCount((current) => current + step);
    }, { rootMargin: "600px" });
    observer.observe(sentinel);
    return () => observer.disconnect();
  }, [sentinel, count, total, step]);
  const sentinelRef = useCallback((element: Element | null) => setSentinel(element), []);
  return { count: Math.min(count, total), more: count < total, sentinelRef };
}
