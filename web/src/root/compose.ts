// Makes one window's page in a fixed order: the tab state, the save flow,
// the tab operations (which save through it), the close guard and the
// large-file loader. Each is made once and handed to the others directly.
import type { BackendClient } from "../backend/client";
import { createCloseGuard } from "../close";
import { ClosedTabStack } from "../docs/records";
import type { DocumentRecord } from "../docs/types";
import type { EditorPaneHandle } from "../editor/handle";
import { createLargeFileLoader } from "../largefile";
import { OneShot } from "../page/signal";
import type { Page, PageDialogs, StartupState } from "../page/types";
import { createPageUi } from "../page/ui";
import { createSaveFlow } from "../save";
import { getSettings } from "../settings/store";
import { createRootCore } from "../state/core";
import { createTabOperations } from "../tabs/operations";

export interface PageOptions extends Omit<PageDialogs, "dropStaleQuestions"> {
  /** The question queue's drop of questions no longer needed (none in tests that fake it). */
  dropStaleQuestions?(): void;
  client: BackendClient;
  /** The first tab, already rendered. */
  initial: DocumentRecord;
  getEditor(): EditorPaneHandle | null;
  /** Called after every change of the tab list or the active id. */
  onDocs?(docs: readonly DocumentRecord[]): void;
  onActive?(id: string): void;
}

export function composePage(o: PageOptions): Page {
  const { client, showToast, askChoice, askUnsaved } = o;
  const dropStaleQuestions = o.dropStaleQuestions ?? (() => {});
  const startup: StartupState = {
    windowLabel: "main",
    restored: false,
    startGate: new OneShot(),
    restoreDone: new OneShot(),
  };
  const root = createRootCore({
    initial: o.initial,
    getSettings,
    getEditor: o.getEditor,
    getWindowLabel: () => startup.windowLabel,
    isRestored: () => startup.restored,
    onDocs: (docs) => {
      o.onDocs?.(docs);
      // a question about a tab that was just closed or saved is dropped
      dropStaleQuestions();
    },
    onActive: o.onActive,
  });
  const save = createSaveFlow({ root, client, showToast, askChoice });
  const tabs = createTabOperations({
    root,
    client,
    showToast,
    askUnsaved,
    saveDocument: save.saveDocument,
    closedTabs: new ClosedTabStack(),
  });
  const closeGuard = createCloseGuard({
    root,
    client,
    askUnsaved,
    saveDocument: save.saveDocument,
    releaseIfUnused: tabs.releaseIfUnused,
  });
  const largeFile = createLargeFileLoader({ root, client, showToast });
  return {
    client,
    showToast,
    askChoice,
    askUnsaved,
    dropStaleQuestions,
    root,
    tabs,
    save,
    closeGuard,
    largeFile,
    ui: createPageUi(),
    startup,
    editor: o.getEditor,
    view: () => o.getEditor()?.getView() ?? null,
  };
}
