// The imperative handle the root (and the large-file loader, save flow and
// panels) use to reach the one editor of a window.
import type { EditorView } from "@codemirror/view";

/** One change in positions of the document before any change (UTF-16 units). */
export interface ExternalChange {
  from: number;
  to: number;
  insert: string;
}

export interface ApplyExternalOptions {
  /** Becomes the line-number offset before the changes are applied; the
   *  gutter is redrawn when it differs from the current one. */
  lineNumberOffset?: number;
}

export interface EditorPaneHandle {
  getView(): EditorView | null;
  /** The scroll element's scroll top, 0 without a view. */
  getScrollTop(): number;
  /** 1-based line and column; clamps; focuses the editor. */
  goToLine(line: number, column?: number): void;
  displayedDocId(): string | null;
  /** Applies page-made changes (never undoable, not reported as edits);
   *  returns the editor's text afterwards, or null without a view. */
  applyExternalChanges(changes: readonly ExternalChange[], options?: ApplyExternalOptions): string | null;
  /** Replaces the whole text as one ordinary undoable edit. */
  replaceDocumentAsEdit(text: string): boolean;
  /** Empties undo/redo of the shown document, or drops a cached state. */
  resetHistory(docId: string): void;
  /** Column widths of each Markdown table of the shown document, in per
   *  cent (null for a table without stored widths); empty when none is stored. */
  tableWidthsForExport?(): (number[] | null)[];
  /** Sends the edits and cursor moves held back since the last report
   *  (`onChange`, `onCursorChange`) at once. */
  flushReports?(): void;
}
