import { describe, expect, it } from "vitest";
import { newDocumentRecord } from "./records";
import type { DocumentRecord } from "./types";
import { applyIndexEvent } from "./indexEvents";

const rec = (fields: Partial<DocumentRecord>): DocumentRecord => ({
  ...newDocumentRecord({ wrapDefault: true, rulerDefault: false }),
  ...fields,
});

describe("applyIndexEvent", () => {
  it.each([
    ["a degraded tab", { path: "C:\\Big\\Log.txt", degraded: true }, true],
    ["a tab still loading", { path: "c:/big/log.txt", loading: true }, true],
    ["a whole-read tab", { path: "c:/big/log.txt", lineCount: 3 }, false],
    ["a placeholder", { path: "c:/big/log.txt", degraded: true, placeholder: "not-found" as const }, false],
    ["another file", { path: "c:/big/other.txt", degraded: true }, false],
    ["an untitled tab", { path: null, loading: true }, false],
  ])("%s → updated: %s", (_name, fields, updated) => {
    const d = rec(fields);
    const out = applyIndexEvent([d], "c:/big/log.txt", { indexingPercent: 40 });
    expect(out[0].indexingPercent === 40).toBe(updated);
    if (!updated) expect(out[0]).toBe(d);
  });
});
