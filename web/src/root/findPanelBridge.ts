// What the find panel asks of the page: locating a file line, a tab's edit
// state, and Replace All's new text.
import { editRefusal } from "../docs/records";
import type { Page } from "../page/types";

const CHANGED_DURING_REPLACE =
  "The document changed while Replace All was running, so nothing was replaced. Run Replace All again.";

export interface FindPanelBridge {
  /** A 0-based file line of the active tab → its 0-based line in the editor, or null. */
  locateFileLine(fileLine: number): Promise<number | null>;
  editState(docId: string): { seq: number; dirty: boolean } | null;
  replaceContent(text: string, base: { docId: string; text: string }): boolean;
}

export function findPanelBridge(page: Page): FindPanelBridge {
  const { root } = page;
  return {
    locateFileLine: async (fileLine) => {
      const id = root.getActiveDoc().id;
      root.perDoc.lineLocateInProgress.add(id);
      let local: number | null;
      try {
        local = await page.largeFile.locateForFindPanel(fileLine);
      } finally {
        // a task, not a microtask: the panel uses the answer before the tab leaves the set
        setTimeout(() => root.perDoc.lineLocateInProgress.delete(id), 0);
      }
      return local === null ? null : local - 1;
    },
    editState: (docId) => {
      const d = root.getDoc(docId);
      return d ? { seq: root.perDoc.editSeq.get(docId) ?? 0, dirty: d.dirty } : null;
    },
    replaceContent: (text, base) => {
      const d = root.getDoc(base.docId);
      if (!d || root.getActiveDoc().id !== base.docId) {
        page.showToast("error", CHANGED_DURING_REPLACE);
        return false;
      }
      const refusal = editRefusal(d);
      if (refusal) {
        page.showToast("error", refusal);
        return false;
      }
      const editor = page.editor();
      const shows = editor?.displayedDocId() === base.docId;
      const current = shows ? (editor!.getView()?.state.doc.toString() ?? d.content) : d.content;
      if (current !== base.text) {
        page.showToast("error", CHANGED_DURING_REPLACE);
        return false;
      }
      if (shows && editor!.replaceDocumentAsEdit(text)) return true;
      root.updateDoc(base.docId, { content: text, dirty: true });
      return true;
    },
  };
}
