// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorState, RangeSet, type Transaction } from "@codemirror/state";
import { syntaxTree } from "@codemirror/language";
import type { EditorView } from "@codemirror/view";
import {
  buildTableDecorationSet,
  expandToTopLevel,
  mergeRanges,
  resizeColumn,
  tableAlignments,
  tableField,
  TableWidget,
  TableWidthField,
  tableWidthsEffect,
  tableWidthsFor,
  tableWidthsForExport,
  startColumnResize,
} from "./tables";
import { completeTree, markdownState, mountView } from "./testing";

afterEach(() => {
  document.body.innerHTML = "";
});

const TABLE = "| a | b |\n|---|---|\n| 1 | 2 |";

/** The tables drawn in a state, as their widgets (marks of touched tables as "source"). */
function drawn(state: EditorState, preview = false): (TableWidget | "source")[] {
  // as drawn once the parse has caught up (a loaded machine can cut a reparse short)
  state = completeTree(state);
  const out: (TableWidget | "source")[] = [];
  state.field(tableField(preview)).decorations.between(0, state.doc.length, (_f, _t, d) => {
    const w = d.spec.widget;
    out.push(w instanceof TableWidget ? w : "source");
  });
  return out;
}

const plain = (w: TableWidget | "source") =>
  w === "source" ? w : { header: w.header, align: w.align, rows: w.rows, widths: w.widths };

describe("table decorations", () => {
  it.each<[string, string, ReturnType<typeof plain>[]]>([
    ["a table away from the cursor", `‸x\n\n${TABLE}`, [{ header: ["a", "b"], align: [null, null], rows: [["1", "2"]], widths: null }]],
    ["the cursor at the table's first character", `x\n\n‸${TABLE}`, ["source"]],
    ["the cursor right after its last character", `x\n\n${TABLE}‸`, ["source"]],
    ["the line above does not touch", `x‸\n\n${TABLE}`, [{ header: ["a", "b"], align: [null, null], rows: [["1", "2"]], widths: null }]],
    [
      "alignments by delimiter segment",
      "| l | c | r | n |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |\n\n‸",
      [{ header: ["l", "c", "r", "n"], align: ["left", "center", "right", null], rows: [["1", "2", "3", "4"]], widths: null }],
    ],
    [
      "empty cells keep their columns",
      "| a |  | c |\n|---|---|---|\n|  | 2 | |\n| x | | z |\n\n‸",
      [{ header: ["a", "", "c"], align: [null, null, null], rows: [["", "2", ""], ["x", "", "z"]], widths: null }],
    ],
    [
      "rows without outer pipes",
      "a | b\n--|--\n1 | 2\n\n‸",
      [{ header: ["a", "b"], align: [null, null], rows: [["1", "2"]], widths: null }],
    ],
    ["Markdown in a cell shows as written", "| **s** |\n|---|\n| `c` |\n\n‸", [{ header: ["**s**"], align: [null], rows: [["`c`"]], widths: null }]],
    [
      "a table in a block quote",
      "> | q |\n> |---|\n> | 1 |\n\n‸",
      [{ header: ["q"], align: [null], rows: [["1"]], widths: null }],
    ],
  ])("%s", (_name, marked, want) => {
    expect(drawn(markdownState(marked)).map(plain)).toEqual(want);
  });

  it("preview draws every table wherever the selection is", () => {
    const state = markdownState(`‸${TABLE}`, { preview: true });
    expect(drawn(state, true).map(plain)).toEqual([{ header: ["a", "b"], align: [null, null], rows: [["1", "2"]], widths: null }]);
  });

  it("moving the cursor into and out of a table switches it between source and drawing", () => {
    let state = markdownState(`‸x\n\n${TABLE}\n\ny`);
    expect(drawn(state).map(plain)[0]).not.toBe("source");
    state = state.update({ selection: { anchor: 5 } }).state;
    expect(drawn(state)).toEqual(["source"]);
    state = state.update({ selection: { anchor: state.doc.length } }).state;
    expect(drawn(state).map(plain)[0]).not.toBe("source");
  });

  it("tableAlignments splits at pipes and drops empty pieces", () => {
    expect(tableAlignments("|:--|:-:|--:|---|")).toEqual(["left", "center", "right", null]);
    expect(tableAlignments(" :-: | - ")).toEqual(["center", null]);
  });

  it("the table field stays the same value for a transaction that changes nothing it uses", () => {
    const state = markdownState(`‸${TABLE}`);
    const next = state.update({}).state;
    expect(next.field(tableField(false))).toBe(state.field(tableField(false)));
  });
});

