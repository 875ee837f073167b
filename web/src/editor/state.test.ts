import { describe, expect, it } from "vitest";
import { EditorState, type Transaction } from "@codemirror/state";
import { keymap, type EditorView, type KeyBinding } from "@codemirror/view";
import { findLanguage } from "./language";
import { createEditorState, minimalDiff, normalizePastedBreaks, searchKeymapFilter } from "./state";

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
