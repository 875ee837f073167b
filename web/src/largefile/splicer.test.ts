import { describe, expect, it } from "vitest";
import { planWindow } from "./planner";
import {
  applyTextChanges,
  bufferLinesOf,
  fileLineToBufferLine,
  isWindowClean,
  keptHeadTail,
  replaceWindow,
  spliceWindow,
  visibleToFileLines,
  windowFromSave,
  type LineWindow,
} from "./splicer";

/** A file of distinct lines "L0", "L1", … */
const fileLines = (n: number) => Array.from({ length: n }, (_, i) => `L${i}`);

function cleanWindow(file: readonly string[], start: number, end: number): LineWindow {
  const original = file.slice(start, end);
  return { window: { start, end }, original, text: original.join("\n") };
}

/** The file as the user means it: the lines outside the window as on disk,
 *  the buffer's lines inside it. Splicing must never change it. */
function intendedFile(file: readonly string[], w: LineWindow): string[] {
  return [...file.slice(0, w.window.start), ...bufferLinesOf(w), ...file.slice(w.window.end)];
}

describe("spliceWindow", () => {
  it("a pure extension inserts at the start and at the end only", () => {
    const file = fileLines(3000);
    const w = cleanWindow(file, 1000, 1500);
    const res = spliceWindow(w, file.slice(900, 1000), file.slice(1500, 1700), { start: 900, end: 1700 });
    expect(res.next.window).toEqual({ start: 900, end: 1700 });
    expect(res.next.original).toEqual(file.slice(900, 1700));
    expect(res.changes).toEqual([
      { from: 0, to: 0, insert: file.slice(900, 1000).join("\n") + "\n" },
      { from: w.text.length, to: w.text.length, insert: "\n" + file.slice(1500, 1700).join("\n") },
    ]);
    expect(res.progressed).toBe(true);
  });

  it("an edited line near the start keeps its head: only the unchanged run may go", () => {
    const file = fileLines(100000);
    const w = cleanWindow(file, 1000, 5000);
    const buf = bufferLinesOf(w);
    buf[100] = "edited";
    const edited = { ...w, text: buf.join("\n") };
    const res = spliceWindow(edited, null, file.slice(5000, 6000), { start: 2000, end: 6000 });
    expect(res.next.window).toEqual({ start: 1100, end: 6000 });
    expect(res.next.original.length).toBe(4900);
    expect(bufferLinesOf(res.next)[0]).toBe("edited");
    expect(applyTextChanges(edited.text, res.changes)).toBe(res.next.text);
  });

  it("a deleted line keeps a neighbour so the deletion stays representable", () => {
    const file = ["a", "b", "c", "d", "e"];
    const w: LineWindow = { window: { start: 0, end: 3 }, original: ["a", "b", "c"], text: "a\nc" };
    const res = spliceWindow(w, null, ["d", "e"], { start: 3, end: 5 });
    expect(bufferLinesOf(res.next)).toContain("c");
    expect(res.next.window).toEqual({ start: 1, end: 5 });
    expect(intendedFile(file, res.next)).toEqual(intendedFile(file, w));
  });

  it("an inserted empty line is not dropped with the lines around it", () => {
    const file = ["p", "x", "y", "q"];
    const w: LineWindow = { window: { start: 1, end: 3 }, original: ["x", "y"], text: "x\n\ny" };
    // a target that leaves no as-read line in the window
    const res = spliceWindow(w, null, null, { start: 2, end: 2 });
    expect(intendedFile(file, res.next)).toEqual(["p", "x", "", "y", "q"]);
    expect(applyTextChanges(w.text, res.changes)).toBe(res.next.text);
  });

  it("nothing fetched and nothing to drop: no change, no progress", () => {
    const file = fileLines(10);
    const w = cleanWindow(file, 2, 8);
    const res = spliceWindow(w, [], [], { start: 2, end: 8 });
    expect(res).toEqual({ next: w, changes: [], progressed: false });
  });

  it("dropping unchanged lines is a deletion at either end", () => {
    const file = fileLines(100);
    const w = cleanWindow(file, 10, 20);
    const res = spliceWindow(w, null, null, { start: 12, end: 18 });
    expect(res.next).toEqual(cleanWindow(file, 12, 18));
    expect(res.changes.every((c) => c.insert === "")).toBe(true);
    expect(applyTextChanges(w.text, res.changes)).toBe(res.next.text);
  });
});

