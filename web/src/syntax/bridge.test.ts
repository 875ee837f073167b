import { describe, expect, it } from "vitest";
import { ChangeSet, EditorState, Text } from "@codemirror/state";
import {
  buildSyntaxEdit,
  byteOffsetsToUtf16,
  captureClass,
  tokensToMarks,
  usesHighlightBridge,
  utf8Offset,
  utf8OffsetFrom,
  type Utf8Anchor,
} from "./bridge";
import { TreeSitterMarks, replaceMarksInRange, setAllMarks } from "./marks";
import { marksOf } from "./testing";

describe("byteOffsetsToUtf16", () => {
  const cases: [string, string, number[], number[]][] = [
    ["ASCII", "abc", [0, 1, 3], [0, 1, 3]],
    ["order kept", "abc", [3, 0, 2, 1], [3, 0, 2, 1]],
    // "é" is bytes 1..3; an offset inside it maps past it
    ["two-byte character", "aéb", [0, 1, 2, 3, 4], [0, 1, 2, 2, 3]],
    ["three-byte character", "a€b", [1, 2, 3, 4, 5], [1, 2, 2, 2, 3]],
    // "😀" is bytes 1..5 and two UTF-16 units
    ["astral character", "x😀y", [1, 2, 4, 5, 6], [1, 3, 3, 3, 4]],
    ["past the end", "aé", [3, 4, 1000], [2, 2, 2]],
    ["negative and zero", "ab", [-5, 0], [0, 0]],
    ["empty text", "", [0, 3], [0, 0]],
  ];
  for (const [what, text, offsets, want] of cases) {
    it(what, () => expect(byteOffsetsToUtf16(text, offsets)).toEqual(want));
  }
});

// Texts for the anchored counts: every width, surrogate pairs, lone halves
// (a high one before a pair, two low ones in a row), at both ends and on
// line edges.
const TRICKY = ["", "a", "😀", "\ud83d", "\ude00", "aé€😀z", "\ud83d\ud83d\ude00\ude00x", "é\n€\n\n😀b\nz", "x😀\n\ud800\n中文ab"];
const enc = new TextEncoder();
/** The plain count: the text before pos as UTF-8 (lone halves as U+FFFD). */
const bytesBefore = (text: string, pos: number) => enc.encode(text.slice(0, pos)).length;
const anchorsOf = (text: string): Utf8Anchor[] =>
  Array.from({ length: text.length + 1 }, (_, pos) => ({ pos, byte: bytesBefore(text, pos) }));

describe("byteOffsetsToUtf16 from an anchor", () => {
  it("gives what the count from the start gives, for every anchor and offset", () => {
    for (const text of TRICKY) {
      const total = enc.encode(text).length;
      const offsets = Array.from({ length: total + 4 }, (_, i) => i - 1);
      const plain = byteOffsetsToUtf16(text, offsets);
      for (const anchor of anchorsOf(text))
        expect(byteOffsetsToUtf16(text, offsets, anchor), `${JSON.stringify(text)} from ${anchor.pos}`).toEqual(plain);
    }
  });
});

describe("utf8OffsetFrom", () => {
  it("gives utf8Offset for every position from every anchor", () => {
    for (const text of TRICKY) {
      const doc = Text.of(text.split("\n"));
      for (const anchor of anchorsOf(text))
        for (let pos = 0; pos <= text.length; pos++)
          expect(utf8OffsetFrom(doc, pos, anchor), `${JSON.stringify(text)} ${pos} from ${anchor.pos}`).toBe(utf8Offset(doc, pos));
    }
  });
});

