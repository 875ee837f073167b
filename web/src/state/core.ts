// The root's tab list and active id behind synchronous mirrors, with the
// operations every flow uses. No React here: the root component passes
// callbacks that render after each change.
import { buildWindowState } from "./windowState";
import type { TabState } from "../backend/types";
import { samePath } from "../docs/paths";
import { newDocumentRecord } from "../docs/records";
import type { DocumentFields, DocumentRecord } from "../docs/types";
import type { EditorPaneHandle } from "../editor/handle";
import type { DocsUpdate, PerDocState, RootApi } from "./api";
import type { PageSettings } from "../settings/store";

export interface RootCoreOptions {
  initial: DocumentRecord;
  getSettings(): PageSettings;
  getEditor(): EditorPaneHandle | null;
  getWindowLabel(): string;
  isRestored(): boolean;
  onDocs?(docs: readonly DocumentRecord[]): void;
  onActive?(id: string): void;
}

export function activeOf(docs: readonly DocumentRecord[], activeId: string): DocumentRecord {
  return docs.find((d) => d.id === activeId) ?? docs[0];
}

export function newPerDocState(): PerDocState {
  return {
    visibleTargets: new Map(),
    loaderRunning: new Set(),
    windowSaveInProgress: new Set(),
    lineLocateInProgress: new Set(),
    editSeq: new Map(),
    givenUpAtClose: new Map(),
  };
}

export function createRootCore(o: RootCoreOptions): RootApi {
  let docs: readonly DocumentRecord[] = [o.initial];
  let activeId = o.initial.id;
  const perDoc = newPerDocState();
  // The editor holds back its reports of the user's typing; whoever reads or
  // changes the tabs gets them in first.
  const flushEditor = () => o.getEditor()?.flushReports?.();

  const setDocs = (next: DocsUpdate) => {
    flushEditor();
    const value = typeof next === "function" ? next(docs) : next;
    if (value === docs) return;
    docs = value;
    o.onDocs?.(value);
  };
  const setActiveId = (id: string) => {
    if (id === activeId) return;
    activeId = id;
    o.onActive?.(id);
  };
  const getActiveDoc = () => {
    flushEditor();
    return activeOf(docs, activeId);
  };
  const merge = (pred: (d: DocumentRecord) => boolean, fields: DocumentFields) =>
    setDocs((list) => (list.some(pred) ? list.map((d) => (pred(d) ? { ...d, ...fields } : d)) : list));
  const selectTab = (id: string) => {
    const active = getActiveDoc();
    const scrollTop = o.getEditor()?.getScrollTop() ?? 0;
    if (active && active.scrollTop !== scrollTop) merge((d) => d.id === active.id, { scrollTop });
    setActiveId(id);
  };

  return {
    getDocs: () => {
      flushEditor();
      return docs;
    },
    getActiveId: () => activeId,
    getActiveDoc,
    getDoc: (id) => {
      flushEditor();
      return docs.find((d) => d.id === id);
    },
    setDocs,
    setActiveId,
    updateDoc: (id, fields) => merge((d) => d.id === id, fields),
    updateActiveDoc: (fields) => {
      const id = getActiveDoc().id;
      merge((d) => d.id === id, fields);
    },
    updateDocsByPath: (path, fields) => merge((d) => d.placeholder === null && samePath(d.path, path), fields),
    removeTab: (id) => {
      const wasActive = getActiveDoc().id === id;
      const rest = docs.filter((d) => d.id !== id);
      if (rest.length === docs.length) return;
      if (rest.length === 0) {
        const r = newDocumentRecord(o.getSettings());
        setDocs([r]);
        setActiveId(r.id);
        return;
      }
      setDocs(rest);
      if (wasActive) setActiveId(rest[rest.length - 1].id);
    },
    selectTab,
    activateTab: (id) => {
      if (activeId !== id) selectTab(id);
    },
    getEditor: o.getEditor,
    getSettings: o.getSettings,
    getWindowLabel: o.getWindowLabel,
    isRestored: o.isRestored,
    windowState: () => {
      flushEditor();
      return windowStateOf(o.getWindowLabel(), docs, activeId, o.getEditor());
    },
    perDoc,
  };
}

/** The window's tabs as the back end stores them. */
export function windowStateOf(
  label: string,
  docs: readonly DocumentRecord[],
  activeId: string,
  editor: EditorPaneHandle | null,
): { label: string; tabs: TabState[]; activeTabIndex: number } {
  return { label, ...buildWindowState(docs, activeId, editor ? editor.getScrollTop() : undefined) };
}
