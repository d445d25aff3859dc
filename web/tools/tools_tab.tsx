// The tools tab's entry: the tools load in a chunk of their own when the tab is first opened, so
// the page's first load does not carry them.

import { lazy, Suspense } from "react";
import type { ToolsViewProps } from "./tools_view";

const ToolsView = lazy(() => import("./tools_view").then((module) => ({ default: module.ToolsView })));

export function ToolsTab(props: ToolsViewProps) {
  return (
    <Suspense fallback={<main className="content" />}>
      <ToolsView {...props} />
    </Suspense>
  );
}
