// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { act, createRef } from "react";
import { redoDepth, undo, undoDepth } from "@codemirror/commands";
import { EditorPane, type EditorPaneProps } from "./EditorPane";
import type { EditorPaneHandle } from "./handle";
import { mountRoot } from "../testing/react";
import { createLiveCursorStore, REPORT_DELAY_MS } from "./reports";

// jsdom has no layout; the editor measures text through these
const noRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: function* () {} });
(Range.prototype as unknown as { getClientRects: unknown }).getClientRects = noRects;
(Range.prototype as unknown as { getBoundingClientRect: unknown }).getBoundingClientRect = () => new DOMRect();

function mount(initial: Omit<EditorPaneProps, "onChange" | "onCursorChange">) {
  const { root } = mountRoot();
  const ref = createRef<EditorPaneHandle>();
  const changes: string[] = [];
  /** [doc shown when it came, text] */
  const changedDocs: [string | null, string][] = [];
  const cursors: [number, number][] = [];
  let props: EditorPaneProps = { ...initial };
  const render = () => act(() => root.render(<EditorPane ref={ref} {...props} />));
  props.onChange = (t) => {
    changes.push(t);
    changedDocs.push([ref.current!.displayedDocId(), t]);
    props = { ...props, content: t };
  };
  props.onCursorChange = (line, column) => cursors.push([line, column]);
  const set = (more: Partial<EditorPaneProps>) => {
    props = { ...props, ...more };
    render();
  };
  render();
  const view = () => ref.current!.getView()!;
  const type = (at: number, text: string) =>
    act(() => view().dispatch({ changes: { from: at, insert: text }, userEvent: "input.type" }));
  // what the root does before it reads its tabs
  const flush = () => act(() => ref.current!.flushReports!());
  return { ref, view, changes, changedDocs, cursors, set, type, flush, text: () => view().state.doc.toString() };
}

const ids = ["doc-1", "doc-2", "doc-3"];

