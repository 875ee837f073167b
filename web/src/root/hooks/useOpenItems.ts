// Open items addressed to this window, and the pending ones taken once the
// restore is done: only that call makes the back end count the window ready.
import { useEffect } from "react";
import type { Page } from "../../page/types";
import { handleOpenItems } from "../opening";
import { markStartup } from "../startupMarks";

export function useOpenItems(page: Page): void {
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
        if (!torn && Array.isArray(items)) handleOpenItems(page, items);
      } catch {
        // no pending items reach this window; later launches still do
      }
    })();
    return () => {
      torn = true;
      off();
    };
  }, [page]);
}
