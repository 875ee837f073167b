// Helpers of the page-flow tests: the real tab state without React, an
// editor that holds one text, and promise helpers.
import { newDocumentRecord } from "../docs/records";
import type { DocumentFields, DocumentRecord } from "../docs/types";
import type { EditorPaneHandle, ExternalChange } from "../editor/handle";
import type { RootApi } from "../state/api";
import { createRootCore } from "../state/core";
import { defaultSettings } from "../settings/store";
import { applyTextChanges } from "./splicer";

export function record(fields: DocumentFields = {}): DocumentRecord {
  return { ...newDocumentRecord(defaultSettings), ...fields };
}

export interface FakeRoot extends RootApi {
  editor: FakeEditor | null;
}

/** The real tab state over the given tabs, with an editor the test sets. */
export function fakeRoot(docs: DocumentRecord[], activeId = docs[0].id): FakeRoot {
  const core = createRootCore({
    initial: docs[0],
    getSettings: () => defaultSettings,
    getEditor: () => root.editor,
    getWindowLabel: () => "main",
    isRestored: () => true,
  });
  const root: FakeRoot = Object.assign(core, { editor: null });
  root.setDocs(docs);
  root.setActiveId(activeId);
  return root;
}

/** An editor that holds one document's text and applies changes to it. */
export interface FakeEditor extends EditorPaneHandle {
  docId: string;
  text: string;
  offset: number;
  /** Called during applyExternalChanges, as the real pane reports its viewport. */
  onDispatch?: () => void;
  historyResets: string[];
}

export function fakeEditor(docId: string, text: string): FakeEditor {
  const ed: FakeEditor = {
    docId,
    text,
    offset: 0,
    historyResets: [],
    getView: () =>
      ({
        state: { doc: { length: ed.text.length, toString: () => ed.text } },
        focus: () => {},
      }) as unknown as ReturnType<EditorPaneHandle["getView"]>,
    getScrollTop: () => 0,
    goToLine: () => {},
    displayedDocId: () => ed.docId,
    applyExternalChanges: (changes: readonly ExternalChange[], options = {}) => {
      if (options.lineNumberOffset !== undefined) ed.offset = options.lineNumberOffset;
      ed.text = applyTextChanges(ed.text, changes);
      ed.onDispatch?.();
      return ed.text;
    },
    replaceDocumentAsEdit: (t: string) => {
      ed.text = t;
      return true;
    },
    resetHistory: (id: string) => {
      ed.historyResets.push(id);
    },
  };
  return ed;
}

/** A promise with its resolve and reject at hand. */
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every queued promise callback run. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
