import { describe, expect, it } from "vitest";
import { EditorState, type Transaction } from "@codemirror/state";
import { history, isolateHistory, redo, redoDepth, undo, undoDepth } from "@codemirror/commands";
import {
  buildExternalChangeTransactions,
  externalAnnotations,
  externalChange,
  historyExtension,
  HistoryCompartment,
  needsReanchor,
} from "./history";

function stateWith(doc: string): EditorState {
  return EditorState.create({ doc, extensions: [historyExtension()] });
}

function run(state: EditorState, cmd: typeof undo): EditorState {
  let out = state;
  cmd({ state, dispatch: (tr: Transaction) => (out = tr.state) });
  return out;
}

function applyAll(trs: Transaction[], fallback: EditorState): EditorState {
  return trs.length ? trs[trs.length - 1].state : fallback;
}

/** `edits` user edits, each its own undo entry. */
function typed(doc: string, edits: number, start = stateWith(doc)): EditorState {
  let s = start;
  for (let i = 0; i < edits; i++) {
    const at = s.doc.line(1).to;
    s = s.update({
      changes: { from: at, insert: String(i % 10) },
      userEvent: "input.type",
      annotations: [isolateHistory.of("full")],
    }).state;
  }
  return s;
}

// The default history keeps about 100 entries; a deeper one shows the limit.
const deep = (doc: string) =>
  EditorState.create({ doc, extensions: [HistoryCompartment.of(history({ minDepth: 1000 }))] });

const lines = (n: number, prefix = "L") => Array.from({ length: n }, (_, i) => `${prefix}${i}`).join("\n");

