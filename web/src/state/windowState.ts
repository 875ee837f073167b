// What a window reports of its tabs to the back end. Pure.
import type { TabState } from "../backend/types";
import type { DocumentRecord } from "../docs/types";

/** One TabState per tab in tab order (placeholders, Untitled and loading
 *  tabs too); the active tab's position, 0 when it is not found.
 *  `activeScrollTop`: the editor's live offset for the active tab, when known. */
export function buildWindowState(
  docs: readonly DocumentRecord[],
  activeId: string,
  activeScrollTop?: number,
): { tabs: TabState[]; activeTabIndex: number } {
  const activeTabIndex = Math.max(
    0,
    docs.findIndex((d) => d.id === activeId),
  );
  const tabs = docs.map((d, i) => ({
    path: d.path,
    cursorLine: d.cursorLine,
    cursorColumn: d.cursorColumn,
    scrollTop: i === activeTabIndex && activeScrollTop !== undefined ? activeScrollTop : d.scrollTop,
    mode: d.mode,
  }));
  return { tabs, activeTabIndex };
}

/** The tabs' paths in tab order, one per line (a tab without a file gives an
 *  empty line): a change means the window reports again. */
export function tabPathsKey(docs: readonly DocumentRecord[]): string {
  return docs.map((d) => d.path ?? "").join("\n");
}
