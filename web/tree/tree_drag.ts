// Drag and drop in the tree sidebar: resources move into folders and environments, environments
// into project folders and projects. The dragged id travels as text under the kind's type.

import type { DragEvent } from "react";

export const RESOURCE_DRAG_TYPE = "text/plain";
export const ENVIRONMENT_DRAG_TYPE = "application/x-quorvane-environment";

export interface DropTarget {
  type: string;
  onDrop: (id: number) => void;
}

/** A dropped id: a finite number above 0, else nothing. */
function dropped_id(event: DragEvent, type: string): number | null {
  const text = event.dataTransfer.getData(type);
  if (text.trim() === "") return null;
  const id = Number(text);
  return Number.isFinite(id) && id > 0 ? id : null;
}

/** The handlers of a row that takes drops; `setDragOver` shows the drop indicator. */
export function drop_handlers(drop: DropTarget | null | undefined, setDragOver: (over: boolean) => void) {
  return drop
    ? {
        onDragOver: (event: DragEvent) => {
          event.preventDefault();
          event.stopPropagation();
          event.dataTransfer.dropEffect = "move";
          setDragOver(true);
        },
        onDragLeave: (event: DragEvent) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDragOver(false);
        },
        onDrop: (event: DragEvent) => {
          event.preventDefault();
          event.stopPropagation();
          setDragOver(false);
          const id = dropped_id(event, drop.type);
          if (id !== null) drop.onDrop(id);
        },
      }
    : {};
}

/** The handlers of a row that can be dragged. */
export function drag_handlers(drag: { type: string; id: number } | null | undefined) {
  return drag
    ? {
        draggable: true,
        onDragStart: (event: DragEvent) => {
          event.stopPropagation();
          event.dataTransfer.setData(drag.type, String(drag.id));
          event.dataTransfer.effectAllowed = "move";
        },
      }
    : {};
}
