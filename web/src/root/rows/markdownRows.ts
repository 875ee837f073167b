// The formatting actions as rows of the page's action table, and the
// toolbar's action callback.
import { editRefusal } from "../../docs/records";
import { formattingActions, isFormattingAction, runFormatting } from "../../markdown";
import type { ActionRows, Page } from "../../page/types";

/** Runs a formatting action on an editable Markdown document; otherwise nothing. */
export function runFormattingAction(page: Page, id: string): void {
  const view = page.view();
  const d = page.root.getActiveDoc();
  if (!view || d.mode !== "markdown" || d.previewMode || editRefusal(d)) return;
  runFormatting(view, id);
}

export const markdownRows: ActionRows = Object.fromEntries(
  formattingActions.map((id) => [id, (page: Page) => runFormattingAction(page, id)]),
);

/** While this holds, the key handler takes the formatting actions' keys. */
export function formattingAllowed(page: Page): boolean {
  const view = page.view();
  const d = page.root.getActiveDoc();
  return !!view && view.hasFocus && d.mode === "markdown" && !d.previewMode;
}

/** The toolbar's action callback: "find" flips the find panel, a formatting id runs guarded. */
export function toolbarAction(page: Page, id: string): void {
  if (id === "find") {
    page.ui.set((s) => ({ ...s, findPanelOpen: !s.findPanelOpen }));
    return;
  }
  if (isFormattingAction(id)) runFormattingAction(page, id);
}
