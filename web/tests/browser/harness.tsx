// Scenes of the shared components for the browser tests, built from the same sources as the page.
import "../../styles/index.css";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { I18nProvider } from "../../core/i18n";
import { image_file_to_icon } from "../../core/image_icon";
import { ModalDialog } from "../../core/modal_dialog";
import { UnsavedChangesGuard, useDraftGuard, useNavigationGuard } from "../../core/unsaved_changes_guard";

const query = new URLSearchParams(location.search);
const saver_log: string[] = [];

declare global {
  interface Window {
    harness: {
      saver_log: string[];
      icon_of_picture: (width: number, height: number, pad_to?: number) => Promise<{ width: number; height: number } | string>;
      icon_of_bytes: (size: number) => Promise<string>;
    };
  }
}

function picture_file(width: number, height: number, pad_to?: number): Promise<File> {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d")!;
  context.fillStyle = "#2d4b41";
  context.fillRect(0, 0, width, height);
  return new Promise((resolve) =>
    canvas.toBlob((blob) => {
      const parts: BlobPart[] = [blob!];
      if (pad_to) parts.push(new Uint8Array(pad_to - blob!.size)); // bytes after the PNG's end are ignored
      resolve(new File(parts, "picture.png", { type: "image/png" }));
    }, "image/png"),
  );
}

function size_of_icon(value: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
    image.onerror = reject;
    image.src = `data:image/png;base64,${value}`;
  });
}

const as_text = (failure: unknown) => String(failure);

window.harness = {
  saver_log,
  icon_of_picture: async (width, height, pad_to) => {
    try {
      return await size_of_icon(await image_file_to_icon(await picture_file(width, height, pad_to)));
    } catch (failure) {
      return as_text(failure);
    }
  },
  icon_of_bytes: (size) => image_file_to_icon(new File([new Uint8Array(size)], "x.bin")).then(() => "accepted", as_text),
};

function DraftForm({ name }: { name: string }) {
  const [value, setValue] = useState("");
  const failing = (query.get("fail") ?? "").split(",");
  useDraftGuard(value, async () => {
    saver_log.push(name);
    return !failing.includes(name);
  });
  return <input aria-label={name} value={value} onChange={(event) => setValue(event.target.value)} />;
}

function GuardScene() {
  const { navigate } = useNavigationGuard();
  const [left, setLeft] = useState(false);
  return (
    <div>
      <DraftForm name="A" />
      <DraftForm name="B" />
      <button id="leave" onClick={() => navigate(() => setLeft(true))}>
        leave
      </button>
      <output id="left">{left ? "left" : "stayed"}</output>
    </div>
  );
}

function ModalScene() {
  const can_close = query.get("canClose") !== "false";
  const [open, setOpen] = useState(true);
  const [requests, setRequests] = useState(0);
  return (
    <div>
      <output id="requests">{requests}</output>
      {open && (
        <ModalDialog
          title="Dialog"
          canClose={can_close}
          onClose={() => {
            setRequests((n) => n + 1);
            setOpen(false);
          }}
        >
          <input aria-label="inside" />
        </ModalDialog>
      )}
    </div>
  );
}

const scenes: Record<string, () => React.JSX.Element> = { guard: GuardScene, modal: ModalScene };
const Scene = scenes[query.get("scene") ?? ""] ?? (() => <p>no scene</p>);

createRoot(document.getElementById("root")!).render(
  <I18nProvider initialLanguage="ru">
    <UnsavedChangesGuard>
      <Scene />
    </UnsavedChangesGuard>
  </I18nProvider>,
);
