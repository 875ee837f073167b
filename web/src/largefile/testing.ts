// A root without React for the page-flow tests: the tab list and the active
// id behind the same synchronous operations the real root offers.
import { newDocumentRecord } from "../docs/records";
import type { DocumentFields, DocumentRecord } from "../docs/types";
import type { EditorPaneHandle, ExternalChange } from "../editor/handle";
import type { DocsUpdate, PerDocState, RootApi } from "../state/api";
import { defaultSettings } from "../settings/store";
import { applyTextChanges } from "./splicer";

export function record(fields: DocumentFields = {}): DocumentRecord {
  return { ...newDocumentRecord(defaultSettings), ...fields };
}

export interface FakeRoot extends RootApi {
  editor: FakeEditor | null;
}

export function fakeRoot(docs: DocumentRecord[], activeId = docs[0].id): FakeRoot {
  let list: readonly DocumentRecord[] = docs;
  let active = activeId;
  const perDoc: PerDocState = {
    visibleTargets: new Map(),
    loaderRunning: new Set(),
    windowSaveInProgress: new Set(),
    lineLocateInProgress: new Set(),
    editSeq: new Map(),
  };
  const getActiveDoc = () => list.find((d) => d.id === active) ?? list[0];
  const setDocs = (next: DocsUpdate) => {
    list = typeof next === "function" ? next(list) : next;
  };
  const merge = (pred: (d: DocumentRecord) => boolean, fields: DocumentFields) =>
    setDocs((l) => l.map((d) => (pred(d) ? { ...d, ...fields } : d)));
  const root: FakeRoot = {
    editor: null,
    getDocs: () => list,
    getActiveId: () => active,
    getActiveDoc,
    getDoc: (id) => list.find((d) => d.id === id),
    setDocs,
    setActiveId: (id) => {
      active = id;
    },
    updateDoc: (id, fields) => merge((d) => d.id === id, fields),
    updateActiveDoc: (fields) => merge((d) => d.id === getActiveDoc().id, fields),
    updateDocsByPath: (path, fields) => merge((d) => d.path === path, fields),
    removeTab: (id) => {
      const wasActive = getActiveDoc().id === id;
      const rest = list.filter((d) => d.id !== id);
      if (rest.length === 0) {
        const r = record();
        list = [r];
        active = r.id;
        return;
      }
      list = rest;
      if (wasActive) active = rest[rest.length - 1].id;
    },
    selectTab: (id) => {
      active = id;
    },
    activateTab: (id) => {
      active = id;
    },
    getEditor: () => root.editor,
    getSettings: () => defaultSettings,
    getWindowLabel: () => "main",
    isRestored: () => true,
    windowState: () => ({
      label: "main",
      tabs: list.map((d) => ({ path: d.path, cursorLine: d.cursorLine, cursorColumn: d.cursorColumn, scrollTop: 0, mode: d.mode })),
      activeTabIndex: Math.max(0, list.findIndex((d) => d.id === active)),
    }),
    perDoc,
  };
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
