// The dialogs of the tree's object context menu, each from its feature's folder.

import { SharingDialog } from "../access/sharing_dialog";
import type { ObjectDialogs } from "../tree/sharing";
import { CatalogCopyDialog } from "../transfer/catalog_copy_dialog";
import { ResourceImportDialog } from "../transfer/resource_import_dialog";

export const OBJECT_DIALOGS: ObjectDialogs = { Sharing: SharingDialog, Import: ResourceImportDialog, CatalogCopy: CatalogCopyDialog };
