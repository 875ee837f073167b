import { describe, expect, it } from "vitest";
import { newDocumentRecord } from "../docs/records";
import type { DocumentRecord } from "../docs/types";
import { mergeRestoredDocs, reorderBySession } from "./merge";

const defaults = { wrapDefault: false, rulerDefault: false };
function rec(path: string | null, fields: Partial<DocumentRecord> = {}): DocumentRecord {
  return { ...newDocumentRecord(defaults), path, title: path ?? "Untitled", ...fields };
}
const paths = (docs: readonly DocumentRecord[]) => docs.map((d) => d.path);

describe("mergeRestoredDocs", () => {
  const a = rec("/s/a.txt");
  const b = rec("/s/b.txt");
  const c = rec("/s/c.txt");

  it("a lone empty Untitled tab gives way; the stored active tab becomes active", () => {
    const untitled = rec(null);
    const r = mergeRestoredDocs([untitled], [a, b, c], 1, untitled.id);
    expect(paths(r.docs)).toEqual(["/s/a.txt", "/s/b.txt", "/s/c.txt"]);
    expect(r.activeId).toBe(b.id);
  });

  it("tabs opened meanwhile follow the restored ones and keep the focus when active", () => {
    const mine = rec("/mine.md", { dirty: true });
    const r = mergeRestoredDocs([rec(null), mine], [a, b], 0, mine.id);
    expect(paths(r.docs)).toEqual(["/s/a.txt", "/s/b.txt", "/mine.md"]);
    expect(r.activeId).toBe(mine.id);
  });

  it("a tab already open for a file wins over its restored copy", () => {
    const open = rec("/s/./b.txt", { content: "edited", dirty: true });
    const other = rec("/other");
    const r = mergeRestoredDocs([open, other], [a, b], 1, other.id);
    expect(r.docs.map((d) => d.id)).toEqual([a.id, open.id, other.id]);
    expect(r.activeId).toBe(other.id);
  });

  it.each([
    ["past the end", 7, "c"],
    ["none", -1, "a"],
    ["the first", 0, "a"],
  ])("a stored active index %s is clamped into the restored tabs", (_what, index, want) => {
    const untitled = rec(null);
    const r = mergeRestoredDocs([untitled], [a, b, c], index, untitled.id);
    expect(r.activeId).toBe({ a, b, c }[want as "a" | "b" | "c"].id);
  });

  it("when the stored active tab was dropped for an open copy, the first tab is active", () => {
    const open = rec("/s/b.txt", { content: "x" });
    const untitled = rec(null);
    const r = mergeRestoredDocs([untitled, open], [a, b], 1, untitled.id);
    expect(r.activeId).toBe(a.id);
  });

  it("nothing to show leaves the current tabs and the active id as they are", () => {
    const untitled = rec(null);
    const current = [untitled];
    const r = mergeRestoredDocs(current, [], -1, untitled.id);
    expect(r.docs).toBe(current);
    expect(r.activeId).toBe(untitled.id);
  });
});

describe("reorderBySession", () => {
  it("moves a reopened large file back to its stored place among the restored tabs", () => {
    const a = rec("/a");
    const big = rec("/big.log");
    const c = rec("/c");
    expect(paths(reorderBySession([a, c, big], ["/a", "/big.log", null, "/c"]))).toEqual(["/a", "/big.log", "/c"]);
    // A tab of the window's own keeps its place; the session's tabs fill theirs.
    const mine = rec("/mine");
    const out = reorderBySession([a, c, mine, big], ["/a", "/big.log", null, "/c"]);
    expect(paths(out)).toEqual(["/a", "/big.log", "/mine", "/c"]);
  });

  it("leaves tabs outside the session where they are and keeps the list when in order", () => {
    const u = rec(null);
    const x = rec("/x");
    const a = rec("/a");
    const b = rec("/b");
    const inOrder = [u, a, x, b];
    expect(reorderBySession(inOrder, ["/a", "/b"])).toBe(inOrder);
    const out = reorderBySession([b, x, u, a], ["/a", "/b"]);
    expect(out.map((d) => d.id)).toEqual([a.id, x.id, u.id, b.id]);
  });

  it("keeps the order of tabs that match the same stored path", () => {
    const first = rec("/dup");
    const second = rec("/./dup");
    const a = rec("/a");
    const out = reorderBySession([first, a, second], ["/a", "/dup"]);
    expect(out.map((d) => d.id)).toEqual([a.id, first.id, second.id]);
  });
});
