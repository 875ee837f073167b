// Moves a degraded tab's window of lines: follows what the editor shows,
// brings far lines in for go-to-line and the large-file find panel. All of it
// reads the root's mirrors whenever it resumes after a fetch.
import { errorText } from "../backend/client";
import type { DocumentRecord } from "../docs/types";
import type { EditorPaneHandle } from "../editor/handle";
import type { RootApi } from "../state/api";
import type { ToastKind } from "../ui/dialogs";
import { goToFarLimit, planGoTo, planWindow, trimWindow, windowConfig, windowContains, type LineRange } from "./planner";
import {
  fileLineToBufferLine,
  isWindowClean,
  replaceWindow,
  spliceWindow,
  visibleToFileLines,
  type LineWindow,
  type SpliceResult,
} from "./splicer";

export interface LoaderDeps {
  root: RootApi;
  client: { getLineRange(path: string, startLine: number, endLine: number): Promise<{ lines: string[] }> };
  showToast(kind: ToastKind, message: string): number;
  /** Next animation frame (tests give their own). */
  nextFrame?: () => Promise<void>;
}

export interface ExpectedWindow {
  start: number;
  end: number;
  generation: number;
}

export interface LocatedLine {
  /** 0-based line within the editor's text. */
  local: number;
  fetched: boolean;
}

const defaultNextFrame = (): Promise<void> =>
  new Promise((resolve) => {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 16);
  });

function windowOf(r: DocumentRecord): LineRange {
  return { start: r.windowStart, end: r.windowEnd };
}

function lineWindowOf(r: DocumentRecord, text = r.content): LineWindow {
  return { window: windowOf(r), original: r.windowOriginal ?? [], text };
}

/** Waits until the editor shows `getText()`; false when it does not within
 *  `tries` animation frames or the wait stops being wanted. */
export async function waitForEditorText(
  getView: () => { state: { doc: { length: number; toString(): string } } } | null,
  getText: () => string | null,
  wanted: () => boolean = () => true,
  tries = 30,
  nextFrame: () => Promise<void> = defaultNextFrame,
): Promise<boolean> {
  for (let i = 0; i < tries; i++) {
    if (!wanted()) return false;
    const text = getText();
    if (text === null) return false;
    const view = getView();
    if (view && view.state.doc.length === text.length && view.state.doc.toString() === text) return true;
    await nextFrame();
  }
  return false;
}

