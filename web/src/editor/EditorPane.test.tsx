// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { act, createRef } from "react";
import { redoDepth, undo, undoDepth } from "@codemirror/commands";
import { EditorPane, type EditorPaneProps } from "./EditorPane";
import type { EditorPaneHandle } from "./handle";
import { mountRoot } from "../testing/react";

// jsdom has no layout; the editor measures text through these
const noRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: function* () {} });
(Range.prototype as unknown as { getClientRects: unknown }).getClientRects = noRects;
(Range.prototype as unknown as { getBoundingClientRect: unknown }).getBoundingClientRect = () => new DOMRect();

function mount(initial: Omit<EditorPaneProps, "onChange" | "onCursorChange">) {
  const { root } = mountRoot();
  const ref = createRef<EditorPaneHandle>();
  const changes: string[] = [];
  let props: EditorPaneProps = { ...initial };
  const render = () => act(() => root.render(<EditorPane ref={ref} {...props} />));
  props.onChange = (t) => {
    changes.push(t);
    props = { ...props, content: t };
  };
  const set = (more: Partial<EditorPaneProps>) => {
    props = { ...props, ...more };
    render();
  };
  render();
  const view = () => ref.current!.getView()!;
  const type = (at: number, text: string) =>
    act(() => view().dispatch({ changes: { from: at, insert: text }, userEvent: "input.type" }));
  return { ref, view, changes, set, type, text: () => view().state.doc.toString() };
}

const ids = ["doc-1", "doc-2", "doc-3"];

describe("EditorPane", () => {
  it("keeps a tab's undo history across a switch and reports only the user's edits", () => {
    const p = mount({ docId: "doc-1", content: "hello\nworld", mode: "plaintext", openDocIds: ids });
    p.type(5, "!");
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
