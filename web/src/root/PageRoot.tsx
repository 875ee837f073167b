// The page's spine: the window's tabs, its start-up order, the back end's
// events, dropped files and every action id.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { findNext, findPrevious } from "@codemirror/search";
import { backend } from "../backend";
import { errorText } from "../backend/client";
import type { OpenItem } from "../backend/types";
import { createTabOperations, type TabOperations } from "../docs/operations";
import { titleFromPath } from "../docs/paths";
import { ClosedTabStack, editRefusal, newDocumentRecord } from "../docs/records";
import { TabBar } from "../docs/TabBar";
import type { DocumentFields, DocumentRecord } from "../docs/types";
import { EditorPane } from "../editor/EditorPane";
import type { EditorPaneHandle } from "../editor/handle";
import { ChoiceDialog, UnsavedChangesDialog } from "../ui/ChoiceDialog";
import {
  askChoice,
  askUnsaved,
  choiceQueue,
  dismissToast,
  showToast,
  toastStore,
  unsavedQuestion,
} from "../ui/dialogs";
import { ToastHost } from "../ui/ToastHost";
import { GoToLinePopup, LargeFileFindPanel, OpenPathPopup, goToTotalLines, isLargeFileSearch } from "../panels";
import { tabForAction, toggledMode, FORMATTING_ACTIONS } from "./actions";
import type { RootApi } from "./api";
import { activeOf, createRootCore } from "./core";
import { buildFlows, type PageFlows } from "./flows";
import { bindingFromEvent, coreBindings } from "./keys";
import { setZoom, settingsStore } from "./settings";
import { applyIndexEvent } from "./indexEvents";
import { handleOpenItems as handleItems } from "./openItems";
import { OneShot } from "./signal";
import { setTheme, type ThemeChoice } from "./theme";

const REPORT_INTERVAL_MS = 30_000;

function useStore<T>(store: { get: () => T; subscribe: (l: () => void) => () => void }): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

