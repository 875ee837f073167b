import { describe, expect, it } from "vitest";
import { EditorState, type Transaction } from "@codemirror/state";
import { keymap, type EditorView, type KeyBinding } from "@codemirror/view";
import { findLanguage } from "./language";
import { createEditorState, minimalDiff, normalizePastedBreaks, searchKeymapFilter, viewportReporter, viewportLines } from "./state";
import { externalChange } from "./history";
import type { ViewUpdate } from "@codemirror/view";

describe("minimalDiff", () => {
  it.each([
    ["abc", "abc", { from: 3, to: 3, insert: "" }],
    ["abc", "abXc", { from: 2, to: 2, insert: "X" }],
    ["aaa", "aa", { from: 2, to: 3, insert: "" }],
    ["", "new", { from: 0, to: 0, insert: "new" }],
    ["old", "", { from: 0, to: 3, insert: "" }],
    ["line1\nline2", "line0\nline1\nline2", { from: 4, to: 4, insert: "0\nline" }],
    ["xyz", "abc", { from: 0, to: 3, insert: "abc" }],
  ])("%j → %j", (a, b, want) => {
    const d = minimalDiff(a, b);
    expect(d).toEqual(want);
    expect(a.slice(0, d.from) + d.insert + a.slice(d.to)).toBe(b);
  });

  it("counts UTF-16 code units and never overlaps prefix and suffix", () => {
    const a = "😀😀";
    const b = "😀";
    const d = minimalDiff(a, b);
    expect(a.slice(0, d.from) + d.insert + a.slice(d.to)).toBe(b);
    expect(d.to - d.from).toBe(2);
  });
});

describe("findLanguage", () => {
  it.each([
    ["JavaScript (JSX)", "JSX"],
    ["TypeScript (TSX)", "TSX"],
    ["JavaScript", "JavaScript"],
    ["TypeScript", "TypeScript"],
    ["Rust", "Rust"],
    ["C++", "C++"],
    ["Shell", "Shell"],
    ["Plain Text", null],
    ["plaintext", null],
    ["", null],
  ])("%s → %s", (name, want) => {
    expect(findLanguage(name)?.name ?? null).toBe(want);
  });
});

describe("editor configuration", () => {
  it("leaves the page's own find keys out of the search bindings", () => {
    const keys = searchKeymapFilter.map((b) => b.key);
    for (const k of ["Mod-f", "F3", "Mod-g", "Mod-Alt-g"]) expect(keys).not.toContain(k);
    expect(keys.length).toBeGreaterThan(0);
  });

  it("turns every pasted CR LF and lone CR into LF", () => {
    expect(normalizePastedBreaks("a\r\nb\rc\nd")).toBe("a\nb\nc\nd");
  });

  const base = {
    preview: false,
    getPath: () => undefined,
    readOnly: false,
    onViewport: () => {},
  };

  it("splits a degraded document's lines at LF only", () => {
    const s = createEditorState({ ...base, text: "a\rb\nc", mode: "plaintext", degraded: true });
    expect(s.doc.lines).toBe(2);
    const plain = createEditorState({ ...base, text: "a\rb\nc", mode: "plaintext", degraded: false });
    expect(plain.doc.lines).toBe(3);
  });

  it.each([
    [{ readOnly: true, preview: false, mode: "plaintext" as const }, true],
    [{ readOnly: false, preview: true, mode: "markdown" as const }, true],
    [{ readOnly: false, preview: false, mode: "markdown" as const }, false],
    [{ readOnly: false, preview: true, mode: "code" as const }, false],
  ])("read-only for %j → %s", (opts, want) => {
    const s = createEditorState({ ...base, ...opts, text: "x", degraded: false });
    expect(s.facet(EditorState.readOnly)).toBe(want);
  });

  /** Runs the state's binding of `key` ("Tab", or its shift variant); null when unbound. */
  function press(state: EditorState, key: "Tab" | "Shift-Tab"): { handled: boolean; state: EditorState } | null {
    const bindings = state.facet(keymap).flat() as KeyBinding[];
    const b = bindings.find((x) => x.key === "Tab");
    const run = key === "Tab" ? b?.run : b?.shift;
    if (!run) return null;
    let next = state;
    const target = { state, dispatch: (tr: Transaction) => (next = tr.state) } as unknown as EditorView;
    return { handled: run(target), state: next };
  }

  it.each([
    ["plain text", { mode: "plaintext" as const, degraded: false }],
    ["Markdown", { mode: "markdown" as const, degraded: false }],
    ["code", { mode: "code" as const, degraded: false }],
    ["a large file's window", { mode: "plaintext" as const, degraded: true }],
  ])("Tab indents and Shift+Tab dedents in %s", (_name, kind) => {
    const s = createEditorState({ ...base, ...kind, text: "abc\ndef" });
    const tab = press(s, "Tab")!;
    expect(tab.handled).toBe(true);
    expect(tab.state.doc.toString()).toBe("  abc\ndef");
    const back = press(tab.state, "Shift-Tab")!;
    expect(back.handled).toBe(true);
    expect(back.state.doc.toString()).toBe("abc\ndef");
  });

  it("Tab in a read-only document changes nothing and is left to the page", () => {
    const s = createEditorState({ ...base, readOnly: true, mode: "plaintext", degraded: false, text: "abc" });
    expect(press(s, "Tab")).toMatchObject({ handled: false });
  });
});

