import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import {
  baselineHolds,
  escapeRegex,
  freshBaseline,
  isLargeFileSearch,
  matchLength,
  matchRange,
  matchStillHolds,
  matchesAfterReplace,
  replacedMany,
  statusLine,
} from "./findLogic";

describe("isLargeFileSearch", () => {
  it.each([
    ["/f.txt", 2_097_151, false, false],
    ["/f.txt", 2_097_152, false, true],
    ["/f.txt", 10, true, true],
    ["", 5_000_000, true, false],
    [null, 5_000_000, false, false],
    [undefined, 0, true, false],
  ] as const)("%j with %i units, degraded %j", (path, len, degraded, want) => {
    expect(isLargeFileSearch(path, len, degraded)).toBe(want);
  });
});

describe("matchRange", () => {
  const doc = Text.of(["alpha", "be", "", "gamma"]); // lines start at 0, 6, 9, 10
  it.each([
    [0, 0, 5, { from: 0, to: 5 }],
    [1, 1, 1, { from: 7, to: 8 }],
    [1, 2, 0, { from: 8, to: 8 }], // empty match at the line's end
    [1, 1, 4, { from: 7, to: 11 }], // runs past the end of its line
    [2, 0, 0, { from: 9, to: 9 }],
    [3, 5, 0, { from: 15, to: 15 }],
    [3, 4, 2, null], // past the document's end
    [1, 3, 0, null], // column past the line
    [4, 0, 0, null], // no such line
    [-1, 0, 0, null],
    [0.5, 0, 1, null],
    [0, -1, 1, null],
    [0, 0, -1, null],
    [0, Number.NaN, 1, null],
  ])("line %d column %d length %d", (line, column, length, want) => {
    expect(matchRange(doc, line, column, length)).toEqual(want);
  });

  it("uses lenUtf16, else the byte length", () => {
    expect(matchLength({ start: 10, end: 14, lenUtf16: 2 })).toBe(2);
    expect(matchLength({ start: 10, end: 14 })).toBe(4);
    expect(matchLength({ start: 14, end: 10, lenUtf16: null })).toBe(0);
  });
});

describe("escapeRegex and matchStillHolds", () => {
  it("escapes every meta character", () => {
    const meta = ".*+?^${}()|[]\\";
    expect(escapeRegex(meta)).toBe("\\.\\*\\+\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\");
    expect(new RegExp(`^${escapeRegex(meta)}$`).test(meta)).toBe(true);
    expect(escapeRegex("a-b/c")).toBe("a-b/c");
  });

  const plain = { isRegex: false, caseSensitive: false, wholeWord: false };
  const cased = { ...plain, caseSensitive: true };
  const regex = { ...plain, isRegex: true };
  it.each([
    ["foo", "", plain, false],
    ["foo", "foo", plain, true],
    ["FOO", "foo", plain, true],
    ["FOO", "foo", cased, false],
    ["a.c", "a.c", plain, true],
    ["abc", "a.c", plain, false], // a literal dot
    ["abc", "a.c", regex, true],
    ["xabc", "a.c", regex, false], // whole-text match only
    ["ab", "a|ab", regex, true], // alternation wrapped in a group
    ["café", "CAFÉ", plain, true],
    ["😀", ".", regex, true], // Unicode: one code point
    ["foo", "foo", { ...plain, wholeWord: true }, true],
    ["foo", "(?i)foo", regex, null], // the page's engine refuses, the back end decides
    ["foo", "(", regex, null],
  ] as const)("%j against %j", (candidate, query, options, want) => {
    expect(matchStillHolds(candidate, query, options)).toBe(want);
  });
});

describe("baselines", () => {
  const states: Record<string, { seq: number; dirty: boolean }> = {
    clean: { seq: 3, dirty: false },
    dirty: { seq: 7, dirty: true },
  };
  const get = (id: string) => states[id] ?? null;
  it.each([
    ["no edit state given", "clean", null, undefined, true],
    ["no baseline", "clean", null, get, false],
    ["another document", "clean", { docId: "dirty", seq: 3 }, get, false],
    ["same seq", "clean", { docId: "clean", seq: 3 }, get, true],
    ["seq moved on", "clean", { docId: "clean", seq: 2 }, get, false],
    ["tab gone", "gone", { docId: "gone", seq: 0 }, get, false],
  ] as const)("holds: %s", (_n, id, baseline, getter, want) => {
    expect(baselineHolds(id, baseline, getter)).toBe(want);
  });

  it("a fresh search records a baseline only while positions can be trusted", () => {
    expect(freshBaseline("clean", null, get)).toEqual({ docId: "clean", seq: 3 });
    expect(freshBaseline("dirty", null, get)).toBeNull();
    expect(freshBaseline("dirty", { docId: "dirty", seq: 7 }, get)).toEqual({ docId: "dirty", seq: 7 });
    expect(freshBaseline("dirty", { docId: "dirty", seq: 6 }, get)).toBeNull();
    expect(freshBaseline("gone", null, get)).toBeNull();
  });
});

describe("after a replace", () => {
  it("moves later matches of the same line only", () => {
    const ms = [
      { line: 4, column: 2, n: "a" },
      { line: 4, column: 5, n: "b" },
      { line: 4, column: 9, n: "c" },
      { line: 5, column: 5, n: "d" },
      { line: 3, column: 9, n: "e" },
    ];
    expect(matchesAfterReplace(ms, 0, -1)).toEqual([
      { line: 4, column: 4, n: "b" },
      { line: 4, column: 8, n: "c" },
      { line: 5, column: 5, n: "d" },
      { line: 3, column: 9, n: "e" },
    ]);
    expect(matchesAfterReplace(ms, 1, 3).map((m) => m.column)).toEqual([2, 12, 5, 9]);
  });

  it.each([
    [0, "Replaced 0 occurrences."],
    [1, "Replaced 1 occurrence."],
    [2, "Replaced 2 occurrences."],
  ])("count %i", (n, want) => expect(replacedMany(n)).toBe(want));
});

describe("statusLine", () => {
  it.each([
    [0, 200, true, null, "1 / 200+"],
    [200, 450, false, null, "201 / 450"],
    [0, 3, false, "Replaced 1 occurrence.", "1 / 3 — Replaced 1 occurrence."],
    [-1, 0, false, "No matches.", "No matches."],
    [-1, 0, false, null, ""],
  ] as const)("%i of %i", (cur, n, more, message, want) => {
    expect(statusLine(cur, n, more, message)).toBe(want);
  });
});