export function PageRoot() {
  const settings = useStore(settingsStore);
  const toasts = useStore(toastStore);
  const questions = useStore(choiceQueue);
  const unsaved = useStore(unsavedQuestion);

  // Tabs and the active id, each with a synchronous mirror.
  const [initial] = useState(() => newDocumentRecord(settingsStore.get()));
  const [docs, setDocsState] = useState<readonly DocumentRecord[]>(() => [initial]);
  // the rendered copies; flows read the core's mirrors
  const [activeId, setActiveIdState] = useState<string>(initial.id);

  const [findPanelOpen, setFindPanelOpen] = useState(false);
  const [findOpenRequest, setFindOpenRequest] = useState(0);
  const [findNavRequest, setFindNavRequest] = useState<{ direction: "next" | "previous"; seq: number } | null>(null);
  const [settingsTab, setSettingsTab] = useState<null | "fonts" | "shortcuts">(null);
  const [goToLineRequest, setGoToLineRequest] = useState<number | null>(null);
  const [openPathRequest, setOpenPathRequest] = useState<number | null>(null);
  const [updateChecksAllowed, setUpdateChecksAllowed] = useState(false);

  const editorRef = useRef<EditorPaneHandle>(null);
  const windowLabel = useRef("main");
  const restored = useRef(false);
  const startGate = useRef(new OneShot()).current;
  const restoreDone = useRef(new OneShot()).current;
  const closedTabs = useRef(new ClosedTabStack()).current;
  const api = useRef<RootApi | null>(null);
  if (!api.current) {
    api.current = createRootCore({
      initial,
      getSettings: () => settingsStore.get(),
      getEditor: () => editorRef.current,
      getWindowLabel: () => windowLabel.current,
      isRestored: () => restored.current,
      onDocs: setDocsState,
      onActive: setActiveIdState,
    });
  }
  const root = api.current;

  // Tab operations and hosted flows, made once; the flows are looked up at
  // call time so the tab operations can use the save flow.
  const flowsRef = useRef<PageFlows | null>(null);
  const tabsRef = useRef<TabOperations | null>(null);
  if (!tabsRef.current) {
    tabsRef.current = createTabOperations({
      root,
      client: backend,
      showToast,
      askUnsaved,
      saveDocument: (id) => flowsRef.current!.saveDocument(id),
      closedTabs,
    });
    flowsRef.current = buildFlows({ root, client: backend, tabs: tabsRef.current, showToast, askChoice, askUnsaved });
  }
  const tabs = tabsRef.current;
  const flows = flowsRef.current!;

  const active = activeOf(docs, activeId);

  const failedOpen = (path: string, err: unknown) =>
    showToast("error", `Couldn't open ${titleFromPath(path)}: ${errorText(err)}`);

  const openPaths = (paths: readonly string[], source: string) => {
    for (const path of paths) {
      tabs.openDocument(path).catch((err) => {
        console.error(`Failed to open ${source} "${path}": ${errorText(err)}`);
        failedOpen(path, err);
      });
    }
  };

  const handleOpenItems = (items: readonly OpenItem[]) =>
    handleItems(items, { openPaths, openNewFileItem: tabs.openNewFileItem, showToast });

  const openFileDialog = async () => {
    let chosen: string | string[] | null;
    try {
      chosen = await backend.openDialog();
    } catch (err) {
      console.debug("[Zorvane] open-file dialog unavailable", err);
      return;
    }
    if (typeof chosen !== "string") return;
    const path = chosen;
    tabs.openDocument(path).catch((err) => failedOpen(path, err));
  };

  const toggleActive = (field: "lineWrap" | "ruler" | "previewMode") => {
    const d = root.getActiveDoc();
    if (field === "previewMode" && d.mode !== "markdown") return;
    root.updateDoc(d.id, { [field]: !d[field] } as DocumentFields);
  };

  const runAction = (action: string): void => {
    const d = root.getActiveDoc();
    const view = editorRef.current?.getView() ?? null;
    switch (action) {
      case "set-theme-light":
      case "set-theme-dark":
      case "set-theme-system": {
        const theme = action.slice(10) as ThemeChoice;
        setTheme(theme);
        backend.syncThemeMenu(theme);
        return;
      }
      case "new-tab":
        return tabs.newTab();
      case "close-tab":
        void tabs.closeTab(d.id);
        return;
      case "reopen-last-tab":
        void tabs.reopenLastTab();
        return;
      case "toggle-mode": {
        const next = toggledMode(d.mode);
        if (next !== d.mode) tabs.setMode(next);
        return;
      }
      case "toggle-preview":
        return toggleActive("previewMode");
      case "toggle-word-wrap":
        return toggleActive("lineWrap");
      case "toggle-ruler":
        return toggleActive("ruler");
      case "open-file":
        void openFileDialog();
        return;
      case "open-path":
        setGoToLineRequest(null);
        setOpenPathRequest((r) => (r === null ? 1 : r + 1));
        return;
      case "find":
      case "find-replace":
        setFindPanelOpen(true);
        setFindOpenRequest((n) => n + 1);
        if (action === "find-replace") {
          requestAnimationFrame(() => {
            const input = editorRef.current
              ?.getView()
              ?.dom.querySelector<HTMLInputElement>(".cm-search input[name=replace]");
            if (input) {
              input.focus();
              input.select();
            }
          });
        }
        return;
      case "find-next":
      case "find-previous":
        setFindPanelOpen(true);
        if (view && !isLargeFileSearch(d.path, d.content.length, d.degraded))
          (action === "find-next" ? findNext : findPrevious)(view);
        setFindNavRequest((r) => ({
          direction: action === "find-next" ? "next" : "previous",
          seq: (r?.seq ?? 0) + 1,
        }));
        return;
      case "zoom-in":
        return setZoom(settingsStore.get().zoom + 0.1);
      case "zoom-out":
        return setZoom(settingsStore.get().zoom - 0.1);
      case "zoom-reset":
        return setZoom(1);
      case "settings":
        return setSettingsTab("fonts");
      case "keyboard-shortcuts":
        return setSettingsTab("shortcuts");
      case "save":
        void flows.saveDocument(d.id);
        return;
      case "save-as":
        void flows.saveDocumentAs(d.id);
        return;
      case "goto-line":
        setOpenPathRequest(null);
        setGoToLineRequest((r) => (r === null ? 1 : r + 1));
        return;
      case "new-window":
        backend.openNewWindow().catch(() => {});
        return;
    }
    if (FORMATTING_ACTIONS.has(action)) return; // the Markdown toolbar's commands are not hosted yet
    const target = tabForAction(
      action,
      root.getDocs().map((x) => x.id),
      root.getActiveDoc().id,
    );
    if (target) root.selectTab(target);
  };
  const runActionRef = useRef(runAction);
  runActionRef.current = runAction;
  const handleOpenItemsRef = useRef(handleOpenItems);
  handleOpenItemsRef.current = handleOpenItems;
  const openPathsRef = useRef(openPaths);
  openPathsRef.current = openPaths;

  // 1. View-menu sync.
  const firstViewSync = useRef(true);
  const viewMenu = useRef({ wordWrap: active.lineWrap, ruler: active.ruler, rulerColumn: settings.rulerColumn });
  viewMenu.current = { wordWrap: active.lineWrap, ruler: active.ruler, rulerColumn: settings.rulerColumn };
  useEffect(() => {
    const send = () => {
      const v = viewMenu.current;
      backend.syncViewMenu(v.wordWrap, v.ruler, v.rulerColumn);
    };
    if (firstViewSync.current || document.hasFocus()) send();
    firstViewSync.current = false;
    window.addEventListener("focus", send);
    return () => window.removeEventListener("focus", send);
  }, [active.lineWrap, active.ruler, settings.rulerColumn]);

  // 2. Line-index listeners (only tabs that still use the back end's index).
  useEffect(() => {
    const merge = (path: string, fields: DocumentFields) => root.setDocs((list) => applyIndexEvent(list, path, fields));
    const offProgress = backend.onLineIndexProgress((p) => merge(p.path, { indexingPercent: p.percent }));
    const offComplete = backend.onLineIndexComplete((p) =>
      merge(p.path, { indexingPercent: null, lineCount: p.lineCount }),
    );
    return () => {
      offProgress();
      offComplete();
    };
  }, []);

  // 3. Start-up restore: nothing is restored yet; once the gate is open the
  // restore counts as done and the window reports its tabs.
  useEffect(() => {
    let torn = false;
    (async () => {
      try {
        windowLabel.current = await backend.windowLabel();
      } catch {
        windowLabel.current = "main";
      }
      await startGate.wait();
      if (torn) return;
      restored.current = true;
      restoreDone.open();
      reportState(false);
    })();
    return () => {
      torn = true;
    };
  }, []);

  // 4. Window role and start gate.
  useEffect(() => {
    let torn = false;
    (async () => {
      let label = "main";
      try {
        label = await backend.windowLabel();
      } catch {
        label = "main";
      }
      if (torn) return;
      startGate.open();
      if (label === "main") setUpdateChecksAllowed(true);
    })();
    return () => {
      torn = true;
    };
  }, []);

  const reportState = (save: boolean) => {
    if (!restored.current) return;
    const s = root.windowState();
    const report = backend.reportWindowState(s.label, s.tabs, s.activeTabIndex);
    if (save) report.then(() => backend.saveSession()).catch(() => {});
    else report.catch(() => {});
  };

  // 5. Periodic report and the close guard, registered once: both read the
  // current tabs when they run, so there is never a moment without a guard.
  useEffect(() => {
    const timer = setInterval(() => reportState(true), REPORT_INTERVAL_MS);
    const onUnload = () => reportState(true);
    window.addEventListener("beforeunload", onUnload);
    const offGuard = flows.registerCloseGuard();
    return () => {
      clearInterval(timer);
      window.removeEventListener("beforeunload", onUnload);
      offGuard();
    };
  }, []);

  // 6. Report on tab-path change.
  const pathsKey = docs.map((d) => d.path ?? "").join("\n");
  const firstPaths = useRef(true);
  useEffect(() => {
    if (firstPaths.current) {
      firstPaths.current = false;
      return;
    }
    reportState(false);
  }, [pathsKey]);

  // 7. Dropped files.
  useEffect(() => {
    const off = backend.onDragDrop((e) => {
      if (e.type === "drop") openPathsRef.current(e.paths, "dropped file");
    });
    return off;
  }, []);

  // 8. Open items, taken only after the restore.
  useEffect(() => {
    let torn = false;
    const off = backend.onOpenFiles((items) => handleOpenItemsRef.current(items));
    (async () => {
      await restoreDone.wait();
      if (torn) return;
      try {
        const items = await backend.takePendingOpenFiles();
        if (!torn && Array.isArray(items)) handleOpenItemsRef.current(items);
      } catch {
        // no pending items reach this window; later launches still do
      }
    })();
    return () => {
      torn = true;
      off();
    };
  }, []);

  // 9. Keys of the core actions.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = coreBindings[bindingFromEvent(e)];
      if (!action) return;
      e.preventDefault();
      e.stopPropagation();
      runActionRef.current(action);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  // 11. Re-measure when the zoom changes (the variable is written by the settings).
  useEffect(() => {
    editorRef.current?.getView()?.requestMeasure();
  }, [settings.zoom]);

  // 12. Menu actions addressed to this window.
  useEffect(() => backend.onMenuAction((id) => runActionRef.current(id)), []);

  // Editor callbacks.
  // The tab the editor shows (the active one, once the switch has rendered).
  const shownId = () => editorRef.current?.displayedDocId() ?? root.getActiveDoc().id;
  const onChange = useCallback((text: string) => {
    const id = shownId();
    root.perDoc.editSeq.set(id, (root.perDoc.editSeq.get(id) ?? 0) + 1);
    root.updateDoc(id, { content: text, dirty: true });
  }, []);
  const onCursorChange = useCallback((line: number, column: number) => {
    const d = root.getDoc(shownId());
    if (d && (d.cursorLine !== line || d.cursorColumn !== column)) root.updateDoc(d.id, { cursorLine: line, cursorColumn: column });
  }, []);
  const onDegradedViewportLines = useCallback((first: number, end: number, count: number) => {
    const d = root.getActiveDoc();
    if (d.degraded) flowsRef.current!.onDegradedViewport(d.id, first, end, count);
  }, []);

  const idsKey = docs.map((d) => d.id).join("\u0000");
  const openDocIds = useMemo(() => docs.map((d) => d.id), [idsKey]);
  const tabInfos = useMemo(() => docs.map((d) => ({ id: d.id, title: d.title, dirty: d.dirty })), [docs]);

  const retry = (path: string) => tabs.openDocument(path).catch((err) => failedOpen(path, err));

  const firstQuestion = questions[0];
  // What the find panel, go-to-line and open-path popups are given once they
  // are hosted here (state above: findPanelOpen, findOpenRequest,
  // findNavRequest, goToLineRequest, openPathRequest; settingsTab for the
  // settings dialog; updateChecksAllowed for the update flow).
  const panelCallbacks = {
    locateFileLine: async (fileLine: number): Promise<number | null> => {
      const id = root.getActiveDoc().id;
      root.perDoc.lineLocateInProgress.add(id);
      try {
        return await flows.locateFileLine(fileLine);
      } finally {
        // a task, not a microtask: the panel uses the answer before the tab leaves the set
        setTimeout(() => root.perDoc.lineLocateInProgress.delete(id), 0);
      }
    },
    editState: (docId: string): { seq: number; dirty: boolean } | undefined => {
      const d = root.getDoc(docId);
      return d ? { seq: root.perDoc.editSeq.get(docId) ?? 0, dirty: d.dirty } : undefined;
    },
    replaceContent: (text: string, base: { docId: string; text: string }): boolean => {
      const changed =
        "The document changed while Replace All was running, so nothing was replaced. Run Replace All again.";
      const d = root.getDoc(base.docId);
      if (!d || root.getActiveDoc().id !== base.docId) {
        showToast("error", changed);
        return false;
      }
      const refusal = editRefusal(d);
      if (refusal) {
        showToast("error", refusal);
        return false;
      }
      const editor = editorRef.current;
      const shows = editor?.displayedDocId() === base.docId;
      const current = shows ? (editor!.getView()?.state.doc.toString() ?? d.content) : d.content;
      if (current !== base.text) {
        showToast("error", changed);
        return false;
      }
      if (shows && editor!.replaceDocumentAsEdit(text)) return true;
      root.updateDoc(base.docId, { content: text, dirty: true });
      return true;
    },
    closeFind: () => setFindPanelOpen(false),
    closeGoToLine: () => setGoToLineRequest(null),
    closeOpenPath: () => setOpenPathRequest(null),
    closeSettings: () => setSettingsTab(null),
  };
  const hosted = {
    findPanelOpen,
    findOpenRequest,
    findNavRequest,
    settingsTab,
    goToLineRequest,
    openPathRequest,
    updateChecksAllowed,
    panelCallbacks,
  };
  void hosted;

  return (
    <div className="zorvane-app">
      <TabBar
        tabs={tabInfos}
        activeId={active.id}
        select={(id) => root.selectTab(id)}
        close={(id) => void tabs.closeTab(id)}
        reorder={tabs.reorderTabs}
        newTab={tabs.newTab}
      />
      <LargeFileFindPanel
        visible={findPanelOpen}
        openRequest={findOpenRequest}
        navRequest={findNavRequest}
        view={editorRef.current?.getView() ?? null}
        filePath={active.path ?? ""}
        fileSizeBytes={active.content.length}
        degraded={active.degraded}
        editBlockedReason={editRefusal(active)}
        locateFileLine={async (line) => {
          const local = await panelCallbacks.locateFileLine(line);
          return local === null ? null : local - 1;
        }}
        content={active.content}
        docId={active.id}
        onReplaceContent={panelCallbacks.replaceContent}
        getEditState={(id) => panelCallbacks.editState(id) ?? null}
        onClose={panelCallbacks.closeFind}
        backend={backend}
      />
      <div className="zorvane-editor-container">
        <EditorPane
          ref={editorRef}
          docId={active.id}
          content={active.content}
          mode={active.mode}
          languageName={active.language}
          degraded={active.degraded}
          path={active.path ?? undefined}
          preview={active.mode === "markdown" && active.previewMode}
          readOnly={active.loading || active.placeholder !== null}
          openDocIds={openDocIds}
          lineNumberOffset={active.degraded ? active.windowStart : 0}
          lineWrap={active.lineWrap}
          rulerColumn={active.ruler ? settings.rulerColumn : null}
          onChange={onChange}
          onCursorChange={onCursorChange}
          onDegradedViewportLines={onDegradedViewportLines}
        />
        {active.loading && (
          <div className="zorvane-doc-status" role="status">
            Loading {active.title}…
          </div>
        )}
        {!active.loading && active.placeholder !== null && active.path && (
          <div className="zorvane-doc-status zorvane-doc-status-error" role="alert">
            <span>Read-only placeholder — nothing from this file is loaded, so it can't be saved.</span>
            <button type="button" className="zorvane-toolbar-btn clickable" onClick={() => retry(active.path!)}>
              Retry
            </button>
          </div>
        )}
        {goToLineRequest !== null && (
          <GoToLinePopup
            key={active.id}
            totalLines={goToTotalLines({
              indexingPercent: active.indexingPercent,
              degraded: active.degraded,
              lineCount: active.lineCount,
              editorLines: editorRef.current?.getView()?.state.doc.lines ?? null,
            })}
            indexingPercent={active.indexingPercent}
            openRequest={goToLineRequest}
            onSubmit={(target) => {
              setGoToLineRequest(null);
              void flows.goToFileLine(target.line, target.column ?? undefined);
            }}
            onClose={(reason) => {
              setGoToLineRequest(null);
              if (reason === "escape") editorRef.current?.getView()?.focus();
            }}
          />
        )}
        {openPathRequest !== null && (
          <OpenPathPopup
            openRequest={openPathRequest}
            backend={backend}
            onSubmit={(path) => {
              setOpenPathRequest(null);
              tabs.openDocument(path).then(
                () => requestAnimationFrame(() => editorRef.current?.getView()?.focus()),
                (err) => failedOpen(path, err),
              );
            }}
            onClose={(reason) => {
              setOpenPathRequest(null);
              if (reason === "escape") editorRef.current?.getView()?.focus();
            }}
          />
        )}
      </div>
      {firstQuestion && (
        <ChoiceDialog
          key={firstQuestion.id}
          title={firstQuestion.title}
          body={firstQuestion.body}
          choices={firstQuestion.choices}
          cancelLabel={firstQuestion.cancelLabel}
          onChoose={firstQuestion.resolve}
        />
      )}
      {unsaved && <UnsavedChangesDialog key={unsaved.id} title={unsaved.title} onAnswer={unsaved.resolve} />}
      <ToastHost toasts={toasts} onDismiss={dismissToast} />
    </div>
  );
}