describe("buildSyntaxEdit against whole counts", () => {
  // the plain form: every point counted from the document's start
  const point = (doc: Text, pos: number) => {
    const line = doc.lineAt(pos);
    const byte = bytesBefore(doc.toString(), pos);
    return { row: line.number - 1, col: byte - bytesBefore(doc.toString(), line.from), byte };
  };
  const plain = (oldDoc: Text, newDoc: Text, changes: ChangeSet) => {
    let from = Infinity;
    let oldEnd = -1;
    let newEnd = -1;
    changes.iterChangedRanges((fa, ta, _fb, tb) => {
      from = Math.min(from, fa);
      oldEnd = Math.max(oldEnd, ta);
      newEnd = Math.max(newEnd, tb);
    });
    const s = point(oldDoc, from);
    const o = point(oldDoc, oldEnd);
    const n = point(newDoc, newEnd);
    return {
      startByte: s.byte,
      oldEndByte: o.byte,
      newEndByte: n.byte,
      startRow: s.row,
      startCol: s.col,
      oldEndRow: o.row,
      oldEndCol: o.col,
      newEndRow: n.row,
      newEndCol: n.col,
    };
  };
  const text = "ab é\n€😀 x\n\n\ud83d\ud83d\ude00 end\nlast😀";
  const doc = Text.of(text.split("\n"));
  const len = text.length;
  // [what, changes]: one change or several, inserts, deletions, line breaks,
  // at the start, the end, line edges, and both sides of a pair
  const cases: [string, { from: number; to?: number; insert?: string }[]][] = [];
  for (let p = 0; p <= len; p++) cases.push([`insert at ${p}`, [{ from: p, insert: "q😀\n" }]]);
  for (let p = 0; p < len; p++) cases.push([`delete at ${p}`, [{ from: p, to: Math.min(len, p + 2) }]]);
  cases.push(["replace across lines", [{ from: 2, to: 12, insert: "€\n" }]]);
  cases.push(["two apart", [{ from: 1, insert: "x" }, { from: len - 2, to: len, insert: "\n" }]]);
  cases.push(["the whole text", [{ from: 0, to: len, insert: "new" }]]);
  it("matches for every change and every anchor", () => {
    for (const [what, spec] of cases) {
      const changes = ChangeSet.of(spec, len);
      const next = changes.apply(doc);
      const want = plain(doc, next, changes);
      expect(buildSyntaxEdit(doc, next, changes), what).toEqual(want);
      for (const anchor of anchorsOf(text)) expect(buildSyntaxEdit(doc, next, changes, anchor), `${what} from ${anchor.pos}`).toEqual(want);
    }
  });
});

describe("utf8Offset", () => {
  it("counts bytes across lines and characters of every width", () => {
    const doc = Text.of(["aé€", "😀z"]);
    expect([0, 1, 2, 3, 4, 6, 7].map((p) => utf8Offset(doc, p))).toEqual([0, 1, 3, 6, 7, 11, 12]);
  });
});

describe("captureClass", () => {
  const cases: [string, string][] = [
    ["keyword", "cm-ts-keyword"],
    ["function.method", "cm-ts-function"],
    ["punctuation.bracket", "cm-ts-punctuation"],
    ["string.special.key", "cm-ts-string"],
  ];
  for (const [capture, cls] of cases) it(capture, () => expect(captureClass(capture)).toBe(cls));
});

describe("usesHighlightBridge", () => {
  it("takes degraded code documents in the bridge's languages only", () => {
    expect(usesHighlightBridge("code", true, "Rust")).toBe(true);
    expect(usesHighlightBridge("code", true, "JavaScript (JSX)")).toBe(true);
    expect(usesHighlightBridge("code", true, "Go")).toBe(false);
    expect(usesHighlightBridge("code", false, "Rust")).toBe(false);
    expect(usesHighlightBridge("markdown", true, "Rust")).toBe(false);
    expect(usesHighlightBridge("code", true, undefined)).toBe(false);
  });
});

