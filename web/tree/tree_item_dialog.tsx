import { useState, type FormEvent } from "react";
import { save_tree_item } from "../core/commands";
import { FolderGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { IconPicker } from "../core/icon_picker";
import { TranslatedText } from "../core/message_translation";
import { useSubmitState } from "../core/submit_state";
import type { TreeItemForm } from "../core/tree_view_state";
import { ModalDialog } from "../core/modal_dialog";
import { useDraftGuard, useNavigationGuard } from "../core/unsaved_changes_guard";

export interface TreeItemDialogProps {
  profileId: string;
  form: TreeItemForm;
  onClose: () => void;
  onSaved: () => void;
}

/** Creates a project, project folder, environment or folder, or edits a folder's name and icon. */
export function TreeItemDialog({ profileId, form, onClose, onSaved }: TreeItemDialogProps) {
  const { t } = useI18n();
  const { navigate } = useNavigationGuard();
  const [name, setName] = useState(form.name);
  const [description, setDescription] = useState(form.description ?? "");
  const [icon, setIcon] = useState(form.iconB64 ?? "");
  const { busy: saving, error, setError, run } = useSubmitState();
  // One whole title per kind: in Russian the adjective and the case follow the kind's gender.
  const title = t(`treeItemForm.${form.itemId === null ? "new" : "edit"}.${form.kind}`);

  const save = async (): Promise<boolean> => {
    if (name.trim() === "") {
      setError(t("ux.invalidForm"));
      return false;
    }
    return run(async () => {
      await save_tree_item({
        profileId,
        kind: form.kind,
        itemId: form.itemId,
        parentId: form.parentId,
        parentFolderId: form.parentFolderId ?? null,
        name: name.trim(),
        description: form.kind === "project" ? description : null,
        ...(form.kind === "folder" ? { iconB64: icon } : {}),
      });
      onSaved();
    });
  };
  const guarded_save = useDraftGuard({ name, description, icon }, save);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!saving) void guarded_save();
  };
  const cancel = () => void navigate(onClose);

  return (
    <ModalDialog title={title} onClose={cancel}>
      <form className="form" onSubmit={submit}>
        <label>
          {t("treeItemForm.name")}
          <input data-autofocus value={name} onChange={(event) => setName(event.target.value)} />
        </label>
        {form.kind === "project" && (
          <label>
            {t("treeItemForm.description")}
            <textarea value={description} onChange={(event) => setDescription(event.target.value)} />
          </label>
        )}
        {form.kind === "folder" && (
          <IconPicker value={icon} label={t("resourceForm.icon")} emptyLabel={t("treeItemForm.defaultFolderIcon")} emptyIcon={<FolderGlyph />} defaultOpen onChange={setIcon} />
        )}
        {error && (
          <p role="alert" className="error">
            <TranslatedText value={error} />
          </p>
        )}
        <div className="row end">
          <button type="button" className="ghost" onClick={cancel}>
            {t("treeItemForm.cancel")}
          </button>
          <button type="submit" disabled={saving || name.trim() === ""}>
            {t(saving ? "treeItemForm.saving" : "treeItemForm.save")}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