describe("EditorPane", () => {
  it("keeps a tab's undo history across a switch and reports only the user's edits", () => {
    const p = mount({ docId: "doc-1", content: "hello\nworld", mode: "plaintext", openDocIds: ids });
    p.type(5, "!");
    p.flush();
    expect(p.changes).toEqual(["hello!\nworld"]);
    p.set({ docId: "doc-2", content: "second" });
    expect(p.text()).toBe("second");
    expect(p.ref.current!.displayedDocId()).toBe("doc-2");
    p.set({ docId: "doc-1", content: "hello!\nworld" });
    expect(undoDepth(p.view().state)).toBe(1);
    // text handed in from outside: a tail insertion keeps history, no onChange
    p.set({ content: "hello!\nworld\nmore" });
    expect(p.changes).toHaveLength(1);
    expect(undoDepth(p.view().state)).toBe(1);
    undo(p.view());
    expect(p.text()).toBe("hello\nworld\nmore");
  });

  it("catches a cached state up with text that changed while it was hidden", () => {
    const p = mount({ docId: "doc-1", content: "a\nb", mode: "plaintext", openDocIds: ids });
    p.type(0, "x");
    p.set({ docId: "doc-2", content: "other" });
    p.set({ docId: "doc-1", content: "replaced entirely" });
    expect(p.text()).toBe("replaced entirely");
    expect(undoDepth(p.view().state) + redoDepth(p.view().state)).toBe(0);
    expect(p.changes).toHaveLength(1);
  });

  it("rebuilds the state on a mode change, keeping the cursor clamped", () => {
    const p = mount({ docId: "doc-1", content: "abc\ndef", mode: "plaintext", openDocIds: ids });
    p.type(7, "g");
    act(() => p.view().dispatch({ selection: { anchor: 8 } }));
    p.set({ mode: "code", languageName: "JavaScript" });
    expect(undoDepth(p.view().state)).toBe(0);
    expect(p.view().state.selection.main.head).toBe(8);
  });

  it.each([
    [0, undefined, 0],
    [1, 3, 2],
    [2, 999, 7],
    [99, 1, 4],
    [2, 0, 4],
  ])("goToLine(%d, %s) puts the cursor at %d", (line, column, want) => {
    const p = mount({ docId: "doc-1", content: "abc\ndef", mode: "plaintext" });
    act(() => p.ref.current!.goToLine(line, column));
    expect(p.view().state.selection.main.head).toBe(want);
  });

  it("replaceDocumentAsEdit is an ordinary undoable edit, and nothing for equal text", () => {
    const p = mount({ docId: "doc-1", content: "same", mode: "plaintext" });
    act(() => expect(p.ref.current!.replaceDocumentAsEdit("same")).toBe(true));
    expect(p.changes).toHaveLength(0);
    act(() => expect(p.ref.current!.replaceDocumentAsEdit("changed")).toBe(true));
    // sent at once, as the find panel's replacement expects
    expect(p.changes).toEqual(["changed"]);
    expect(undoDepth(p.view().state)).toBe(1);
  });

  it("resetHistory empties the shown tab's history and drops a hidden tab's state", () => {
    const p = mount({ docId: "doc-1", content: "one", mode: "plaintext", openDocIds: ids });
    p.type(3, "!");
    act(() => p.ref.current!.resetHistory("doc-1"));
    expect(p.text()).toBe("one!");
    expect(undoDepth(p.view().state)).toBe(0);
    p.type(0, "x");
    p.set({ docId: "doc-2", content: "two" });
    act(() => p.ref.current!.resetHistory("doc-1"));
    p.set({ docId: "doc-1", content: "xone!" });
    expect(undoDepth(p.view().state)).toBe(0);
  });

  it("sends the first edit at once and holds what follows for the delay; the status bar's cursor at every key", () => {
    vi.useFakeTimers();
    try {
      const cursor = createLiveCursorStore();
      const p = mount({ docId: "doc-1", content: "ab\ncd", mode: "plaintext", cursorStore: cursor });
      p.type(2, "x");
      expect(p.changes).toEqual(["abx\ncd"]);
      expect(p.cursors).toEqual([[1, 1]]);
      p.type(3, "y");
      act(() => p.view().dispatch({ selection: { anchor: 7 } }));
      expect(p.changes).toHaveLength(1);
      expect(p.cursors).toHaveLength(1);
      expect(cursor.get()).toEqual({ docId: "doc-1", line: 2, column: 3 });
      act(() => void vi.advanceTimersByTime(REPORT_DELAY_MS - 1));
      expect(p.changes).toHaveLength(1);
      act(() => void vi.advanceTimersByTime(1));
      expect(p.changes).toEqual(["abx\ncd", "abxy\ncd"]);
      expect(p.cursors).toEqual([
        [1, 1],
        [2, 3],
      ]);
      // held again for one more spell, then quiet: the next move goes at once
      act(() => p.view().dispatch({ selection: { anchor: 0 } }));
      expect(p.cursors).toHaveLength(2);
      p.flush();
      expect(p.cursors).toHaveLength(3);
      act(() => void vi.advanceTimersByTime(2 * REPORT_DELAY_MS));
      act(() => p.view().dispatch({ selection: { anchor: 1 } }));
      expect(p.cursors).toEqual([
        [1, 1],
        [2, 3],
        [1, 1],
        [1, 2],
      ]);
      expect(p.changes).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("gives the status bar a shown document's cursor after the commit that showed it; a move meanwhile wins", () => {
    vi.useFakeTimers();
    try {
      const cursor = createLiveCursorStore();
      const p = mount({ docId: "doc-1", content: "ab\ncd", mode: "plaintext", cursorStore: cursor });
      expect(cursor.get()).toBeNull();
      act(() => void vi.advanceTimersByTime(0));
      expect(cursor.get()).toEqual({ docId: "doc-1", line: 1, column: 1 });
      p.set({ docId: "doc-2", content: "x\ny\nz" });
      act(() => p.view().dispatch({ selection: { anchor: 4 } }));
      act(() => void vi.advanceTimersByTime(0));
      expect(cursor.get()).toEqual({ docId: "doc-2", line: 3, column: 1 });
    } finally {
      vi.useRealTimers();
    }
  });

  it("sends an edit at once after a cursor move, whose spell holds only moves", () => {
    vi.useFakeTimers();
    try {
      const p = mount({ docId: "doc-1", content: "alpha", mode: "plaintext" });
      act(() => p.view().dispatch({ selection: { anchor: 2 } }));
      act(() => p.view().dispatch({ selection: { anchor: 0 } }));
      expect(p.cursors).toEqual([[1, 3]]);
      p.type(0, "E");
      expect(p.changes).toEqual(["Ealpha"]);
      expect(p.cursors).toEqual([[1, 3]]);
      act(() => void vi.advanceTimersByTime(REPORT_DELAY_MS));
      expect(p.cursors).toEqual([
        [1, 3],
        [1, 1],
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["a switch to another tab", { docId: "doc-2", content: "other" }, "other"],
    ["a rebuild of the same tab (read-only)", { readOnly: true }, "one!"],
    ["a rebuild of the same tab (mode)", { mode: "code" as const, languageName: "JavaScript" }, "one!"],
  ])("held typing is sent for the tab it was typed in before %s", (_what, change, shown) => {
    const p = mount({ docId: "doc-1", content: "on", mode: "plaintext", openDocIds: ids });
    p.type(2, "e");
    p.type(3, "!");
    p.set(change);
    expect(p.changedDocs).toEqual([
      ["doc-1", "one"],
      ["doc-1", "one!"],
    ]);
    expect(p.text()).toBe(shown);
  });

  it("a page-made change sends the typing held before it first", () => {
    const p = mount({ docId: "doc-3", content: "a\nb", mode: "plaintext", degraded: true });
    p.type(0, "w");
    p.type(2, "x");
    act(() => void p.ref.current!.applyExternalChanges([{ from: 5, to: 5, insert: "\nc" }]));
    expect(p.changes).toEqual(["wa\nb", "wax\nb"]);
    expect(p.text()).toBe("wax\nb\nc");
    // and a new content from the root after held typing diffs against the editor
    p.type(0, "y");
    p.set({ content: "replaced" });
    expect(p.changes).toEqual(["wa\nb", "wax\nb", "ywax\nb\nc"]);
    expect(p.text()).toBe("replaced");
  });

  it("degraded: lines split at LF only, and a new line offset redraws the gutter", () => {
    const p = mount({ docId: "doc-3", content: "a\rb\nc", mode: "plaintext", degraded: true, lineNumberOffset: 100 });
    expect(p.view().state.doc.lines).toBe(2);
    const gutter = () =>
      [...p.view().dom.querySelectorAll(".cm-lineNumbers .cm-gutterElement")]
        .map((e) => e.textContent ?? "")
        .slice(-2);
    expect(gutter()).toEqual(["101", "102"]);
    // same text, new offset: the numbers must follow
    act(() => void p.ref.current!.applyExternalChanges([], { lineNumberOffset: 500 }));
    expect(gutter()).toEqual(["501", "502"]);
    expect(p.changes).toHaveLength(0);
  });
});
