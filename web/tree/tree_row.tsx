// One row of the tree sidebar: its chevron and icon, its name or the rename field, its count, the
// object context menu, and dragging and dropping onto it.

import { useState, type CSSProperties, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { is_context_menu_trigger, type MenuAction } from "../core/context_menu";
import { ChevronDownGlyph, ChevronRightGlyph } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { RenameField } from "./rename_field";
import { useSharing } from "./sharing";
import type { TreeContext } from "./tree_context";
import { drag_handlers, drop_handlers, type DropTarget } from "./tree_drag";
import type { ExpansionKind, ShareTarget } from "./tree_model";

interface TreeRowProps {
  context: TreeContext;
  depth: number;
  last: boolean;
  name: string;
  icon: ReactNode;
  /** The key of a node that opens; none for resources and contacts. */
  expansion?: string;
  count: number;
  selected: boolean;
  target: ShareTarget | null;
  actions: MenuAction[];
  onActivate: () => void;
  renameAs?: ExpansionKind;
  drag?: { type: string; id: number } | null;
  drop?: DropTarget | null;
  children?: ReactNode;
}

export function TreeRow(props: TreeRowProps) {
  const { t } = useI18n();
  const { openContextMenu } = useSharing();
  const { context, depth, expansion, renameAs, drag, drop } = props;
  const [dragOver, setDragOver] = useState(false);
  const open = expansion !== undefined && context.expanded.has(expansion);
  const renaming = renameAs !== undefined && context.rename?.kind === renameAs && context.rename.id === props.target?.id;
  const actions = renameAs ? [...props.actions, { label: t("ui.rename"), onSelect: () => context.setRename({ kind: renameAs, id: props.target!.id }) }] : props.actions;

  const activate = () => {
    if (expansion) context.expand([expansion]);
    props.onActivate();
  };
  const on_key_down = (event: KeyboardEvent) => {
    if (is_context_menu_trigger(event)) {
      openContextMenu(props.target, actions, event);
      return;
    }
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    activate();
  };
  const style = { "--tree-depth": depth } as CSSProperties;
  const node_class = ["tree-node", depth > 0 && "tree-node--child", props.last && "tree-node--last"].filter(Boolean).join(" ");
  const row_class = ["tree-row", depth > 0 && "tree-row--child", props.selected && "selected", dragOver && "drag-over"].filter(Boolean).join(" ");
  const drops = drop_handlers(drop, setDragOver);
  const drags = drag_handlers(drag);

  return (
    <div className={node_class} style={style}>
      <div
        className={row_class}
        style={style}
        role="button"
        tabIndex={0}
        onClick={activate}
        onKeyDown={on_key_down}
        onContextMenu={(event) => openContextMenu(props.target, actions, event)}
        {...drags}
        {...drops}
      >
        <span
          className={expansion ? "tree-icon clickable" : "tree-icon"}
          onClick={
            expansion
              ? (event: MouseEvent) => {
                  event.stopPropagation();
                  context.toggle(expansion);
                }
              : undefined
          }
        >
          {expansion && (open ? <ChevronDownGlyph /> : <ChevronRightGlyph />)}
          {props.icon}
        </span>
        {renaming ? (
          <RenameField name={props.name} onCommit={(name) => props.target && renameAs && context.on.onRename(renameAs, props.target.id, name)} onEnd={() => context.setRename(null)} />
        ) : (
          <span className="tree-label" onDoubleClick={renameAs ? () => context.setRename({ kind: renameAs, id: props.target!.id }) : undefined}>
            <span className="tree-name">{props.name}</span>
          </span>
        )}
        {props.count >= 2 && <span className="tree-count">{props.count}</span>}
        {dragOver && <span className="tree-drop-indicator" />}
      </div>
      {open && props.children}
    </div>
  );
}
