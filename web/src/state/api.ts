// What the window's tab state gives the page's flows (large-file loader, save flow, close
// guard, panels). Every getter reads the synchronous mirrors, so a flow that
// resumes after waiting always sees the latest tabs.
import type { DocumentFields, DocumentRecord } from "../docs/types";
import type { EditorPaneHandle } from "../editor/handle";
import type { TabState } from "../backend/types";
import type { PageSettings } from "../settings/store";

export type DocsUpdate = readonly DocumentRecord[] | ((prev: readonly DocumentRecord[]) => readonly DocumentRecord[]);

export interface PerDocState {
  /** Large-file loader: the visible lines it should bring in next, per doc id. */
  visibleTargets: Map<string, { first: number; end: number; lineCount: number }>;
  loaderRunning: Set<string>;
  windowSaveInProgress: Set<string>;
  lineLocateInProgress: Set<string>;
  /** Count of editor changes per doc id. */
  editSeq: Map<string, number>;
  /** Tabs whose changes the user gave up at their own close question while
   *  their close asked the window to close, with their editSeq then: the
   *  window's close guard does not ask about them again. */
  givenUpAtClose: Map<string, number>;
}

export interface RootApi {
  getDocs(): readonly DocumentRecord[];
  getActiveId(): string;
  /** The record whose id is the active id, else the first record. */
  getActiveDoc(): DocumentRecord;
  getDoc(id: string): DocumentRecord | undefined;
  setDocs(next: DocsUpdate): void;
  setActiveId(id: string): void;
  updateDoc(id: string, fields: DocumentFields): void;
  updateActiveDoc(fields: DocumentFields): void;
  updateDocsByPath(path: string, fields: DocumentFields): void;
  /** Takes a record out without asking (an empty list gets a new Untitled tab). */
  removeTab(id: string): void;
  selectTab(id: string): void;
  activateTab(id: string): void;
  /** The editor pane's handle, or null before it is mounted. */
  getEditor(): EditorPaneHandle | null;
  getSettings(): PageSettings;
  /** "main" until the label has been read. */
  getWindowLabel(): string;
  /** Set once the start-up restore has finished. */
  isRestored(): boolean;
  /** The window's tabs as the back end stores them. */
  windowState(): { label: string; tabs: TabState[]; activeTabIndex: number };
  perDoc: PerDocState;
}
