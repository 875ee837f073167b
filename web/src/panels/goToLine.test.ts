import { describe, expect, it } from "vitest";
import { goToLineHint, goToLineMessages as m, goToTotalLines, parseGoToLine } from "./goToLine";

describe("parseGoToLine", () => {
  const cases: [string, number | null, { line: number; column: number | null } | string][] = [
    ["", null, m.empty],
    ["   ", 100, m.empty],
    ["\t", null, m.empty],
    ["+5", null, m.format],
    ["-5", null, m.format],
    ["5.0", null, m.format],
    ["5:", null, m.format],
    ["5:x", null, m.format],
    [":5", null, m.format],
    ["5 6", null, m.format],
    ["1e3", null, m.format],
    ["٣", null, m.format], // not an ASCII digit
    ["5:6:7", null, m.format],
    ["42", null, { line: 42, column: null }],
    ["  42  ", 100, { line: 42, column: null }],
    ["12 : 3", null, { line: 12, column: 3 }],
    [" 12:3 ", 12, { line: 12, column: 3 }],
    ["007", null, { line: 7, column: null }],
    ["5:0007", null, { line: 5, column: 7 }],
    ["0", null, m.lineStart],
    ["000", 10, m.lineStart],
    ["5:0", null, m.columnStart],
    ["0:0", null, m.lineStart],
    ["10000000000000000", null, m.tooLarge], // 17 digits
    ["9007199254740992", null, m.tooLarge], // 2^53
    ["9007199254740991", null, { line: 9007199254740991, column: null }],
    ["00000000000000000001", null, { line: 1, column: null }], // leading zeros do not count
    ["1:99999999999999999999", null, m.tooLarge],
    ["0:99999999999999999999", null, m.tooLarge], // size is checked before the ranges
    ["1001", 1000, "Line 1,001 is past the end (last line is 1,000)."],
    ["1000", 1000, { line: 1000, column: null }],
    ["1234568", 1234567, "Line 1,234,568 is past the end (last line is 1,234,567)."],
    ["999999999", null, { line: 999999999, column: null }],
    ["3:500", 3, { line: 3, column: 500 }], // columns are not checked against the line
  ];
  it.each(cases)("%j with %j lines", (text, total, want) => {
    const r = parseGoToLine(text, total);
    if (typeof want === "string") expect(r).toEqual({ ok: false, error: want });
    else expect(r).toEqual({ ok: true, target: want });
  });
});

describe("goToLineHint", () => {
  it.each([
    [1000, null, "Line 1–1,000, optionally :column"],
    [1, 5, "Line 1–1, optionally :column"],
    [null, 42.6, "Line count still indexing (43%) — any line number is accepted"],
    [null, 0.4, "Line count still indexing (0%) — any line number is accepted"],
    [null, null, "Line count still indexing — any line number is accepted"],
  ] as const)("%j lines, %j %%", (total, percent, want) => {
    expect(goToLineHint(total, percent)).toBe(want);
  });
});

describe("goToTotalLines", () => {
  it.each([
    [{ indexingPercent: 42.6, degraded: true, lineCount: 9, editorLines: 5 }, null],
    [{ indexingPercent: 3, degraded: false, lineCount: 9, editorLines: 5 }, null],
    [{ indexingPercent: null, degraded: true, lineCount: 5_000_000, editorLines: 501 }, 5_000_000],
    [{ indexingPercent: null, degraded: true, lineCount: null, editorLines: 501 }, null],
    [{ indexingPercent: null, degraded: false, lineCount: 9, editorLines: 12 }, 12],
    [{ indexingPercent: null, degraded: false, lineCount: 9, editorLines: null }, 9],
  ])("%j", (doc, want) => {
    expect(goToTotalLines(doc)).toBe(want);
  });
});