export function createLargeFileLoader(deps: LoaderDeps) {
  const { root, client } = deps;
  const nextFrame = deps.nextFrame ?? defaultNextFrame;
  const perDoc = root.perDoc;
  /** Last visible file lines per tab. */
  const visibleTargets = new Map<string, LineRange>();
  /** The window being dispatched to the editor, which reports its viewport
   *  before the record holds the new window. */
  let pendingSplice: { docId: string; window: LineRange } | null = null;

  const editorShowing = (docId: string): EditorPaneHandle | null => {
    const editor = root.getEditor();
    return editor && editor.displayedDocId() === docId ? editor : null;
  };

  const onDegradedViewport = (docId: string, first: number, end: number, bufferLines: number): void => {
    const rec = root.getDoc(docId);
    if (!rec || !rec.degraded || !rec.path) return;
    const splicing = pendingSplice && pendingSplice.docId === docId ? pendingSplice : null;
    // An editor still showing other text (the empty text of a tab whose first
    // window is on its way in) says nothing about where in the window the
    // view is: mapped onto the window it would look like the window's end.
    const view = splicing ? null : editorShowing(docId)?.getView();
    if (view && view.state.doc.length !== rec.content.length) return;
    const window = splicing ? splicing.window : windowOf(rec);
    visibleTargets.set(docId, visibleToFileLines(window, bufferLines, first, end));
    void runLoader(docId, rec.path);
  };

  const applyWindowChange = (
    docId: string,
    expected: ExpectedWindow,
    build: (w: LineWindow) => SpliceResult | null,
  ): SpliceResult | null => {
    const rec = root.getDoc(docId);
    if (!rec || rec.windowOriginal === null || perDoc.windowSaveInProgress.has(docId)) return null;
    if (rec.windowStart !== expected.start || rec.windowEnd !== expected.end || rec.fileGeneration !== expected.generation)
      return null;
    const editor = editorShowing(docId);
    const live = editor?.getView()?.state.doc.toString();
    // An editor that has not caught up with the record yet (the first window
    // still on its way in) would be spliced as if its text were the window's;
    // its next viewport report runs the loader again.
    if (live !== undefined && live !== rec.content) return null;
    const result = build(lineWindowOf(rec, live ?? rec.content));
    if (!result) return null;
    let text: string;
    pendingSplice = { docId, window: result.next.window };
    try {
      text = editor
        ? (editor.applyExternalChanges(result.changes, { lineNumberOffset: result.next.window.start }) ?? result.next.text)
        : result.next.text;
    } finally {
      pendingSplice = null;
    }
    root.updateDoc(docId, {
      content: text,
      windowStart: result.next.window.start,
      windowEnd: result.next.window.end,
      windowOriginal: result.next.original,
    });
    return result;
  };

  const fetchLines = async (path: string, range: LineRange | null): Promise<string[] | null> => {
    if (!range) return null;
    const r = await client.getLineRange(path, range.start, range.end);
    return r.lines;
  };

  const runLoader = async (docId: string, path: string): Promise<void> => {
    if (perDoc.loaderRunning.has(docId)) return;
    perDoc.loaderRunning.add(docId);
    try {
      // Let a window change being dispatched right now land in the record first.
      await Promise.resolve();
      for (;;) {
        const target = visibleTargets.get(docId);
        const rec = root.getDoc(docId);
        if (!target || !rec || !rec.degraded || rec.path !== path || rec.windowOriginal === null) return;
        if (perDoc.windowSaveInProgress.has(docId) || perDoc.lineLocateInProgress.has(docId)) return;
        const expected = { start: rec.windowStart, end: rec.windowEnd, generation: rec.fileGeneration };
        const plan = planWindow(windowOf(rec), target, rec.lineCount);
        if (plan.kind === "noop") return;
        if (plan.kind === "reset") {
          // never throw edited lines away
          if (!isWindowClean(lineWindowOf(rec))) return;
          const lines = (await fetchLines(path, plan.fetch)) ?? [];
          // past the end of a file whose length is not known yet: keep what is shown
          if (lines.length === 0) return;
          const applied = applyWindowChange(docId, expected, (w) =>
            isWindowClean(w) ? replaceWindow(w, plan.fetch.start, lines) : null,
          );
          if (!applied) return;
          continue;
        }
        const [before, after] = await Promise.all([fetchLines(path, plan.fetchBefore), fetchLines(path, plan.fetchAfter)]);
        const gotBefore = before?.length ?? 0;
        const gotAfter = after?.length ?? 0;
        // Nothing new (the end of a file whose length is not known yet):
        // keep the window as it is rather than trim it for lines that never came.
        if (gotBefore === 0 && gotAfter === 0) return;
        const askedBefore = plan.fetchBefore ? plan.fetchBefore.end - plan.fetchBefore.start : 0;
        const askedAfter = plan.fetchAfter ? plan.fetchAfter.end - plan.fetchAfter.start : 0;
        let targetRange = plan.next;
        if (gotBefore < askedBefore || gotAfter < askedAfter) {
          // fewer lines than planned: trim against what actually arrived
          const grown = { start: rec.windowStart - gotBefore, end: rec.windowEnd + gotAfter };
          const seen = visibleTargets.get(docId) ?? target;
          targetRange = trimWindow(grown, seen, windowConfig.overscan, windowConfig.maxLines);
        }
        const applied = applyWindowChange(docId, expected, (w) => spliceWindow(w, before, after, targetRange));
        if (!applied || !applied.progressed) return;
      }
    } catch (err) {
      console.error("[Zorvane] loading more of a large file failed", err);
    } finally {
      perDoc.loaderRunning.delete(docId);
    }
  };

  const loadLineIntoWindow = async (line: number): Promise<LocatedLine | null> => {
    const active = root.getDocs().length > 0 ? root.getActiveDoc() : undefined;
    if (!active) return null;
    if (!active.degraded || !active.path) return { local: line, fetched: false };
    const id = active.id;
    const path = active.path;
    if (windowContains(windowOf(active), line)) {
      const local = active.windowOriginal === null ? line - active.windowStart : fileLineToBufferLine(lineWindowOf(active), line);
      return { local, fetched: false };
    }
    if (active.windowOriginal === null || perDoc.windowSaveInProgress.has(id)) return null;
    const above = line < active.windowStart;
    const distance = above ? active.windowStart - line : line - active.windowEnd + 1;
    const clean = isWindowClean(lineWindowOf(active));
    if (!clean && distance > goToFarLimit) {
      deps.showToast(
        "error",
        `Line ${(line + 1).toLocaleString()} is far outside the loaded part of this large file, which has unsaved changes. Save first, then go to the line.`,
      );
      return null;
    }
    const expected = { start: active.windowStart, end: active.windowEnd, generation: active.fileGeneration };
    let applied: SpliceResult | null;
    try {
      if (clean) {
        const plan = planGoTo(line, Math.max(1, active.windowEnd - active.windowStart), active.lineCount);
        const fetch = plan.kind === "reset" ? plan.fetch : plan.next;
        const lines = (await fetchLines(path, fetch)) ?? [];
        // a line past the end of the file (its length not known yet): the
        // window stays as it is rather than become an empty window there
        if (lines.length === 0) return null;
        applied = applyWindowChange(id, expected, (w) => (isWindowClean(w) ? replaceWindow(w, fetch.start, lines) : null));
      } else {
        const [before, after] = await Promise.all([
          fetchLines(path, above ? { start: Math.max(0, line - windowConfig.overscan), end: active.windowStart } : null),
          fetchLines(path, above ? null : { start: active.windowEnd, end: line + windowConfig.overscan }),
        ]);
        applied = applyWindowChange(id, expected, (w) =>
          spliceWindow(w, before, after, {
            start: w.window.start - (before?.length ?? 0),
            end: w.window.end + (after?.length ?? 0),
          }),
        );
      }
    } catch (err) {
      deps.showToast("error", `Couldn't load line ${line + 1}: ${errorText(err)}`);
      return null;
    }
    if (!applied || !windowContains(applied.next.window, line)) return null;
    return { local: fileLineToBufferLine(applied.next, line), fetched: true };
  };

  const locateFileLine = async (docId: string, line: number): Promise<number | null> => {
    const first = await loadLineIntoWindow(line);
    if (!first) return null;
    if (!first.fetched) return first.local;
    const shown = await waitForEditorText(
      () => root.getEditor()?.getView() ?? null,
      () => root.getDoc(docId)?.content ?? null,
      () => root.getActiveId() === docId,
      30,
      nextFrame,
    );
    if (!shown) return null;
    const again = await loadLineIntoWindow(line);
    return again && !again.fetched ? again.local : null;
  };

  const goToFileLine = async (line: number, column?: number): Promise<void> => {
    const line0 = Math.max(0, Math.floor(line) - 1);
    if (root.getDocs().length === 0) return;
    const active = root.getActiveDoc();
    const editor = root.getEditor();
    if (!active.degraded || !active.path) {
      editor?.goToLine(line, column);
      return;
    }
    const id = active.id;
    perDoc.lineLocateInProgress.add(id);
    try {
      const local = await locateFileLine(id, line0);
      const now = root.getEditor();
      if (local === null) now?.getView()?.focus();
      else now?.goToLine(local + 1, column);
    } finally {
      perDoc.lineLocateInProgress.delete(id);
    }
  };

  /** The find panel's locate: the active tab, 1-based result within the
   *  editor; the tab stays marked until the panel has used the result. */
  const locateForFindPanel = async (fileLine: number): Promise<number | null> => {
    const id = root.getActiveDoc().id;
    perDoc.lineLocateInProgress.add(id);
    try {
      const local = await locateFileLine(id, fileLine);
      return local === null ? null : local + 1;
    } finally {
      setTimeout(() => perDoc.lineLocateInProgress.delete(id), 0);
    }
  };

  return {
    onDegradedViewport,
    applyWindowChange,
    runLoader,
    loadLineIntoWindow,
    locateFileLine,
    goToFileLine,
    locateForFindPanel,
    /** For tests and diagnostics. */
    visibleTarget: (docId: string): LineRange | undefined => visibleTargets.get(docId),
  };
}

export type LargeFileLoader = ReturnType<typeof createLargeFileLoader>;
