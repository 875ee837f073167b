// Open items addressed to this window, and the pending ones taken once the
// restore is done: only that call makes the back end count the window ready.
// `startupOpensEnded` runs once those opens ended (or there were none), so
// that work the first paint does not need can wait for a launched file's.
import { useEffect } from "react";
import type { Page } from "../../page/types";
import { handleOpenItems } from "../opening";
import { markStartup } from "../startupMarks";

export function useOpenItems(page: Page, startupOpensEnded: () => void): void {
  useEffect(() => {
    let torn = false;
    const off = page.client.onOpenFiles((items) => handleOpenItems(page, items));
    (async () => {
      await page.startup.restoreDone.wait();
      if (torn) return;
      markStartup("restore_done");
      try {
        const items = await page.client.takePendingOpenFiles();
        markStartup("pending_taken");
        if (!torn && Array.isArray(items)) await handleOpenItems(page, items);
      } catch {
        // no pending items reach this window; later launches still do
      }
      if (!torn) startupOpensEnded();
    })();
    return () => {
      torn = true;
      off();
    };
  }, [page]);
}
