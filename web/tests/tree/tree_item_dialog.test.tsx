import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { I18nProvider, type Language } from "../../core/i18n";
import type { TreeItemKind } from "../../core/tree_view_state";
import { UnsavedChangesGuard } from "../../core/unsaved_changes_guard";
import { TreeItemDialog } from "../../tree/tree_item_dialog";

describe("TreeItemDialog", () => {
  it.each([
    ["ru", "project", null, "Новый проект"],
    ["ru", "project_folder", null, "Новая папка стендов"],
    ["ru", "environment", null, "Новый стенд"],
    ["ru", "folder", null, "Новая папка"],
    ["ru", "project", 7, "Редактировать проект"],
    ["ru", "project_folder", 7, "Редактировать папку стендов"],
    ["ru", "environment", 7, "Редактировать стенд"],
    ["ru", "folder", 7, "Редактировать папку"],
    ["en", "project", null, "New project"],
    ["en", "project_folder", null, "New environment folder"],
    ["en", "environment", null, "New environment"],
    ["en", "folder", null, "New folder"],
    ["en", "project", 7, "Edit project"],
    ["en", "project_folder", 7, "Edit environment folder"],
    ["en", "environment", 7, "Edit environment"],
    ["en", "folder", 7, "Edit folder"],
  ] as const)("in %s titles the %s form with item id %j %j", (language: Language, kind: TreeItemKind, itemId, title) => {
    const form = { kind, itemId, parentId: 1, parentFolderId: null, name: "", description: "", iconB64: "" };
    render(
      <I18nProvider initialLanguage={language}>
        <UnsavedChangesGuard>
          <TreeItemDialog profileId="A" form={form} onClose={() => {}} onSaved={() => {}} />
        </UnsavedChangesGuard>
      </I18nProvider>,
    );
    expect(document.querySelector("dialog h3")?.textContent).toBe(title);
  });
});