/** The state after setting widths for the first table. */
function withWidths(state: EditorState, widths: number[] | null, from = 0): EditorState {
  return state.update({ effects: tableWidthsEffect.of({ from, widths }) }).state;
}

const widthsOf = (s: EditorState) => drawn(s).map((w) => (w === "source" ? w : w.widths));

describe("stored column widths", () => {
  it("apply when the column count matches and come back when it matches again", () => {
    let s = withWidths(markdownState(`${TABLE}\n\n‸`), [80, 120]);
    expect(widthsOf(s)).toEqual([[80, 120]]);
    // add a column to both rows of the table source
    const add = (st: EditorState, tr: (s: EditorState) => Transaction) => tr(st).state;
    s = add(s, (st) => st.update({ changes: [{ from: 9, insert: " c |" }, { from: 19, insert: "---|" }, { from: 29, insert: " 3 |" }] }));
    expect(s.doc.toString().split("\n").slice(0, 3)).toEqual(["| a | b | c |", "|---|---|---|", "| 1 | 2 | 3 |"]);
    expect(widthsOf(s)).toEqual([null]);
    expect(s.field(TableWidthField).get(0)).toEqual([80, 120]);
    s = add(s, (st) => st.update({ changes: [{ from: 9, to: 13 }, { from: 23, to: 27 }, { from: 37, to: 41 }] }));
    expect(widthsOf(s)).toEqual([[80, 120]]);
  });

  it("follow the table when text is inserted before it", () => {
    let s = withWidths(markdownState(`${TABLE}\n\n‸`), [50, 60]);
    s = s.update({ changes: { from: 0, insert: "\n" } }).state;
    expect([...s.field(TableWidthField)]).toEqual([[1, [50, 60]]]);
    expect(widthsOf(s)).toEqual([[50, 60]]);
  });

  it("are dropped when a deletion spans the table's start, and cleared by an effect without widths", () => {
    let s = withWidths(markdownState(`x\n\n${TABLE}\n\n‸`), [50, 60], 3);
    expect(s.field(TableWidthField).size).toBe(1);
    expect(s.update({ changes: { from: 1, to: 5 } }).state.field(TableWidthField).size).toBe(0);
    s = withWidths(s, null, 3);
    expect(s.field(TableWidthField).size).toBe(0);
    expect(widthsOf(s)).toEqual([null]);
  });

  it.each([
    [new Map([[4, [1, 2]]]), 4, 2, [1, 2]],
    [new Map([[4, [1, 2]]]), 4, 3, null],
    [new Map([[4, [1, 2]]]), 5, 2, null],
    [null, 4, 2, null],
  ])("tableWidthsFor(%j, %d, %d)", (map, from, n, want) => {
    expect(tableWidthsFor(map, from, n)).toEqual(want);
  });

  it("export as percentages per table, in document order", () => {
    const two = `${TABLE}\n\n| x | y |\n|---|---|\n\n‸`;
    let s = markdownState(two);
    expect(tableWidthsForExport(s)).toEqual([]);
    expect(tableWidthsForExport(null)).toEqual([]);
    s = withWidths(s, [100, 300], two.indexOf("| x"));
    expect(tableWidthsForExport(s)).toEqual([null, [25, 75]]);
    s = withWidths(markdownState("| a | b | c |\n|---|---|---|\n‸"), [100, 100, 100]);
    expect(tableWidthsForExport(s)).toEqual([[33.33, 33.33, 33.33]]);
    const none = EditorState.create({ doc: TABLE });
    expect(tableWidthsForExport(none)).toEqual([]);
  });
});

