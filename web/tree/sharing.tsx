// What the user may do with each object of the tree, and the object context menu.

import { createContext, useCallback, useContext, useMemo, useState, type ComponentType, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { context_menu_request, ObjectContextMenu, type MenuAction, type MenuRequest } from "../core/context_menu";
import { useI18n } from "../core/i18n";
import type { ProfileSummary, Snapshot, Template } from "../core/records";
import { tree_index, type ImportTarget, type ShareTarget } from "./tree_model";

export interface SharingContext {
  canManage: (kind: string, id: number) => boolean;
  canWrite: (kind: string, id: number) => boolean;
  canImport: (target: ShareTarget | null) => boolean;
  openImport: (target: ShareTarget) => void;
  openContextMenu: (target: ShareTarget | null, actions: MenuAction[], event: MouseEvent | KeyboardEvent) => void;
}

/**
 * The dialogs the object context menu opens. Each lives with its feature (access: sharing; transfer:
 * import and catalog copy), and those build on the tree, so the application hands them in.
 */
export interface ObjectDialogs {
  Sharing: ComponentType<{ profileId: string; target: ShareTarget; onClose: () => void; onChanged: () => void }>;
  Import: ComponentType<{ profileId: string; target: ShareTarget & ImportTarget; templates: readonly Template[]; onClose: () => void; onChanged: () => void }>;
  CatalogCopy: ComponentType<{
    sourceProfileId: string;
    target: ShareTarget;
    profiles: readonly ProfileSummary[];
    onClose: () => void;
    onOpenCopy: (destinationProfileId: string, item: { kind: string; id: number }) => void;
  }>;
}

const SharingReactContext = createContext<SharingContext | null>(null);

export interface SharingProviderProps {
  profileId: string;
  tree: Snapshot | null;
  online: boolean;
  globalAdmin: boolean;
  allowLocalWrite: boolean;
  profiles?: readonly ProfileSummary[];
  onChanged?: () => void;
  onOpenCopy?: (destinationProfileId: string, item: { kind: string; id: number }) => void;
  dialogs: ObjectDialogs;
  children?: ReactNode;
}

const nothing = () => {};

const is_import_target = (target: ShareTarget): target is ShareTarget & ImportTarget => target.kind === "environment" || target.kind === "folder";

/**
 * Rights are looked up for the exact kind and id; the node's permission list already names every
 * scope. The provider hosts the sharing, import and catalog-copy dialogs, one target each.
 */
export function SharingProvider({ profileId, tree, online, globalAdmin, allowLocalWrite, profiles = [], onChanged = nothing, onOpenCopy = nothing, dialogs, children }: SharingProviderProps) {
  const { t } = useI18n();
  const [request, setRequest] = useState<MenuRequest | null>(null);
  const [shareTarget, setShareTarget] = useState<ShareTarget | null>(null);
  const [importTarget, setImportTarget] = useState<(ShareTarget & ImportTarget) | null>(null);
  const [copyTarget, setCopyTarget] = useState<ShareTarget | null>(null);
  const index = tree ? tree_index(tree) : null;
  const isLocal = profiles.find((profile) => profile.id === profileId)?.kind === "local";

  const canManage = useCallback((kind: string, id: number) => online && (globalAdmin || index?.accessOf(kind, id) === "manage"), [online, globalAdmin, index]);
  const canWrite = useCallback(
    (kind: string, id: number) => {
      if (!online) return false;
      if (globalAdmin || allowLocalWrite) return true;
      const access = index?.accessOf(kind, id);
      return access === "write" || access === "manage";
    },
    [online, globalAdmin, allowLocalWrite, index],
  );
  const canImport = useCallback((target: ShareTarget | null) => target !== null && (target.kind === "environment" || target.kind === "folder") && canWrite(target.kind, target.id), [canWrite]);
  const openImport = useCallback(
    (target: ShareTarget) => {
      if (canImport(target) && is_import_target(target)) setImportTarget(target);
    },
    [canImport],
  );
  const canCopy = useCallback(
    (target: ShareTarget) => {
      if (!online || isLocal || (target.kind !== "project_folder" && target.kind !== "environment")) return false;
      const access = index?.accessOf(target.kind, target.id);
      return globalAdmin || access === "read" || access === "write" || access === "manage";
    },
    [online, isLocal, globalAdmin, index],
  );
  const openContextMenu = useCallback(
    (target: ShareTarget | null, actions: MenuAction[], event: MouseEvent | KeyboardEvent) => {
      const all = [...actions];
      if (target) {
        if (canManage(target.kind, target.id)) all.push({ label: t("sharing.share"), onSelect: () => setShareTarget(target) });
        if (canImport(target)) all.push({ label: t("import.title"), onSelect: () => openImport(target) });
        if (canCopy(target)) all.push({ label: t("copy.menu"), onSelect: () => setCopyTarget(target) });
      }
      const next = context_menu_request(all, event);
      if (next) setRequest(next);
    },
    [canManage, canImport, canCopy, openImport, t],
  );
  const close = useCallback(() => setRequest(null), []);
  const value = useMemo(() => ({ canManage, canWrite, canImport, openImport, openContextMenu }), [canManage, canWrite, canImport, openImport, openContextMenu]);

  return (
    <SharingReactContext.Provider value={value}>
      {children}
      {request && <ObjectContextMenu request={request} onClose={close} />}
      {shareTarget && <dialogs.Sharing key={`${shareTarget.kind}:${shareTarget.id}`} profileId={profileId} target={shareTarget} onClose={() => setShareTarget(null)} onChanged={onChanged} />}
      {importTarget && (
        <dialogs.Import
          key={`${importTarget.kind}:${importTarget.id}`}
          profileId={profileId}
          target={importTarget}
          templates={tree?.templates ?? []}
          onClose={() => setImportTarget(null)}
          onChanged={onChanged}
        />
      )}
      {copyTarget && (
        <dialogs.CatalogCopy
          key={`${copyTarget.kind}:${copyTarget.id}`}
          sourceProfileId={profileId}
          target={copyTarget}
          profiles={profiles}
          onClose={() => setCopyTarget(null)}
          onOpenCopy={onOpenCopy}
        />
      )}
    </SharingReactContext.Provider>
  );
}

export function useSharing(): SharingContext {
  const context = useContext(SharingReactContext);
  if (!context) throw new Error("SharingProvider is missing");
  return context;
}