describe("buildExternalChangeTransactions", () => {
  it("applies the change alone when the state has no history", () => {
    const s = stateWith("abc");
    const trs = buildExternalChangeTransactions(s, [{ from: 3, to: 3, insert: "def" }], externalAnnotations());
    expect(trs).toHaveLength(1);
    expect(trs[0].state.doc.toString()).toBe("abcdef");
    expect(trs[0].annotation(externalChange)).toBe(true);
    expect(undoDepth(trs[0].state)).toBe(0);
  });

  it("keeps five user edits through a tail insertion of 1000 lines, and undo/redo stay exact", () => {
    const base = "first\nsecond";
    let s = typed(base, 5);
    expect(undoDepth(s)).toBe(5);
    const before = s.doc.toString();
    const tail = "\n" + lines(1000);
    const trs = buildExternalChangeTransactions(s, [{ from: s.doc.length, to: s.doc.length, insert: tail }], externalAnnotations());
    expect(trs).toHaveLength(1);
    s = applyAll(trs, s);
    expect(undoDepth(s)).toBe(5);
    for (let i = 0; i < 5; i++) s = run(s, undo);
    expect(s.doc.toString()).toBe(base + tail);
    for (let i = 0; i < 5; i++) s = run(s, redo);
    expect(s.doc.toString()).toBe(before + tail);
  });

  it("still checks (and keeps) a history of exactly 200 entries", () => {
    let s = run(typed("a\nb", 200, deep("a\nb")), undo);
    expect(undoDepth(s) + redoDepth(s)).toBe(200);
    const end = s.doc.length;
    s = applyAll(buildExternalChangeTransactions(s, [{ from: end, to: end, insert: "\ntail" }], externalAnnotations()), s);
    expect(undoDepth(s)).toBe(199);
    expect(redoDepth(s)).toBe(1);
  });

  it("resets when a redo would land after the appended text", () => {
    // the undone edit was typed at the very end, where the new text goes
    let s = run(typed("ab", 2), undo);
    expect(redoDepth(s)).toBe(1);
    const end = s.doc.length;
    const trs = buildExternalChangeTransactions(s, [{ from: end, to: end, insert: "\nmore" }], externalAnnotations());
    expect(trs).toHaveLength(3);
    s = applyAll(trs, s);
    expect(undoDepth(s) + redoDepth(s)).toBe(0);
  });

  it("keeps history through a head insertion", () => {
    let s = typed("x\ny", 3);
    const head = lines(10) + "\n";
    s = applyAll(buildExternalChangeTransactions(s, [{ from: 0, to: 0, insert: head }], externalAnnotations()), s);
    expect(undoDepth(s)).toBe(3);
    for (let i = 0; i < 3; i++) s = run(s, undo);
    expect(s.doc.toString()).toBe(head + "x\ny");
  });

  it.each([
    ["more than 200 undo and redo entries", () => run(typed("a", 202, deep("a")), undo), (s: EditorState) => [{ from: s.doc.length, to: s.doc.length, insert: "\nz" }]],
    ["an insertion into an empty document", () => run(typed("", 1), undo), () => [{ from: 0, to: 0, insert: "new" }]],
    [
      "a head insertion with a tail deletion",
      () => typed("abc\ndef", 2),
      (s: EditorState) => [
        { from: 0, to: 0, insert: "h\n" },
        { from: s.doc.length - 1, to: s.doc.length, insert: "" },
      ],
    ],
    ["an insertion in the middle", () => typed("abc\ndef", 2), () => [{ from: 2, to: 2, insert: "mid" }]],
  ])("resets the history for %s", (_name, make, changes) => {
    const s = make();
    expect(undoDepth(s) + redoDepth(s)).toBeGreaterThan(0);
    if (_name.startsWith("more")) expect(undoDepth(s) + redoDepth(s)).toBe(202);
    const trs = buildExternalChangeTransactions(s, changes(s), externalAnnotations());
    expect(trs).toHaveLength(3);
    const after = applyAll(trs, s);
    expect(undoDepth(after)).toBe(0);
    expect(redoDepth(after)).toBe(0);
    expect(trs.every((t) => t.annotation(externalChange) === true)).toBe(true);
  });

  it("a reset request without changes keeps text and selection and empties undo and redo", () => {
    let s = typed("hello", 2);
    s = run(s, undo);
    s = s.update({ selection: { anchor: 2 } }).state;
    const trs = buildExternalChangeTransactions(s, [], externalAnnotations(), { resetHistory: true });
    expect(trs).toHaveLength(2);
    const after = applyAll(trs, s);
    expect(after.doc.toString()).toBe(s.doc.toString());
    expect(after.selection.main.head).toBe(2);
    expect(undoDepth(after)).toBe(0);
    expect(redoDepth(after)).toBe(0);
  });

  it("maps a cursor at the insertion point past the inserted text when asked", () => {
    const s = stateWith("abc").update({ selection: { anchor: 3 } }).state;
    const trs = buildExternalChangeTransactions(s, [{ from: 3, to: 3, insert: "XYZ" }], externalAnnotations(), {
      selectionAssoc: 1,
    });
    expect(trs[0].state.selection.main.head).toBe(6);
  });
});


describe("keeping the top line in place after the page's own changes", () => {
  // the top line starts at 100 of a text of 500 characters
  const append = { from: 500, to: 500, insert: "more\nlines" };
  const trimTop = { from: 0, to: 40, insert: "" };
  const insertTop = { from: 0, to: 0, insert: "earlier\n" };
  it.each([
    ["lines appended below a view in the middle", [append], false, false],
    ["the top trimmed in the middle (the editor's anchor keeps it)", [trimTop], false, false],
    ["lines inserted above the top line", [insertTop], false, true],
    ["lines inserted exactly at the top line", [{ from: 100, to: 100, insert: "x\n" }], false, true],
    ["lines appended below a view at its bottom edge", [append], true, true],
    ["the top trimmed and lines appended at the bottom edge", [trimTop, append], true, true],
    ["nothing changed at the bottom edge", [], true, false],
  ])("%s", (_what, changes, atBottom, want) => {
    expect(needsReanchor(changes, 100, atBottom)).toBe(want);
  });
});
