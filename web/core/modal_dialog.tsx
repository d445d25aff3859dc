import { useEffect, useId, useRef, type KeyboardEvent, type ReactNode, type SyntheticEvent } from "react";
import { CloseGlyph } from "./glyphs";
import { useI18n } from "./i18n";

export interface ModalDialogProps {
  title: ReactNode;
  onClose: () => void;
  canClose?: boolean;
  children?: ReactNode;
}

/** A modal frame on the page's native dialog element; Escape closes it only through onClose. */
export function ModalDialog({ title, onClose, canClose = true, children }: ModalDialogProps) {
  const { t } = useI18n();
  const dialog = useRef<HTMLDialogElement>(null);
  const title_id = useId();
  const latest = useRef({ onClose, canClose });
  latest.current = { onClose, canClose };

  useEffect(() => {
    const element = dialog.current;
    const focused_before = document.activeElement as HTMLElement | null;
    let mounted = true;
    // The browser may still close a modal on a repeated Escape; the owner decides, so open it again.
    const reopen = () => {
      if (mounted && element && !element.open) element.showModal?.();
    };
    element?.addEventListener("close", reopen);
    reopen();
    return () => {
      mounted = false;
      element?.removeEventListener("close", reopen);
      if (element?.open) element.close();
      focused_before?.focus?.();
    };
  }, []);

  const request_close = () => {
    if (latest.current.canClose) latest.current.onClose();
  };
  const on_key_down = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    request_close();
  };
  const on_cancel = (event: SyntheticEvent) => {
    event.preventDefault();
    request_close();
  };

  return (
    <dialog ref={dialog} className="modal native-modal" aria-labelledby={title_id} onCancel={on_cancel} onKeyDown={on_key_down}>
      <div className="modal-header">
        <h3 id={title_id}>{title}</h3>
        <button type="button" className="ghost" aria-label={t("ux.close")} disabled={!canClose} onClick={onClose}>
          <CloseGlyph />
        </button>
      </div>
      {children}
    </dialog>
  );
}
