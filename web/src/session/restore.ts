// The start-up restore of the window's stored tabs. Nothing stored is
// restored yet: the window keeps its one Untitled tab, and the restore ends
// once the start gate is open.
import type { Page } from "../page/types";

export async function restoreSession(page: Page): Promise<void> {
  await page.startup.startGate.wait();
}
