// The window's start-up: the session restore, which waits for the start
// gate, and the window's role, which opens the gate once the label is known.
import { useEffect } from "react";
import type { Page } from "../../page/types";
import { uiChanges } from "../../page/ui";
import { restoreSession } from "../../session/restore";
import { reportWindowState } from "../windowReport";

async function readLabel(page: Page): Promise<string> {
  try {
    return await page.client.windowLabel();
  } catch {
    return "main";
  }
}

export function useStartup(page: Page): void {
  // The restore; whatever happens, it ends with `restored`, `restoreDone`
  // and one report.
  useEffect(() => {
    let torn = false;
    (async () => {
      page.startup.windowLabel = await readLabel(page);
      try {
        await restoreSession(page, () => torn);
      } catch (err) {
        console.warn("[Zorvane] session restore failed", err);
      }
      if (torn) return;
      page.startup.restored = true;
      page.startup.restoreDone.open();
      reportWindowState(page, false);
    })();
    return () => {
      torn = true;
    };
  }, [page]);

  // The window's role; only "main" runs automatic update checks.
  useEffect(() => {
    let torn = false;
    (async () => {
      const label = await readLabel(page);
      if (torn) return;
      page.startup.startGate.open();
      if (label === "main") page.ui.set(uiChanges.allowUpdateChecks);
    })();
    return () => {
      torn = true;
    };
  }, [page]);
}
