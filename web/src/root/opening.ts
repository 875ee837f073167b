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

/** Starts every open at once, so each tab is placed when its own reply
 *  arrives; resolves when all of them ended, opened or not. */
export function openPaths(page: Page, paths: readonly string[], source: string): Promise<void> {
  const opens = paths.map((path) =>
    page.tabs.openDocument(path).catch((err) => {
      console.error(`Failed to open ${source} "${path}": ${errorText(err)}`);
      showOpenFailure(page, path, err);
    }),
  );
  return Promise.all(opens).then(() => {});
}

/** Resolves when the items' file opens ended. */
export function handleOpenItems(page: Page, items: readonly OpenItem[]): Promise<void> {
  let opens: Promise<void> = Promise.resolve();
  handleItems(items, {
    openPaths: (paths, source) => {
      opens = openPaths(page, paths, source);
    },
    openNewFileItem: page.tabs.openNewFileItem,
    showToast: page.showToast,
  });
  return opens;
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
