// The single editor of a window: shows the active tab in one CodeMirror view
// and keeps the other tabs' states (undo history, selection) for switching back.
import { forwardRef, useEffect, useImperativeHandle, useLayoutEffect, useRef } from "react";
import { EditorSelection, type Compartment, type EditorState, type Extension, type StateEffect, type Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { EditorMode } from "../docs/types";
import { markOpen } from "../docs/openMarks";
import { tableWidthsForExport } from "../markdown";
import type { EditorPaneHandle, ExternalChange } from "./handle";
import { dispatchExternalChanges, externalChange } from "./history";
import { pinInView } from "./keepInView";
import { layoutEffects } from "./layout";
import { createEditorReports, type EditorReports, type LiveCursorStore } from "./reports";
import { LanguageCompartment, loadLanguage } from "./language";
import { MarkdownLanguageCompartment, loadMarkdown, loadedMarkdown } from "./markdownLoader";
import {
  createEditorState,
  LineNumbersCompartment,
  lineNumberGutter,
  minimalDiff,
  viewportLines,
} from "./state";
import { HighlightBridgeController, type ShownDocument, type SyntaxClient } from "../syntax";

export const MAX_CACHED_CHARS = 8_000_000;

export interface EditorPaneProps {
  docId: string;
  content: string;
  mode: EditorMode;
  languageName?: string;
  degraded?: boolean;
  preview?: boolean;
  path?: string;
  onDegradedViewportLines?: (firstLine: number, endLine: number, lineCount: number) => void;
  onChange?: (text: string) => void;
  onCursorChange?: (line: number, column: number) => void;
  readOnly?: boolean;
  openDocIds?: readonly string[];
  lineNumberOffset?: number;
  lineWrap?: boolean;
  rulerColumn?: number | null;
  /** Back-end highlighting of large code documents; none without it. */
  syntaxClient?: SyntaxClient;
  /** Follows the cursor at every move (the status bar), where `onCursorChange` is held back. */
  cursorStore?: LiveCursorStore;
}

interface CachedState {
  state: EditorState;
  configKey: string;
  scroll: StateEffect<unknown> | null;
}

export function configKeyOf(p: Pick<EditorPaneProps, "mode" | "languageName" | "degraded" | "preview" | "readOnly">): string {
  return JSON.stringify([p.mode, p.languageName ?? "", !!p.degraded, !!p.preview, !!p.readOnly]);
}

export const EditorPane = forwardRef<EditorPaneHandle, EditorPaneProps>(function EditorPane(props, ref) {
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const displayed = useRef<{ docId: string; configKey: string } | null>(null);
  const cache = useRef(new Map<string, CachedState>());
  const lastContent = useRef<string>(props.content);
  // The text sent before the last one: a render may still bring it back
  // after a newer text was sent from inside that render's own effects.
  const sentBefore = useRef<string | null>(null);
  const offset = useRef<number>(props.lineNumberOffset ?? 0);
  const highlight = useRef<HighlightBridgeController | null>(null);
  if (!highlight.current && props.syntaxClient) {
    highlight.current = new HighlightBridgeController(props.syntaxClient, () => viewRef.current);
  }
  const shownDocument = (p: EditorPaneProps): ShownDocument => ({
    docId: p.docId,
    path: p.path,
    mode: p.mode,
    degraded: !!p.degraded,
    language: p.languageName,
  });

  const degradedNow = () => !!propsRef.current.degraded;

  const reportViewport = (view: EditorView) => {
    if (!degradedNow()) return;
    propsRef.current.onDegradedViewportLines?.(...viewportLines(view));
  };

  const setOffset = (view: EditorView | null, value: number) => {
    if (offset.current === value) return;
    offset.current = value;
    view?.dispatch({ effects: LineNumbersCompartment.reconfigure(lineNumberGutter()) });
  };

  const cursorOf = (view: EditorView): [number, number] => {
    const head = view.state.selection.main.head;
    const line = view.state.doc.lineAt(head);
    return [line.number, head - line.from + 1];
  };

  // The user's edits and moves reach the root held back (see reports.ts); the
  // root flushes them before it reads its tabs.
  const reports = useRef<EditorReports | null>(null);
  if (!reports.current) {
    reports.current = createEditorReports({
      sendText: () => {
        const view = viewRef.current;
        if (!view) return;
        const text = view.state.doc.toString();
        sentBefore.current = lastContent.current;
        lastContent.current = text;
        propsRef.current.onChange?.(text);
      },
      sendCursor: () => {
        const view = viewRef.current;
        if (view) propsRef.current.onCursorChange?.(...cursorOf(view));
      },
    });
  }
  /** Sends what is held; returns the text sent, or null when no edit was held. */
  const flushReports = (): string | null => {
    const r = reports.current!;
    const edit = r.hasEdit();
    r.flush();
    return edit ? lastContent.current : null;
  };

  // The cursor of a document just shown reaches the status bar after this
  // commit, not from inside it: a store change in a layout effect re-renders
  // its readers at once and runs every pending effect of the commit first,
  // which held back the first paint of a new tab. Until then the status bar
  // shows the record's own position; a move made meanwhile wins.
  const showCursorLater = (store: LiveCursorStore | undefined, docId: string, [line, column]: [number, number]) => {
    if (!store) return;
    const before = store.get();
    setTimeout(() => {
      if (store.get() === before && displayed.current?.docId === docId) store.set({ docId, line, column });
    }, 0);
  };

  const afterBatch = (view: EditorView, trs: readonly Transaction[]) => {
    const changed = trs.some((t) => t.docChanged);
    const userEdit = changed && !trs.every((t) => t.annotation(externalChange) === true);
    if (changed && !userEdit) {
      // a change the page made: it stores the text itself; what the user did
      // before it is sent first
      reports.current!.flush();
      lastContent.current = view.state.doc.toString();
      sentBefore.current = null;
    }
    if (userEdit) reports.current!.edited();
    else if (changed || trs.some((t) => t.selection !== undefined)) reports.current!.moved();
    if (changed || trs.some((t) => t.selection !== undefined)) {
      const id = displayed.current?.docId;
      if (id !== undefined) {
        const [line, column] = cursorOf(view);
        propsRef.current.cursorStore?.set({ docId: id, line, column });
      }
    }
  };

  const ensureView = (): EditorView => {
    if (viewRef.current) return viewRef.current;
    const view = new EditorView({
      parent: hostRef.current!,
      dispatchTransactions: (trs, v) => {
        const before = v.state.doc;
        v.update(trs);
        afterBatch(v, trs);
        highlight.current?.collect(v, trs, before);
      },
    });
    viewRef.current = view;
    return view;
  };

  const buildState = (p: EditorPaneProps, selection?: { anchor: number }, text: string = p.content) =>
    createEditorState({
      text,
      mode: p.mode,
      languageName: p.languageName,
      degraded: !!p.degraded,
      onViewport: (first, end, count) => {
        if (propsRef.current.degraded) propsRef.current.onDegradedViewportLines?.(first, end, count);
      },
      preview: !!p.preview,
      getPath: () => propsRef.current.path,
      readOnly: !!p.readOnly,
      getLineOffset: () => offset.current,
      layout: { wrap: p.lineWrap ?? true, ruler: p.rulerColumn ?? null },
      selection,
    });

  // Showing a document.
  useLayoutEffect(() => {
    const p = propsRef.current;
    const configKey = configKeyOf(p);
    const view = viewRef.current;
    const shown = displayed.current;
    if (view && shown && shown.docId === p.docId && shown.configKey === configKey) return;
    markOpen("editor-show");
    // held edits belong to the document shown until now, and are newer than
    // the content this render brings for it
    const held = flushReports();
    const content = held !== null && shown && shown.docId === p.docId ? held : p.content;

    if (view && shown && shown.docId !== p.docId) {
      const stillOpen = !p.openDocIds || p.openDocIds.includes(shown.docId);
      if (stillOpen && view.state.doc.length <= MAX_CACHED_CHARS) {
        cache.current.set(shown.docId, { state: view.state, configKey: shown.configKey, scroll: view.scrollSnapshot() });
      }
    }
    const cached = cache.current.get(p.docId);
    cache.current.delete(p.docId);
    let state: EditorState;
    let reused = false;
    let scroll: StateEffect<unknown> | null = null;
    if (cached && cached.configKey === configKey) {
      state = cached.state;
      scroll = cached.scroll;
      reused = true;
    } else {
      let selection: { anchor: number } | undefined;
      if (view && shown && shown.docId === p.docId) {
        selection = { anchor: Math.min(view.state.selection.main.head, content.length) };
      }
      state = buildState(p, selection, content);
      markOpen("editor-state-built");
    }
    offset.current = p.lineNumberOffset ?? 0;
    const v = ensureView();
    v.setState(state);
    markOpen("editor-view-set");
    highlight.current?.showing(shownDocument(p));
    displayed.current = { docId: p.docId, configKey };
    if (scroll) v.dispatch({ effects: scroll });
    if (reused && state.doc.toString() !== p.content) {
      dispatchExternalChanges(v, [minimalDiff(state.doc.toString(), p.content)]);
    }
    // offsets may differ from what the reused state last drew
    if (reused) v.dispatch({ effects: LineNumbersCompartment.reconfigure(lineNumberGutter()) });
    lastContent.current = content;
    // the same document with its held text just sent: this render's content
    // is the text sent before it
    if (content === p.content) sentBefore.current = null;
    showCursorLater(p.cursorStore, p.docId, cursorOf(v));

    // A language that was not loaded when the state was built comes in
    // through its compartment: into the view, or into the document's cached
    // state when another document is shown by then.
    const fillWhenLoaded = (load: Promise<Extension>, compartment: Compartment) => {
      const docId = p.docId;
      load.then(
        (support) => {
          const now = viewRef.current;
          if (now && displayed.current?.docId === docId && displayed.current.configKey === configKey) {
            now.dispatch({ effects: compartment.reconfigure(support) });
            return;
          }
          const entry = cache.current.get(docId);
          if (entry && entry.configKey === configKey) {
            entry.state = entry.state.update({ effects: compartment.reconfigure(support) }).state;
          }
        },
        () => {},
      );
    };
    if (!reused && p.mode === "code" && !p.degraded && p.languageName)
      fillWhenLoaded(loadLanguage(p.languageName), LanguageCompartment);
    if (!reused && p.mode === "markdown" && !p.degraded && !loadedMarkdown())
      fillWhenLoaded(loadMarkdown(), MarkdownLanguageCompartment);
    if (p.degraded) reportViewport(v);
  }, [props.docId, props.mode, props.languageName, props.degraded, props.preview, props.readOnly]);

  // Back-end highlighting: a full pass whenever what decides it changes, and
  // whenever the state was rebuilt (a read-only or preview change), which
  // leaves it without marks.
  useLayoutEffect(() => {
    highlight.current?.fullPass(shownDocument(propsRef.current));
  }, [props.docId, props.mode, props.languageName, props.degraded, props.path, props.preview, props.readOnly]);

  // Layout.
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    const effects = layoutEffects(view, { wrap: props.lineWrap ?? true, ruler: props.rulerColumn ?? null });
    if (effects) view.dispatch({ effects });
  }, [
    props.docId,
    props.mode,
    props.languageName,
    props.degraded,
    props.preview,
    props.readOnly,
    props.lineWrap,
    props.rulerColumn,
  ]);

  // Line-number offset from the root.
  useLayoutEffect(() => {
    setOffset(viewRef.current, props.lineNumberOffset ?? 0);
  }, [props.lineNumberOffset]);

  // Content from the root.
  useLayoutEffect(() => {
    const view = viewRef.current;
    const content = props.content;
    if (!view || content === lastContent.current || content === sentBefore.current) return;
    reports.current!.flush();
    const current = view.state.doc.toString();
    if (current !== content) dispatchExternalChanges(view, [minimalDiff(current, content)]);
    lastContent.current = content;
    sentBefore.current = null;
  }, [props.content]);

  // Cache pruning.
  const idsKey = props.openDocIds ? props.openDocIds.join("\u0000") : null;
  useEffect(() => {
    const ids = propsRef.current.openDocIds;
    if (!ids) return;
    const keep = new Set(ids);
    for (const id of [...cache.current.keys()]) if (!keep.has(id)) cache.current.delete(id);
  }, [idsKey]);

  // The view goes with the pane.
  useEffect(
    () => () => {
      // the page goes with it: nobody is left to read what is held
      reports.current!.cancel();
      viewRef.current?.destroy();
      viewRef.current = null;
      displayed.current = null;
      cache.current.clear();
    },
    [],
  );

  useImperativeHandle(
    ref,
    (): EditorPaneHandle => ({
      getView: () => viewRef.current,
      getScrollTop: () => viewRef.current?.scrollDOM.scrollTop ?? 0,
      goToLine: (line, column) => {
        const view = viewRef.current;
        if (!view) return;
        const doc = view.state.doc;
        const n = Math.min(Math.max(1, Math.floor(line) || 1), doc.lines);
        const l = doc.line(n);
        const col = column === undefined ? 0 : Math.min(Math.max(0, Math.floor(column) - 1), l.length);
        const pos = l.from + col;
        view.dispatch({
          selection: EditorSelection.cursor(pos),
          effects: [EditorView.scrollIntoView(pos, { y: "center" }), pinInView.of(pos)],
        });
        view.focus();
      },
      displayedDocId: () => (viewRef.current ? (displayed.current?.docId ?? null) : null),
      applyExternalChanges: (changes: readonly ExternalChange[], options = {}) => {
        const view = viewRef.current;
        if (!view) return null;
        reports.current!.flush();
        if (options.lineNumberOffset !== undefined) setOffset(view, options.lineNumberOffset);
        if (changes.length > 0) dispatchExternalChanges(view, changes, { keepPlace: degradedNow() });
        return view.state.doc.toString();
      },
      replaceDocumentAsEdit: (text: string) => {
        const view = viewRef.current;
        if (!view) return false;
        const current = view.state.doc.toString();
        if (current !== text) view.dispatch({ changes: minimalDiff(current, text) });
        reports.current!.flush();
        return true;
      },
      resetHistory: (docId: string) => {
        const view = viewRef.current;
        if (view && displayed.current?.docId === docId) dispatchExternalChanges(view, [], { resetHistory: true });
        else cache.current.delete(docId);
      },
      tableWidthsForExport: () => tableWidthsForExport(viewRef.current?.state),
      flushReports: () => void flushReports(),
    }),
    [],
  );

  return (
    <div
      ref={hostRef}
      className="zorvane-editor-pane"
      data-mode={props.mode}
      data-degraded={props.degraded ? "true" : "false"}
    />
  );
});