describe("incremental table updates", () => {
  // many tables; each edit must give the same decorations as a fresh build
  const doc = Array.from({ length: 30 }, (_, i) => (i % 3 === 0 ? `| h${i} | x |\n|---|---|\n| ${i} | y |` : `para ${i}`)).join("\n\n");

  const fresh = (s: EditorState) => {
    const sel = s.selection.main;
    const set = buildTableDecorationSet(s, [{ from: 0, to: s.doc.length }], sel.from, sel.to, false);
    const out: string[] = [];
    set.between(0, s.doc.length, (f, t, d) => void out.push(`${f}-${t}:${d.spec.widget ? (d.spec.widget as TableWidget).header.join(",") : "src"}`));
    return out;
  };
  const kept = (s: EditorState) => {
    const out: string[] = [];
    s.field(tableField(false)).decorations.between(0, s.doc.length, (f, t, d) =>
      void out.push(`${f}-${t}:${d.spec.widget ? (d.spec.widget as TableWidget).header.join(",") : "src"}`),
    );
    return out;
  };

  it("matches a fresh build after edits inside, between and across tables", () => {
    let s = markdownState(doc);
    const edits: ((s: EditorState) => Transaction)[] = [
      (st) => st.update({ changes: { from: 2, insert: "z" } }),
      (st) => st.update({ changes: { from: st.doc.toString().indexOf("para 1"), insert: "| n |\n|---|\n\n" } }),
      (st) => st.update({ changes: { from: st.doc.toString().indexOf("| h3"), to: st.doc.toString().indexOf("para 5") } }),
      (st) => st.update({ changes: { from: st.doc.toString().indexOf("|---|", 40), to: st.doc.toString().indexOf("|---|", 40) + 5, insert: "nope" } }),
      (st) => st.update({ selection: { anchor: st.doc.toString().indexOf("| h9") + 2 } }),
      (st) => st.update({ changes: { from: 0, insert: "\n" }, selection: { anchor: st.doc.length } }),
      (st) => st.update({ changes: { from: st.doc.length, insert: "\n\n| end |\n|---|" } }),
    ];
    for (const edit of edits) {
      s = completeTree(edit(s).state);
      expect(kept(s)).toEqual(fresh(s));
    }
  });

  it("matches a fresh build when the tree falls short after edits and grows back", () => {
    // long enough that a reparse after an edit stops early in the editor's time budget
    const big = Array.from({ length: 6000 }, (_, i) => `## S${i}\n\n| h${i} | x |\n|---|---|\n| ${i} | y |\n\npara ${i}\n`).join("\n");
    let s = markdownState(big);
    const grow = completeTree;
    s = grow(s);
    const at = (st: EditorState, text: string) => st.doc.toString().indexOf(text);
    const edits: ((st: EditorState) => Transaction)[] = [
      (st) => st.update({ changes: { from: at(st, "| 3000 |") + 2, insert: "7" } }),
      (st) => st.update({ selection: { anchor: at(st, "| h4000") + 3 } }),
      (st) => st.update({ changes: { from: at(st, "para 5000"), insert: "```\n" } }),
      (st) => st.update({ changes: { from: at(st, "para 100"), insert: "| n |\n|---|\n\n" } }),
      (st) => st.update({ changes: { from: at(st, "```\n"), to: at(st, "```\n") + 4 }, selection: { anchor: 0 } }),
    ];
    for (const edit of edits) {
      s = edit(s).state;
      s = grow(s);
      expect(syntaxTree(s).length).toBe(s.doc.length);
      expect(kept(s)).toEqual(fresh(s));
    }
  }, 60000);

  it("pressing Enter at the start of a table moves it down and keeps its widths", () => {
    let s = withWidths(markdownState(`${TABLE}\n\n‸`), [40, 90]);
    s = s.update({ changes: { from: 0, insert: "\n" }, selection: { anchor: s.doc.length + 1 } }).state;
    expect(widthsOf(s)).toEqual([[40, 90]]);
  });

  it("an update that throws rebuilds from scratch, logging why", () => {
    const s = markdownState(`${TABLE}\n\n‸`);
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const spy = vi.spyOn(RangeSet.prototype, "map").mockImplementationOnce(() => {
      throw new Error("boom");
    });
    const next = s.update({ changes: { from: s.doc.length, insert: "x" } }).state;
    spy.mockRestore();
    expect(err.mock.calls.some((c) => String(c[0]).includes("incremental update failed, rebuilding:"))).toBe(true);
    expect(drawn(next).length).toBe(1);
    err.mockRestore();
  });
});

