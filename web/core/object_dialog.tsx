// The frame of the object context menu's dialogs (sharing, import, catalog copy): the page's
// native dialog element shown as a modal while mounted; Escape closes it only while allowed.

import { useEffect, useRef, type ReactNode } from "react";
import { focus_dialog_start } from "./modal_dialog";

export function ObjectDialog({ className, canClose = true, onClose, children }: { className: string; canClose?: boolean; onClose: () => void; children?: ReactNode }) {
  const dialog = useRef<HTMLDialogElement>(null);
  const latest = useRef({ canClose, onClose });
  latest.current = { canClose, onClose };
  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) {
      element.showModal?.();
      focus_dialog_start(element);
    }
    return () => {
      if (element?.open) element.close();
    };
  }, []);
  return (
    <dialog
      ref={dialog}
      className={className}
      tabIndex={-1}
      onCancel={(event) => {
        event.preventDefault();
        if (latest.current.canClose) latest.current.onClose();
      }}
      onKeyDown={(event) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        event.stopPropagation();
        if (latest.current.canClose) latest.current.onClose();
      }}
    >
      {children}
    </dialog>
  );
}
