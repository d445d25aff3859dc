// What the user may do with each object of the tree, and the object context menu.

import { createContext, useCallback, useContext, useMemo, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import type { Snapshot } from "../core/records";
import { context_menu_request, ObjectContextMenu, type MenuAction, type MenuRequest } from "./context_menu";
import { tree_index, type ShareTarget } from "./tree_model";

export interface SharingContext {
  canManage: (kind: string, id: number) => boolean;
  canWrite: (kind: string, id: number) => boolean;
  canImport: (target: ShareTarget | null) => boolean;
  openContextMenu: (target: ShareTarget | null, actions: MenuAction[], event: MouseEvent | KeyboardEvent) => void;
}

const SharingReactContext = createContext<SharingContext | null>(null);

export interface SharingProviderProps {
  profileId: string;
  tree: Snapshot | null;
  online: boolean;
  globalAdmin: boolean;
  allowLocalWrite: boolean;
  children?: ReactNode;
}

/**
 * Rights are looked up for the exact kind and id; the node's permission list already names every
 * scope. The sharing, import and copy items join the menu with their dialogs.
 */
export function SharingProvider({ tree, online, globalAdmin, allowLocalWrite, children }: SharingProviderProps) {
  const [request, setRequest] = useState<MenuRequest | null>(null);
  const index = tree ? tree_index(tree) : null;

  const canManage = useCallback(
    (kind: string, id: number) => online && (globalAdmin || index?.accessOf(kind, id) === "manage"),
    [online, globalAdmin, index],
  );
  const canWrite = useCallback(
    (kind: string, id: number) => {
      if (!online) return false;
      if (globalAdmin || allowLocalWrite) return true;
      const access = index?.accessOf(kind, id);
      return access === "write" || access === "manage";
    },
    [online, globalAdmin, allowLocalWrite, index],
  );
  const canImport = useCallback(
    (target: ShareTarget | null) => target !== null && (target.kind === "environment" || target.kind === "folder") && canWrite(target.kind, target.id),
    [canWrite],
  );
  const openContextMenu = useCallback((_target: ShareTarget | null, actions: MenuAction[], event: MouseEvent | KeyboardEvent) => {
    const next = context_menu_request(actions, event);
    if (next) setRequest(next);
  }, []);
  const close = useCallback(() => setRequest(null), []);
  const value = useMemo(() => ({ canManage, canWrite, canImport, openContextMenu }), [canManage, canWrite, canImport, openContextMenu]);

  return (
    <SharingReactContext.Provider value={value}>
      {children}
      {request && <ObjectContextMenu request={request} onClose={close} />}
    </SharingReactContext.Provider>
  );
}

export function useSharing(): SharingContext {
  const context = useContext(SharingReactContext);
  if (!context) throw new Error("SharingProvider is missing");
  return context;
}