describe("range helpers", () => {
  it("mergeRanges drops inverted ranges and joins the rest", () => {
    expect(mergeRanges([{ from: 5, to: 8 }, { from: 9, to: 3 }, { from: 0, to: 2 }, { from: 2, to: 4 }, { from: 8, to: 8 }])).toEqual([
      { from: 0, to: 4 },
      { from: 5, to: 8 },
    ]);
  });

  it("expandToTopLevel widens to the blocks at either end", () => {
    const s = markdownState("aaa\n\nbbb\n\nccc");
    expect(expandToTopLevel(syntaxTree(s), { from: 6, to: 6 })).toEqual({ from: 5, to: 8 });
    expect(expandToTopLevel(syntaxTree(s), { from: 4, to: 4 })).toEqual({ from: 0, to: 8 });
  });

  it("resizeColumn changes the dragged column only, never below 32", () => {
    expect(resizeColumn([80, 120], 0, -100)).toEqual([32, 120]);
    expect(resizeColumn([80, 120], 1, 10.6)).toEqual([80, 131]);
  });
});

describe("the drawn table", () => {
  function rect(w: number) {
    return () => ({ width: w, height: 20, x: 0, y: 0, top: 0, left: 0, right: w, bottom: 20, toJSON() {} }) as DOMRect;
  }
  const mouse = (type: string, target: EventTarget, clientX: number, button = 0) =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX, button }));

  function mountTable(marked: string): { view: EditorView; table: HTMLTableElement } {
    const view = mountView(markdownState(marked));
    const table = view.dom.querySelector<HTMLTableElement>("table.cm-md-table")!;
    return { view, table };
  }

  it("draws header, body, alignment and grips", () => {
    const { view, table } = mountTable("| a | b |\n|---|--:|\n| 1 | 2 |\n\n‸");
    expect([...table.querySelectorAll("th")].map((t) => t.textContent)).toEqual(["a", "b"]);
    expect([...table.querySelectorAll("td")].map((t) => [t.textContent, t.style.textAlign])).toEqual([["1", ""], ["2", "right"]]);
    const grip = table.querySelector<HTMLElement>(".cm-md-col-resize")!;
    expect(grip.title).toBe("Drag to resize the column; double-click to reset the table");
    expect(grip.getAttribute("aria-hidden")).toBe("true");
    expect(table.querySelectorAll("col")).toHaveLength(2);
    view.destroy();
  });

  it("a drag sets the widths at release; a double-click clears them", () => {
    const { view, table } = mountTable(`${TABLE}\n\n‸`);
    const ths = [...table.querySelectorAll<HTMLElement>("th")];
    ths[0].getBoundingClientRect = rect(80);
    ths[1].getBoundingClientRect = rect(20);
    const grip = ths[0].querySelector<HTMLElement>(".cm-md-col-resize")!;
    mouse("mousedown", grip, 2, 2);
    expect(document.body.classList.contains("zorvane-col-resizing")).toBe(false);
    mouse("mousedown", grip, 200);
    expect(document.body.classList.contains("zorvane-col-resizing")).toBe(true);
    expect(grip.getAttribute("data-dragging")).toBe("true");
    expect(table.style.width).toBe("112px");
    mouse("mousemove", window, 100);
    expect(table.style.width).toBe("64px");
    expect(view.state.field(TableWidthField).size).toBe(0);
    mouse("mouseup", window, 100);
    expect(document.body.classList.contains("zorvane-col-resizing")).toBe(false);
    expect(grip.hasAttribute("data-dragging")).toBe(false);
    expect(view.state.field(TableWidthField).get(0)).toEqual([32, 32]);
    const again = view.dom.querySelector<HTMLTableElement>("table.cm-md-table")!;
    expect(again.classList.contains("cm-md-table-sized")).toBe(true);
    expect([...again.querySelectorAll("col")].map((c) => c.style.width)).toEqual(["32px", "32px"]);
    again.querySelector(".cm-md-col-resize")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true }));
    expect(view.state.field(TableWidthField).size).toBe(0);
    view.destroy();
  });

  it("a commit for a table that left the page is dropped", () => {
    const { view, table } = mountTable(`${TABLE}\n\n‸`);
    const th = table.querySelector<HTMLElement>("th")!;
    th.getBoundingClientRect = rect(50);
    startColumnResize(view, table, 0, new MouseEvent("mousedown", { clientX: 0 }));
    table.remove();
    mouse("mouseup", window, 10);
    expect(view.state.field(TableWidthField).size).toBe(0);
    view.destroy();
  });
});
