// Which nodes of the tree sidebar are open.

import { useCallback, useState } from "react";

/** The expanded keys: added by clicks and by the selection, removed only by the chevron. */
export function useTreeExpansion() {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const add = useCallback((keys: readonly string[]) => {
    setExpanded((current) => (keys.every((key) => current.has(key)) ? current : new Set([...current, ...keys])));
  }, []);
  const toggle = useCallback((key: string) => {
    setExpanded((current) => {
      const next = new Set(current);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  }, []);
  return { expanded, add, toggle };
}
