import { describe, expect, it } from "vitest";
import { ChangeSet, EditorState, Text } from "@codemirror/state";
import {
  buildSyntaxEdit,
  byteOffsetsToUtf16,
  captureClass,
  tokensToMarks,
  usesHighlightBridge,
  utf8Offset,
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
