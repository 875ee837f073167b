// The start-up restore of the window's stored tabs. "main" restores the
// session's first window and asks for one more window per further stored
// window with tabs; such a window restores the entry named in its address.
// Any failure ends the restore quietly: the caller marks the window restored
// whatever happens here.
import type { LoadSessionResult } from "../backend/types";
import type { Page } from "../page/types";
import { restoreWindowTabs } from "./restoreTabs";

/** The stored window a page restores: the address's `restoreWindow` index,
 *  0 for "main" without one; null for none. */
export function storedWindowIndex(label: string, search: string): number | null {
  const value = new URLSearchParams(search).get("restoreWindow");
  if (value === null) return label === "main" ? 0 : null;
  return /^[0-9]+$/.test(value) ? Number(value) : -1;
}

/** True when this page is a reload of the window's earlier page. */
export function pageWasReloaded(): boolean {
  if (typeof performance === "undefined" || typeof performance.getEntriesByType !== "function") return false;
  const nav = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
  return nav?.type === "reload";
}

export async function restoreSession(
  page: Page,
  cancelled: () => boolean = () => false,
  search: string = typeof location === "undefined" ? "" : location.search,
  reloaded: boolean = pageWasReloaded(),
): Promise<void> {
  const label = page.startup.windowLabel;
  const index = storedWindowIndex(label, search);
  if (index === null) return; // a new or second-launch window restores nothing
  let session: LoadSessionResult;
  try {
    session = await page.client.loadSession();
  } catch {
    await page.startup.startGate.wait();
    return; // an unreadable session: nothing restored, no further windows
  }
  await page.startup.startGate.wait();
  if (cancelled()) return;
  const windows = Array.isArray(session?.windows) ? session.windows : [];
  const stored = index >= 0 ? windows[index] : undefined;
  try {
    if (stored && stored.tabs.length > 0) {
      await restoreWindowTabs(
        {
          root: page.root,
          client: page.client,
          showToast: page.showToast,
          openDocument: (path, options) => page.tabs.openDocument(path, options),
        },
        stored,
        cancelled,
      );
    }
  } catch (err) {
    console.warn("[Zorvane] session restore failed", err);
    return;
  }
  // A reload of "main" finds the further windows still open: asking again
  // would open each of them a second time.
  if (label !== "main" || reloaded) return;
  for (let i = 1; i < windows.length; i++) {
    if (windows[i].tabs.length > 0) page.client.openNewWindow(i).catch(() => {});
  }
}
