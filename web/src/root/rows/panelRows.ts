// Rows of the action table that open the find panel and the popups.
import { findNext, findPrevious } from "@codemirror/search";
import { isLargeFileSearch } from "../../panels/findLogic";
import type { ActionRows, Page } from "../../page/types";
import { uiChanges, type FindDirection } from "../../page/ui";

const navigate = (direction: FindDirection) => (page: Page) => {
  const d = page.root.getActiveDoc();
  const view = page.view();
  if (view && !isLargeFileSearch(d.path, d.content.length, d.degraded))
    (direction === "next" ? findNext : findPrevious)(view);
  page.ui.set(uiChanges.navigateFind(direction));
};

export const panelRows: ActionRows = {
  find: (page) => page.ui.set(uiChanges.openFind),
  "find-replace": (page) => {
    page.ui.set(uiChanges.openFind);
    requestAnimationFrame(() => {
      const input = page.view()?.dom.querySelector<HTMLInputElement>(".cm-search input[name=replace]");
      if (input) {
        input.focus();
        input.select();
      }
    });
  },
  "find-next": navigate("next"),
  "find-previous": navigate("previous"),
  "goto-line": (page) => page.ui.set(uiChanges.openGoToLine),
  "open-path": (page) => page.ui.set(uiChanges.openOpenPath),
};