describe("tokensToMarks", () => {
  it("moves boundaries inside characters to their ends, clamps, drops empty marks and sorts", () => {
    const text = "aéb€"; // bytes: a 0, é 1-3, b 3, € 4-7
    const marks = tokensToMarks(
      [
        { startByte: 4, endByte: 100, capture: "string" }, // clamped to the end
        { startByte: 2, endByte: 4, capture: "keyword" }, // starts inside é: é left out
        { startByte: 0, endByte: 2, capture: "function.method" }, // ends inside é: é taken in
        { startByte: 2, endByte: 3, capture: "number" }, // empty after mapping
        { startByte: 5, endByte: 5, capture: "comment" }, // empty as sent
        { startByte: 7, endByte: 3, capture: "comment" }, // reversed
      ],
      text,
    );
    expect(marksOf(marks)).toEqual([
      [0, 2, "cm-ts-function"],
      [2, 3, "cm-ts-keyword"],
      [3, 4, "cm-ts-string"],
    ]);
  });

  it("keeps overlapping and equal spans", () => {
    const marks = tokensToMarks(
      [
        { startByte: 0, endByte: 3, capture: "variable" },
        { startByte: 0, endByte: 3, capture: "constant" },
        { startByte: 0, endByte: 1, capture: "type" },
      ],
      "ABC",
    );
    expect(marksOf(marks).map((m) => m[2]).sort()).toEqual(["cm-ts-constant", "cm-ts-type", "cm-ts-variable"]);
  });
});

describe("buildSyntaxEdit", () => {
  it("is null for no change", () => {
    const doc = Text.of(["abc"]);
    expect(buildSyntaxEdit(doc, doc, ChangeSet.empty(3))).toBeNull();
  });

  it("spans every change, in bytes, rows and byte columns", () => {
    const old = Text.of(["fn é() {", "  x", "}"]);
    // insert "€" after "é" (line 0) and replace "x" on line 1 with "yy\nz"
    const changes = ChangeSet.of(
      [
        { from: 4, insert: "€" },
        { from: 11, to: 12, insert: "yy\nz" },
      ],
      old.length,
    );
    const next = changes.apply(old);
    expect(next.toString()).toBe("fn é€() {\n  yy\nz\n}");
    expect(buildSyntaxEdit(old, next, changes)).toEqual({
      startByte: 5, // "fn é" is 5 bytes
      oldEndByte: 13,
      newEndByte: 19,
      startRow: 0,
      startCol: 5,
      oldEndRow: 1,
      oldEndCol: 3,
      newEndRow: 2,
      newEndCol: 1,
    });
  });

  it("describes a deletion", () => {
    const old = Text.of(["abc", "def"]);
    const changes = ChangeSet.of([{ from: 2, to: 5 }], old.length);
    expect(buildSyntaxEdit(old, changes.apply(old), changes)).toEqual({
      startByte: 2,
      oldEndByte: 5,
      newEndByte: 2,
      startRow: 0,
      startCol: 2,
      oldEndRow: 1,
      oldEndCol: 1,
      newEndRow: 0,
      newEndCol: 2,
    });
  });
});

describe("TreeSitterMarks", () => {
  it("maps marks through edits and replaces only the marks touching a range", () => {
    let state = EditorState.create({ doc: "aaa bbb ccc ddd", extensions: TreeSitterMarks });
    const all = tokensToMarks(
      [
        { startByte: 0, endByte: 3, capture: "keyword" },
        { startByte: 4, endByte: 7, capture: "string" },
        { startByte: 8, endByte: 11, capture: "number" },
        { startByte: 12, endByte: 15, capture: "comment" },
      ],
      state.doc.toString(),
    );
    state = state.update({ effects: setAllMarks.of(all) }).state;
    state = state.update({ changes: { from: 0, insert: "XX" } }).state; // every mark moves by 2
    expect(marksOf(state.field(TreeSitterMarks)).map((m) => m[0])).toEqual([2, 6, 10, 14]);
    // Range 9..10 touches "bbb" at its end (6..9) and "ccc" (10..13), not "aaa" or "ddd".
    const fresh = tokensToMarks([{ startByte: 9, endByte: 13, capture: "type" }], state.doc.toString());
    state = state.update({ effects: replaceMarksInRange.of({ from: 9, to: 10, decorations: fresh }) }).state;
    expect(marksOf(state.field(TreeSitterMarks))).toEqual([
      [2, 5, "cm-ts-keyword"],
      [9, 13, "cm-ts-type"],
      [14, 17, "cm-ts-comment"],
    ]);
  });
});
