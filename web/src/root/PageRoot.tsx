// The page of one window: what it is made of (the composed page, its
// hooks) and how it is laid out.
import { useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { backend } from "../backend";
import { editRefusal, newDocumentRecord } from "../docs/records";
import { TabBar } from "../docs/TabBar";
import type { DocumentRecord } from "../docs/types";
import { EditorPane } from "../editor/EditorPane";
import type { EditorPaneHandle } from "../editor/handle";
import { createLiveCursorStore } from "../editor/reports";
import type { Page } from "../page/types";
import { uiChanges } from "../page/ui";
import { MarkdownToolbarView } from "../markdown";
import { toolbarAction } from "./rows/markdownRows";
import { goToTotalLines } from "../panels/goToLine";
import { getSettings, subscribeSettings } from "../settings/store";
import { activeOf } from "../state/core";
import { ChoiceDialog, UnsavedChangesDialog } from "../ui/ChoiceDialog";
import {
  askChoice,
  askUnsaved,
  choiceQueue,
  dismissToast,
  dropStaleUnsaved,
  showToast,
  toastStore,
  unsavedQuestion,
} from "../ui/dialogs";
import { ToastHost } from "../ui/ToastHost";
import { StatusBar, statusBarInputs } from "../statusbar";
import { composePage } from "./compose";
import { editorCallbacks } from "./editorCallbacks";
import { findPanelBridge } from "./findPanelBridge";
import { useCloseGuard } from "./hooks/useCloseGuard";
import { useDroppedFiles } from "./hooks/useDroppedFiles";
import { useIndexEvents } from "./hooks/useIndexEvents";
import { useMenuActions } from "./hooks/useMenuActions";
import { useOpenItems } from "./hooks/useOpenItems";
import { useRemeasure } from "./hooks/useRemeasure";
import { useShortcutKeys } from "./hooks/useShortcutKeys";
import { useMenuAccelerators } from "./hooks/useMenuAccelerators";
import { useStartup } from "./hooks/useStartup";
import { useUpdateChecks } from "./hooks/useUpdateChecks";
import { UpdateToast, updateActions, updateFlow } from "../updates";
import { useViewMenuSync } from "./hooks/useViewMenuSync";
import { useWindowReport } from "./hooks/useWindowReport";
import { tabPathsKey } from "../state/windowState";
import { openOne } from "./opening";
import { runAction } from "./actionTable";
import { pageActions } from "./pageActions";
import { markStartup, reportAfterFirstPaint, useFileFirstPaintMark } from "./startupMarks";
import { FindPanelPart, GoToLinePart, OpenPathPart, SettingsDialogPart, prefetchLazyParts } from "./lazyParts";

const LargeFileFindPanel = FindPanelPart.Part;
const GoToLinePopup = GoToLinePart.Part;
const OpenPathPopup = OpenPathPart.Part;
const SettingsDialog = SettingsDialogPart.Part;

function useStore<T>(store: { get: () => T; subscribe: (l: () => void) => () => void }): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

/** The page, composed once, with the tabs and the active id it renders. */
function usePage(editorRef: React.RefObject<EditorPaneHandle>) {
  const [initial] = useState(() => newDocumentRecord(getSettings()));
  const [docs, setDocs] = useState<readonly DocumentRecord[]>(() => [initial]);
  const [activeId, setActiveId] = useState<string>(initial.id);
  const page = useRef<Page | null>(null);
  if (!page.current) {
    page.current = composePage({
      client: backend,
      initial,
      getEditor: () => editorRef.current,
      onDocs: setDocs,
      onActive: setActiveId,
      showToast,
      askChoice,
      askUnsaved,
      dropStaleQuestions: dropStaleUnsaved,
    });
  }
  return { page: page.current, docs, active: activeOf(docs, activeId) };
}

export function PageRoot() {
  markStartup("react_render");
  // Runs after the editor pane's own layout effect has mounted its view.
  useLayoutEffect(() => {
    reportAfterFirstPaint();
  }, []);
  const editorRef = useRef<EditorPaneHandle>(null);
  const { page, docs, active } = usePage(editorRef);
  const settings = useSyncExternalStore(subscribeSettings, getSettings, getSettings);
  const ui = useStore(page.ui);
  const toasts = useStore(toastStore);
  const questions = useStore(choiceQueue);
  const unsaved = useStore(unsavedQuestion);

  useViewMenuSync(page, { wordWrap: active.lineWrap, ruler: active.ruler, rulerColumn: settings.rulerColumn });
  useIndexEvents(page);
  useStartup(page);
  useUpdateChecks(page, settings.autoUpdateCheck);
  const update = useStore(updateFlow);
  useWindowReport(page, tabPathsKey(docs), active.id);
  useCloseGuard(page);
  useDroppedFiles(page);
  // The lazy parts' chunks would hold up a launched file's first window.
  useOpenItems(page, prefetchLazyParts);
  useShortcutKeys(page, pageActions);
  useMenuAccelerators(page);
  useRemeasure(page, settings.fonts, settings.zoom);
  useMenuActions(page, pageActions);
  useFileFirstPaintMark(active);

  const editor = useMemo(() => editorCallbacks(page), [page]);
  const find = useMemo(() => findPanelBridge(page), [page]);
  const cursor = useMemo(createLiveCursorStore, []);
  const idsKey = docs.map((d) => d.id).join("\u0000");
  const openDocIds = useMemo(() => docs.map((d) => d.id), [idsKey]);
  const tabInfos = useMemo(() => docs.map((d) => ({ id: d.id, title: d.title, dirty: d.dirty })), [docs]);
  const focusEditor = () => page.view()?.focus();
  const closeSettings = useMemo(() => () => page.ui.set(uiChanges.closeSettings), [page]);
  const firstQuestion = questions[0];

  return (
    <div className="zorvane-app">
      <TabBar
        tabs={tabInfos}
        activeId={active.id}
        select={(id) => page.root.selectTab(id)}
        close={(id) => void page.tabs.closeTab(id)}
        reorder={page.tabs.reorderTabs}
        newTab={page.tabs.newTab}
      />
      <MarkdownToolbarView
        mode={active.mode}
        preview={active.previewMode}
        lineWrap={active.lineWrap}
        ruler={active.ruler}
        rulerColumn={settings.rulerColumn}
        findPanelOpen={ui.findPanelOpen}
        onTogglePreview={() => runAction(pageActions, page, "toggle-preview")}
        onToggleWordWrap={() => runAction(pageActions, page, "toggle-word-wrap")}
        onToggleRuler={() => runAction(pageActions, page, "toggle-ruler")}
        onAction={(id) => toolbarAction(page, id)}
      />
      <LargeFileFindPanel
        visible={ui.findPanelOpen}
        openRequest={ui.findOpenRequest}
        navRequest={ui.findNavRequest}
        view={page.view()}
        filePath={active.path ?? ""}
        fileSizeBytes={active.content.length}
        degraded={active.degraded}
        editBlockedReason={editRefusal(active)}
        locateFileLine={find.locateFileLine}
        content={active.content}
        docId={active.id}
        onReplaceContent={find.replaceContent}
        getEditState={find.editState}
        onClose={() => page.ui.set(uiChanges.closeFind)}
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
          readOnly={active.loading || active.placeholder !== null || active.binary}
          openDocIds={openDocIds}
          lineNumberOffset={active.degraded ? active.windowStart : 0}
          lineWrap={active.lineWrap}
          rulerColumn={active.ruler ? settings.rulerColumn : null}
          onChange={editor.onChange}
          onCursorChange={editor.onCursorChange}
          onDegradedViewportLines={editor.onDegradedViewportLines}
          syntaxClient={backend}
          cursorStore={cursor}
        />
        {active.loading && (
          <div className="zorvane-doc-status" role="status">
            Loading {active.title}…
          </div>
        )}
        {!active.loading && active.placeholder !== null && active.path && (
          <div className="zorvane-doc-status zorvane-doc-status-error" role="alert">
            <span>Read-only placeholder — nothing from this file is loaded, so it can't be saved.</span>
            <button type="button" className="zorvane-toolbar-btn clickable" onClick={() => void openOne(page, active.path!)}>
              Retry
            </button>
          </div>
        )}
        {ui.goToLineRequest !== null && (
          <GoToLinePopup
            key={active.id}
            totalLines={goToTotalLines({
              indexingPercent: active.indexingPercent,
              degraded: active.degraded,
              lineCount: active.lineCount,
              editorLines: page.view()?.state.doc.lines ?? null,
            })}
            indexingPercent={active.indexingPercent}
            openRequest={ui.goToLineRequest}
            onSubmit={(target) => {
              page.ui.set(uiChanges.closeGoToLine);
              void page.largeFile.goToFileLine(target.line, target.column ?? undefined);
            }}
            onClose={(reason) => {
              page.ui.set(uiChanges.closeGoToLine);
              if (reason === "escape") focusEditor();
            }}
          />
        )}
        {ui.openPathRequest !== null && (
          <OpenPathPopup
            openRequest={ui.openPathRequest}
            backend={backend}
            onSubmit={(path) => {
              page.ui.set(uiChanges.closeOpenPath);
              void openOne(page, path).then((opened) => {
                if (opened) requestAnimationFrame(focusEditor);
              });
            }}
            onClose={(reason) => {
              page.ui.set(uiChanges.closeOpenPath);
              if (reason === "escape") focusEditor();
            }}
          />
        )}
      </div>
      <StatusBar
        {...statusBarInputs(active)}
        cursor={cursor}
        onModeChange={(mode) => page.tabs.setMode(mode)}
        onLanguageOverride={(language) => page.root.updateDoc(active.id, { language })}
      />
      {ui.settingsTab !== null && (
        <SettingsDialog
          initialTab={ui.settingsTab}
          onClose={closeSettings}
          setMenuAccelerators={page.client.setMenuAccelerators}
          onCheckForUpdates={updateActions.checkNow}
        />
      )}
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
      <ToastHost
        toasts={toasts}
        onDismiss={dismissToast}
        leading={
          update.phase === "idle" ? undefined : (
            <UpdateToast
              state={update}
              onInstall={updateActions.install}
              onLater={updateActions.later}
              onReleaseNotes={updateActions.releaseNotes}
            />
          )
        }
      />
    </div>
  );
}
