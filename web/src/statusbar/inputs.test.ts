import { describe, expect, it } from "vitest";
import { newDocumentRecord } from "../docs/records";
import { statusBarInputs } from "./inputs";

const base = newDocumentRecord({ wrapDefault: true, rulerDefault: false });

describe("statusBarInputs", () => {
  it("sizes an Untitled document by its text", () => {
    const d = { ...base, content: "x".repeat(2048), sizeBytes: 0 };
    expect(statusBarInputs(d).fileSizeBytes).toBe(2048);
  });
  it("sizes a document with a path by the reported size", () => {
    const d = { ...base, path: "/t/a.txt", content: "abc", sizeBytes: 5_000_000 };
    expect(statusBarInputs(d).fileSizeBytes).toBe(5_000_000);
  });
  it("counts a degraded document's lines from its window", () => {
    const d = { ...base, path: "/t/big.log", degraded: true, windowStart: 1_000_000, windowEnd: 1_004_000, cursorLine: 3, lineCount: 12_000_000 };
    const i = statusBarInputs(d);
    expect(i.line).toBe(1_000_003);
    expect(i.lineOffset).toBe(1_000_000);
    expect(i.loadedWindow).toEqual({ start: 1_000_000, end: 1_004_000 });
    expect(i.totalLines).toBe(12_000_000);
  });
  it("shows preview only for Markdown", () => {
    expect(statusBarInputs({ ...base, mode: "code", previewMode: true }).previewMode).toBe(false);
    expect(statusBarInputs({ ...base, mode: "markdown", previewMode: true }).previewMode).toBe(true);
  });
});
