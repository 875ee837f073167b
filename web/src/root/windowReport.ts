// The window-state report: the window's tabs to the back end, optionally
// followed by a session save. Failures are ignored; nothing is sent before
// the start-up restore has finished.
import type { Page } from "../page/types";

export function reportWindowState(page: Page, save: boolean): void {
  if (!page.startup.restored) return;
  const s = page.root.windowState();
  const report = page.client.reportWindowState(s.label, s.tabs, s.activeTabIndex);
  if (save) report.then(() => page.client.saveSession()).catch(() => {});
  else report.catch(() => {});
}
