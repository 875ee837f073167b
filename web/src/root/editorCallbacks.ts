// What the editor pane reports back to the page: edits, cursor moves and
// the visible lines of a degraded tab.
import type { Page } from "../page/types";

export interface EditorCallbacks {
  onChange(text: string): void;
  onCursorChange(line: number, column: number): void;
  onDegradedViewportLines(first: number, end: number, count: number): void;
}

export function editorCallbacks(page: Page): EditorCallbacks {
  const { root } = page;
  // the tab the editor shows (the active one, once the switch has rendered)
  const shownId = () => page.editor()?.displayedDocId() ?? root.getActiveDoc().id;
  return {
    onChange: (text) => {
      const id = shownId();
      root.perDoc.editSeq.set(id, (root.perDoc.editSeq.get(id) ?? 0) + 1);
      root.updateDoc(id, { content: text, dirty: true });
    },
    onCursorChange: (line, column) => {
      const d = root.getDoc(shownId());
      if (d && (d.cursorLine !== line || d.cursorColumn !== column))
        root.updateDoc(d.id, { cursorLine: line, cursorColumn: column });
    },
    onDegradedViewportLines: (first, end, count) => {
      const d = root.getActiveDoc();
      if (d.degraded) page.largeFile.onDegradedViewport(d.id, first, end, count);
    },
  };
}
