import { useEffect, useId, useRef, type KeyboardEvent, type ReactNode, type SyntheticEvent } from "react";
import { CloseGlyph } from "./glyphs";
import { useI18n } from "./i18n";

export interface ModalDialogProps {
  title: ReactNode;
  onClose: () => void;
  canClose?: boolean;
  children?: ReactNode;
}

// Where the user types or picks a value; check boxes, radio buttons, file pickers and buttons are no fields.
const NO_FIELD_INPUTS = ["hidden", "checkbox", "radio", "file", "button", "submit", "reset", "image"];
const FIELD = `input${NO_FIELD_INPUTS.map((type) => `:not([type="${type}"])`).join("")}, select, textarea`;

/**
 * Gives an opened dialog the focus where its user starts, never on its close button (where the browser
 * puts it): the element its content marks with "data-autofocus" (the field named to take the focus, or
 * a question's safe choice), else its first field, else the dialog itself. A disabled start leaves the
 * focus on the dialog.
 */
export function focus_dialog_start(dialog: HTMLDialogElement): void {
  const start = dialog.querySelector<HTMLElement>("[data-autofocus]") ?? dialog.querySelector<HTMLElement>(FIELD);
  (start && !start.matches(":disabled") ? start : dialog).focus();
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
      if (!mounted || !element || element.open) return;
      element.showModal?.();
      focus_dialog_start(element);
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
    <dialog ref={dialog} className="modal native-modal" tabIndex={-1} aria-labelledby={title_id} onCancel={on_cancel} onKeyDown={on_key_down}>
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