describe("spliceWindow keeps the user's file whatever the edits (seeded random)", () => {
  function rng(seed: number) {
    let s = seed >>> 0;
    return () => {
      s = (s + 0x6d2b79f5) >>> 0;
      let t = s;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  function randomEdit(buf: string[], rand: () => number, tag: number): string[] {
    const out = [...buf];
    const at = Math.floor(rand() * (out.length + 1));
    const op = Math.floor(rand() * 6);
    if (op === 0 && out.length > 0) out[Math.min(at, out.length - 1)] = `E${tag}`;
    else if (op === 1) out.splice(at, 0, `I${tag}`);
    else if (op === 2 && out.length > 0) out.splice(Math.min(at, out.length - 1), 1);
    else if (op === 3) out.splice(at, 0, "");
    else if (op === 4 && out.length > 0) out.splice(Math.min(at, out.length - 1), Math.ceil(rand() * 3));
    else if (op === 5 && out.length > 0) out[Math.min(at, out.length - 1)] += "\u00e9\ud83d\ude00";
    return out;
  }

  it.each([1, 2, 3, 4, 5, 6, 7, 8])("seed %d", (seed) => {
    const rand = rng(seed);
    const file = fileLines(400);
    const s = Math.floor(rand() * 300);
    let w = cleanWindow(file, s, s + 1 + Math.floor(rand() * 60));
    let tag = 0;
    for (let step = 0; step < 300; step++) {
      if (rand() < 0.5) {
        const buf = randomEdit(bufferLinesOf(w), rand, tag++);
        w = { ...w, text: buf.join("\n") };
      }
      const want = intendedFile(file, w);
      const nBefore = Math.min(w.window.start, Math.floor(rand() * 30));
      const nAfter = Math.min(file.length - w.window.end, Math.floor(rand() * 30));
      const before = rand() < 0.3 ? null : file.slice(w.window.start - nBefore, w.window.start);
      const after = rand() < 0.3 ? null : file.slice(w.window.end, w.window.end + nAfter);
      const s0 = w.window.start - (before?.length ?? 0);
      const e0 = w.window.end + (after?.length ?? 0);
      const ts = s0 - 3 + Math.floor(rand() * (e0 - s0 + 6));
      const te = ts + Math.floor(rand() * (e0 - s0 + 4));
      const res = spliceWindow(w, before, after, { start: ts, end: te });

      expect(applyTextChanges(w.text, res.changes)).toBe(res.next.text);
      expect(res.next.original).toEqual(file.slice(res.next.window.start, res.next.window.end));
      expect(intendedFile(file, res.next)).toEqual(want);
      expect(res.next.window.start).toBeLessThanOrEqual(res.next.window.end);
      for (const c of res.changes) {
        expect(c.from).toBeLessThanOrEqual(c.to);
        expect(c.to).toBeLessThanOrEqual(w.text.length);
      }
      w = res.next;
      if (rand() < 0.05) {
        // a window save: the buffer becomes the file there
        const saved = intendedFile(file, w);
        file.splice(0, file.length, ...saved);
        w = windowFromSave(w.window.start, w.text, bufferLinesOf(w));
      }
    }
  });

  it("follows the planner through a long scroll with an edit in the middle", () => {
    const file = fileLines(50000);
    let w = cleanWindow(file, 0, 500);
    const buf = bufferLinesOf(w);
    buf[300] = "mine";
    w = { ...w, text: buf.join("\n") };
    for (let top = 0; top < 40000; top += 700) {
      const visible = { start: top, end: top + 60 };
      for (let pass = 0; pass < 10; pass++) {
        const plan = planWindow(w.window, visible, file.length);
        if (plan.kind !== "extend") break;
        const before = plan.fetchBefore ? file.slice(plan.fetchBefore.start, plan.fetchBefore.end) : null;
        const after = plan.fetchAfter ? file.slice(plan.fetchAfter.start, plan.fetchAfter.end) : null;
        const res = spliceWindow(w, before, after, plan.next);
        if (!res.progressed) break;
        w = res.next;
      }
    }
    expect(bufferLinesOf(w)).toContain("mine");
    expect(w.window.start).toBeLessThanOrEqual(300);
    expect(intendedFile(file, w)[300]).toBe("mine");
  });
});

describe("keptHeadTail, isWindowClean", () => {
  it.each<[string, string[], string[], [number, number]]>([
    ["unchanged: both cover all", ["a", "b"], ["a", "b"], [2, 2]],
    ["first line edited", ["x", "b", "c"], ["a", "b", "c"], [0, 2]],
    ["line added at the end", ["a", "b", "c"], ["a", "b"], [2, 0]],
    ["empty buffer", [], ["a"], [0, 0]],
  ])("%s", (_n, buf, orig, [head, tail]) => {
    expect(keptHeadTail(buf, orig)).toEqual({ headFile: head, headBuffer: head, tailFile: tail, tailBuffer: tail });
  });

  it.each<[string, LineWindow, boolean]>([
    ["the lines as read", { window: { start: 0, end: 2 }, original: ["a", "b"], text: "a\nb" }, true],
    ["an added trailing line break", { window: { start: 0, end: 2 }, original: ["a", "b"], text: "a\nb\n" }, false],
    ["an empty window with no text", { window: { start: 7, end: 7 }, original: [], text: "" }, true],
    ["one empty line as read", { window: { start: 0, end: 1 }, original: [""], text: "" }, true],
    ["one character changed", { window: { start: 0, end: 2 }, original: ["a", "b"], text: "a\nc" }, false],
  ])("%s → %s", (_n, w, want) => {
    expect(isWindowClean(w)).toBe(want);
  });
});

describe("visibleToFileLines", () => {
  it.each<[string, [number, number], number, number, number, [number, number]]>([
    ["unedited window maps exactly", [100, 600], 500, 10, 60, [110, 160]],
    ["ten added lines: the end is counted from the window's end", [100, 600], 510, 10, 60, [110, 150]],
    ["stays inside the window", [100, 600], 400, 0, 400, [100, 600]],
    ["never an inverted range", [100, 600], 1000, 900, 910, [600, 600]],
  ])("%s", (_n, [s, e], lines, first, end, [ws, we]) => {
    expect(visibleToFileLines({ start: s, end: e }, lines, first, end)).toEqual({ start: ws, end: we });
  });
});

describe("fileLineToBufferLine", () => {
  const original = ["a", "b", "c", "d", "e"];
  const w: LineWindow = { window: { start: 10, end: 15 }, original, text: "a\nX\nY\nZ\nd\ne" };
  it.each([
    [10, 0], // in the unchanged head
    [14, 5], // the tail counts from the buffer's end
    [13, 4],
    [11, 1], // in the edited middle: distance from the head's end
  ])("file line %d → buffer line %d", (line, want) => {
    expect(fileLineToBufferLine(w, line)).toBe(want);
  });

  it("a buffer with no lines gives 0", () => {
    expect(fileLineToBufferLine({ window: { start: 5, end: 5 }, original: [], text: "" }, 5)).toBe(0);
  });
});

describe("replaceWindow and windowFromSave", () => {
  it("replaces the whole text, or changes nothing when it is equal", () => {
    const w = cleanWindow(fileLines(10), 0, 3);
    const moved = replaceWindow(w, 5, ["L5", "L6"]);
    expect(moved.next).toEqual({ window: { start: 5, end: 7 }, original: ["L5", "L6"], text: "L5\nL6" });
    expect(moved.changes).toEqual([{ from: 0, to: w.text.length, insert: "L5\nL6" }]);
    const same = replaceWindow({ ...w, window: { start: 0, end: 2 }, original: ["a", "b"], text: "a\nb" }, 40, ["a", "b"]);
    expect(same.changes).toEqual([]);
    expect(same.next.window).toEqual({ start: 40, end: 42 });
    expect(same.progressed).toBe(true);
  });

  it("a saved window becomes clean", () => {
    const w = windowFromSave(100, "one\ntwo\nthree", ["one", "two", "three"]);
    expect(w.window).toEqual({ start: 100, end: 103 });
    expect(isWindowClean(w)).toBe(true);
  });
});
