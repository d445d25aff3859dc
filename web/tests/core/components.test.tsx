import { act, fireEvent, render, waitFor } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { DensityToggle, apply_stored_density } from "../../core/density";
import { CloseGlyph, FolderGlyph } from "../../core/glyphs";
import { I18nProvider } from "../../core/i18n";
import { ICON_CATALOG_NAMES, load_icon_catalog } from "../../core/icon_catalog";
import { IconPicker } from "../../core/icon_picker";
import { focus_dialog_start } from "../../core/modal_dialog";
import { decide_unsaved_changes, UnsavedChangesGuard, useDraftGuard, useNavigationGuard } from "../../core/unsaved_changes_guard";

beforeEach(() => localStorage.clear());

describe("density", () => {
  it("starts compact and unchecked; ticking stores comfortable on the root and in storage", () => {
    apply_stored_density();
    expect(document.documentElement.dataset.density).toBe("compact");
    const view = render(
      <I18nProvider initialLanguage="ru">
        <DensityToggle />
      </I18nProvider>,
    );
    const box = view.getByLabelText("Комфортный размер интерфейса") as HTMLInputElement;
    expect(box.checked).toBe(false);
    fireEvent.click(box);
    expect(localStorage.getItem("quorvane.density")).toBe("comfortable");
    expect(document.documentElement.dataset.density).toBe("comfortable");
    fireEvent.click(box);
    expect(localStorage.getItem("quorvane.density")).toBe("compact");
  });
});

describe("focus_dialog_start", () => {
  // The dialog's content after its header's close button; the element that ends up focused.
  it.each([
    ["a marked field past the first", `<input id="first"><textarea id="start" data-autofocus></textarea>`, "start"],
    ["a question's marked safe choice", `<button id="start" data-autofocus>Отмена</button><button>Сохранить</button>`, "start"],
    ["the first field, past check boxes and file pickers", `<input type="checkbox"><input type="file"><select id="start"></select><input>`, "start"],
    ["a text field of any kind", `<button>x</button><input type="url" id="start">`, "start"],
    ["the dialog, with no field", `<input type="checkbox"><button>Проверить</button>`, "dialog"],
    ["the dialog, when the first field is disabled", `<select disabled></select><input>`, "dialog"],
  ])("%s", (_case, content, expected) => {
    const dialog = document.createElement("dialog");
    dialog.id = "dialog";
    dialog.tabIndex = -1;
    dialog.innerHTML = `<div class="modal-header"><button aria-label="Закрыть">×</button></div>${content}`;
    document.body.append(dialog);
    dialog.showModal();
    focus_dialog_start(dialog);
    expect(document.activeElement?.id).toBe(expected);
    dialog.remove();
  });
});

describe("decide_unsaved_changes", () => {
  it.each([
    ["cancel", [true, true], false, []],
    ["discard", [false], true, []],
    ["save", [true, true], true, [0, 1]],
    ["save", [false, true], false, [0]],
    ["save", [true, false], false, [0, 1]],
    ["save", [], true, []],
  ] as const)("%s with savers %j yields %s having run %j", async (choice, results, expected, ran) => {
    const order: number[] = [];
    const savers = results.map((result, index) => async () => {
      order.push(index);
      return result;
    });
    expect(await decide_unsaved_changes(choice, savers)).toBe(expected);
    expect(order).toEqual(ran);
  });
});

type Release = (saved: boolean) => void;

function SlowForm({ onSaveStarted }: { onSaveStarted: (release: Release) => void }) {
  const [value, setValue] = useState("");
  const [result, setResult] = useState("");
  const save = useDraftGuard(value, () => new Promise<boolean>((resolve) => onSaveStarted(resolve)));
  const { confirm } = useNavigationGuard();
  return (
    <div>
      <input aria-label="field" value={value} onChange={(event) => setValue(event.target.value)} />
      <button onClick={() => save().then((ok) => setResult(String(ok)))}>save</button>
      <button onClick={() => confirm().then((ok) => setResult(`leave ${ok}`))}>leave</button>
      <output>{result}</output>
    </div>
  );
}

