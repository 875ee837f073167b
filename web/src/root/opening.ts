// Opening files that come from outside the tab strip: drops, open items,
// the file dialog and the open-path popup.
import { errorText } from "../backend/client";
import type { OpenItem } from "../backend/types";
import { titleFromPath } from "../docs/paths";
import type { Page } from "../page/types";
import { handleOpenItems as handleItems } from "./openItems";

export function showOpenFailure(page: Page, path: string, err: unknown): void {
  page.showToast("error", `Couldn't open ${titleFromPath(path)}: ${errorText(err)}`);
}

/** Starts every open at once, so each tab is placed when its own reply arrives. */
export function openPaths(page: Page, paths: readonly string[], source: string): void {
  for (const path of paths) {
    page.tabs.openDocument(path).catch((err) => {
      console.error(`Failed to open ${source} "${path}": ${errorText(err)}`);
      showOpenFailure(page, path, err);
    });
  }
}

export function handleOpenItems(page: Page, items: readonly OpenItem[]): void {
  handleItems(items, {
    openPaths: (paths, source) => openPaths(page, paths, source),
    openNewFileItem: page.tabs.openNewFileItem,
    showToast: page.showToast,
  });
}

/** Opens a path and reports a failure; resolves true when it opened. */
export function openOne(page: Page, path: string): Promise<boolean> {
  return page.tabs.openDocument(path).then(
    () => true,
    (err) => {
      showOpenFailure(page, path, err);
      return false;
    },
  );
}

/** The "open-file" action: the shell's open dialog for one file. */
export async function openFromDialog(page: Page): Promise<void> {
  let chosen: string | string[] | null;
  try {
    chosen = await page.client.openDialog();
  } catch (err) {
    console.debug("[Zorvane] open-file dialog unavailable", err);
    return;
  }
  if (typeof chosen === "string") await openOne(page, chosen);
}