describe("viewportReporter", () => {
  // A stand-in for the view: a state and a viewport in positions.
  type Step = { tr?: (s: EditorState) => Transaction; viewport?: [number, number] };
  const lines = Array.from({ length: 100 }, (_, i) => `line ${i}`).join("\n");
  const pos = (s: EditorState, line: number) => s.doc.line(line).from;
  const steps: [string, Step][] = [
    ["typing in a line", { tr: (s) => s.update({ changes: { from: pos(s, 10), insert: "x" }, userEvent: "input.type" }) }],
    ["deleting in a line", { tr: (s) => s.update({ changes: { from: pos(s, 10), to: pos(s, 10) + 1 }, userEvent: "delete.backward" }) }],
    ["a new line typed", { tr: (s) => s.update({ changes: { from: pos(s, 10), insert: "\n" }, userEvent: "input.type" }) }],
    [
      "the page splicing equal line counts in",
      {
        tr: (s) =>
          s.update({ changes: { from: 0, to: pos(s, 2), insert: "a\nb\n" }, annotations: externalChange.of(true) }),
      },
    ],
    ["a scroll", { viewport: [400, 700] }],
    ["typing after the scroll", { tr: (s) => s.update({ changes: { from: pos(s, 60), insert: "y" }, userEvent: "input.type" }) }],
    ["a change made by code", { tr: (s) => s.update({ changes: { from: pos(s, 60), insert: "z" } }) }],
    ["undo", { tr: (s) => s.update({ changes: { from: pos(s, 60), to: pos(s, 60) + 1 }, userEvent: "undo" }) }],
    ["lines deleted", { tr: (s) => s.update({ changes: { from: pos(s, 3), to: pos(s, 8) }, userEvent: "delete.cut" }) }],
  ];

  it("leaves out only reports that would repeat the last numbers, for the user's own edits", () => {
    let state = EditorState.create({ doc: lines });
    let viewport = { from: 0, to: 200 };
    const deduped: [number, number, number][] = [];
    const plain: [number, number, number][] = [];
    const report = viewportReporter((a, b, c) => deduped.push([a, b, c]));
    const skipped: string[] = [];
    for (const [name, step] of [["shown", {}] as [string, Step], ...steps]) {
      const trs: Transaction[] = [];
      if (step.tr) {
        const tr = step.tr(state);
        trs.push(tr);
        state = tr.state;
        viewport = { from: tr.changes.mapPos(viewport.from), to: Math.min(state.doc.length, tr.changes.mapPos(viewport.to)) };
      }
      if (step.viewport) viewport = { from: step.viewport[0], to: step.viewport[1] };
      const view = { state, viewport } as unknown as EditorView;
      const u = {
        view,
        state,
        transactions: trs,
        docChanged: trs.some((t) => t.docChanged),
        viewportChanged: step.viewport !== undefined || name === "shown",
        geometryChanged: false,
      } as unknown as ViewUpdate;
      plain.push(viewportLines(view));
      const before = deduped.length;
      report(u);
      if (deduped.length === before) skipped.push(name);
      // what the loader last heard is what it would have heard from every report
      expect(deduped[deduped.length - 1]).toEqual(plain[plain.length - 1]);
    }
    expect(skipped).toEqual(["typing in a line", "deleting in a line", "typing after the scroll", "undo"]);
  });
});
