// The tools view: a sidebar of the local tools and the chosen tool beside it.

import { lazy, Suspense, useState, type ComponentType, type CSSProperties } from "react";
import type { GeneratedPassword } from "../core/records";
import { ArrowsGlyph, BracesGlyph, HashGlyph, IdGlyph, ShieldGlyph, type GlyphProps } from "../core/glyphs";
import { useI18n } from "../core/i18n";
import { TOOLS_SIDEBAR, useSidebarWidth } from "../core/sidebar_width";
import { Base64Tool } from "./base64_tool";
import { GuidTool } from "./guid_tool";
import { HtpasswdTool } from "./htpasswd_tool";
import { JsonTool } from "./json_tool";
import { PasswordGeneratorTool } from "./password_tool";
import { RandomStringTool } from "./random_string_tool";
import { UrlTool } from "./url_tool";

// The workbench and its ciphers load in chunks of their own, on first use.
const CryptoWorkbench = lazy(() => import("./workbench/crypto_workbench"));

function Workbench() {
  const { t } = useI18n();
  return (
    <Suspense fallback={<p className="muted">{t("common.loading")}</p>}>
      <CryptoWorkbench />
    </Suspense>
  );
}

interface ToolEntry {
  id: string;
  nameKey: string;
  Glyph: ComponentType<GlyphProps>;
  /** None for the password tool, which takes the view's inputs. */
  Tool: ComponentType | null;
}

export const TOOL_LIST: readonly ToolEntry[] = [
  { id: "password", nameKey: "tools.password", Glyph: ShieldGlyph, Tool: null },
  { id: "htpasswd", nameKey: "tools.htpasswd", Glyph: ShieldGlyph, Tool: HtpasswdTool },
  { id: "random", nameKey: "tools.random", Glyph: HashGlyph, Tool: RandomStringTool },
  { id: "base64", nameKey: "tools.base64", Glyph: ArrowsGlyph, Tool: Base64Tool },
  { id: "url", nameKey: "tools.url", Glyph: ArrowsGlyph, Tool: UrlTool },
  { id: "guid", nameKey: "tools.guid", Glyph: IdGlyph, Tool: GuidTool },
  { id: "json", nameKey: "tools.json", Glyph: BracesGlyph, Tool: JsonTool },
  { id: "encryption", nameKey: "tools.encryption", Glyph: ShieldGlyph, Tool: Workbench },
];

export interface ToolsViewProps {
  /** Empty when no profile is selected. */
  profileId?: string;
  passwordHistory?: readonly GeneratedPassword[];
  historyAvailable?: boolean;
  canWriteHistory?: boolean;
  onHistoryChanged?: () => void;
}

const NO_HISTORY: readonly GeneratedPassword[] = [];
const nothing = () => {};

export function ToolsView({ profileId = "", passwordHistory = NO_HISTORY, historyAvailable = false, canWriteHistory = false, onHistoryChanged = nothing }: ToolsViewProps) {
  const { t } = useI18n();
  const [selected, setSelected] = useState(TOOL_LIST[0].id);
  const sidebar = useSidebarWidth(TOOLS_SIDEBAR);
  const { Tool } = TOOL_LIST.find((tool) => tool.id === selected) ?? TOOL_LIST[0];
  return (
    <div className="layout">
      <aside className="sidebar tools-sidebar" style={{ "--sidebar-width": `${sidebar.width}px` } as CSSProperties}>
        {TOOL_LIST.map(({ id, nameKey, Glyph }) => (
          <button key={id} type="button" className={id === selected ? "tree-row selected" : "tree-row"} aria-pressed={id === selected} onClick={() => setSelected(id)}>
            <span className="tree-label">
              <span className="tree-icon">
                <Glyph />
              </span>
              <span className="tree-name">{t(nameKey)}</span>
            </span>
          </button>
        ))}
      </aside>
      <div className="sidebar-resizer" onMouseDown={sidebar.startResize} />
      <main className="content">
        <div className="detail">
          <h2>{t("tools.title")}</h2>
          <p className="muted">{t("tools.subtitleHistory")}</p>
          {Tool ? (
            <Tool key={selected} />
          ) : (
            // A new profile starts the password tool afresh: its options, passwords and dialogs.
            <PasswordGeneratorTool
              key={profileId || "no-profile"}
              profileId={profileId}
              history={passwordHistory}
              historyAvailable={historyAvailable}
              canWriteHistory={canWriteHistory}
              onHistoryChanged={onHistoryChanged}
            />
          )}
        </div>
      </main>
    </div>
  );
}
