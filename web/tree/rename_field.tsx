// Renaming a node of the tree sidebar in place.

import { useEffect, useRef } from "react";

/** Enter commits a non-blank trimmed name, Escape and leaving the field end without one. */
export function RenameField({ name, onCommit, onEnd }: { name: string; onCommit: (name: string) => void; onEnd: () => void }) {
  const input = useRef<HTMLInputElement>(null);
  const ended = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const end = (commit: boolean) => {
    if (ended.current) return;
    ended.current = true;
    const trimmed = input.current?.value.trim() ?? "";
    if (commit && trimmed !== "") onCommit(trimmed);
    onEnd();
  };
  return (
    <input
      ref={input}
      className="tree-rename"
      defaultValue={name}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === "Enter") end(true);
        else if (event.key === "Escape") end(false);
      }}
      onBlur={() => end(false)}
    />
  );
}