describe("useDraftGuard", () => {
  function mount() {
    const releases: Release[] = [];
    const view = render(
      <I18nProvider initialLanguage="ru">
        <UnsavedChangesGuard>
          <SlowForm onSaveStarted={(release) => releases.push(release)} />
        </UnsavedChangesGuard>
      </I18nProvider>,
    );
    return { view, releases };
  }

  it("a save that succeeds while the user typed further yields false and leaves the form dirty", async () => {
    const { view, releases } = mount();
    fireEvent.change(view.getByLabelText("field"), { target: { value: "a" } });
    fireEvent.click(view.getByText("save"));
    fireEvent.click(view.getByText("save")); // a second click starts nothing
    fireEvent.change(view.getByLabelText("field"), { target: { value: "ab" } });
    await act(async () => releases[0](true));
    expect(releases).toHaveLength(1);
    expect(view.container.querySelector("output")?.textContent).toBe("false");
    fireEvent.click(view.getByText("leave"));
    await waitFor(() => expect(document.querySelector("dialog h3")?.textContent).toBe("Сохранить изменения перед переходом?"));
  });

  it("asks once: a second attempt while the question is open is refused", async () => {
    const { view } = mount();
    fireEvent.change(view.getByLabelText("field"), { target: { value: "a" } });
    fireEvent.click(view.getByText("leave"));
    await waitFor(() => expect(document.querySelectorAll("dialog")).toHaveLength(1));
    fireEvent.click(view.getByText("leave"));
    await waitFor(() => expect(view.container.querySelector("output")?.textContent).toBe("leave false"));
    expect(document.querySelectorAll("dialog")).toHaveLength(1);
    fireEvent.click(view.getByText("Отказаться от изменений"));
    await waitFor(() => expect(view.container.querySelector("output")?.textContent).toBe("leave true"));
  });

  it("a clean form lets the user leave without a question", async () => {
    const { view } = mount();
    fireEvent.change(view.getByLabelText("field"), { target: { value: "a" } });
    fireEvent.change(view.getByLabelText("field"), { target: { value: "" } });
    fireEvent.click(view.getByText("leave"));
    await waitFor(() => expect(view.container.querySelector("output")?.textContent).toBe("leave true"));
    expect(document.querySelectorAll("dialog")).toHaveLength(0);
  });
});

describe("icon catalog and picker", () => {
  it("holds 104 distinct 64×64 PNG pictures in catalog order", async () => {
    const catalog = await load_icon_catalog();
    expect(catalog.map((entry) => entry.id)).toEqual(ICON_CATALOG_NAMES.map(([id]) => id));
    expect(catalog).toHaveLength(104);
    expect(new Set(catalog.map((entry) => entry.value)).size).toBe(104);
    for (const entry of catalog) {
      expect(entry.data.startsWith("data:image/png;base64,")).toBe(true);
      const bytes = Uint8Array.from(atob(entry.value), (c) => c.charCodeAt(0));
      const view = new DataView(bytes.buffer);
      expect([view.getUint32(0), view.getUint32(16), view.getUint32(20)], entry.id).toEqual([0x89504e47, 64, 64]);
    }
  });

  it("marks the chosen picture, offers the empty choice first and marks nothing for a picture of one's own", async () => {
    const catalog = await load_icon_catalog();
    const chosen: string[] = [];
    const view = render(<IconPicker value={catalog[1].value} label="Icon" emptyLabel="Без иконки" defaultOpen onChange={(value) => chosen.push(value)} />);
    await waitFor(() => expect(view.container.querySelectorAll(".icon-option")).toHaveLength(105));
    const options = [...view.container.querySelectorAll<HTMLButtonElement>(".icon-option")];
    expect([options[0].title, options[0].textContent, options[2].title]).toEqual(["Без иконки", "∅", "Веб-интерфейс"]);
    expect(options.filter((o) => o.classList.contains("active")).map((o) => o.title)).toEqual(["Веб-интерфейс"]);
    expect(view.container.querySelector("details")?.open).toBe(true);
    fireEvent.click(options[0]);
    fireEvent.click(options[104]);
    expect(chosen).toEqual(["", catalog[103].value]);
    view.rerender(<IconPicker value="iVBORownpicture" label="Icon" emptyLabel="Без иконки" onChange={() => {}} />);
    expect(view.container.querySelectorAll(".icon-option.active")).toHaveLength(0);
  });
});

describe("glyphs", () => {
  it("draw in the common frame and pass extra properties on", () => {
    const view = render(
      <div>
        <FolderGlyph className="tree-icon" data-testid="folder" />
        <CloseGlyph />
      </div>,
    );
    const folder = view.getByTestId("folder");
    expect(folder.getAttribute("class")).toBe("ui-icon tree-icon");
    expect([folder.getAttribute("viewBox"), folder.getAttribute("aria-hidden"), folder.getAttribute("stroke-width")]).toEqual(["0 0 24 24", "true", "1.5"]);
    expect(folder.querySelector('[fill="#00ff66"]')).not.toBeNull();
  });
});
