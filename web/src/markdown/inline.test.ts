// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { inlineDecorations, rangesTouch, TaskCheckboxWidget, toggleTask, buildInlineDecorations } from "./inline";
import { describeDecoration, markdownState, mountView } from "./testing";

afterEach(() => {
  document.body.innerHTML = "";
});

function inline(marked: string, preview = false): string[] {
  const state = markdownState(marked, { preview });
  const sel = state.selection.main;
  const list = inlineDecorations(state, [{ from: 0, to: state.doc.length }], sel.from, sel.to, preview);
  list.sort((a, b) => a.from - b.from || a.to - b.to);
  return list.map((d) => describeDecoration(state, d));
}

describe("inline decorations", () => {
  it.each<[string, string, string[]]>([
    ["strong text away from the cursor", "‸x **bold** y", ['hide "**"', 'cm-md-strong "bold"', 'hide "**"']],
    [
      "cursor right after the closing marks",
      "x **bold**‸ y",
      ['cm-md-mark-active "**"', 'cm-md-strong "bold"', 'cm-md-mark-active "**"'],
    ],
    ["one character further away", "x **bold** ‸y", ['hide "**"', 'cm-md-strong "bold"', 'hide "**"']],
    ["emphasis", "_it_ ‸", ['hide "_"', 'cm-md-em "it"', 'hide "_"']],
    ["strikethrough", "~~gone~~ ‸", ['hide "~~"', 'cm-md-strike "gone"', 'hide "~~"']],
    ["code span", "`code` ‸", ['hide "`"', 'cm-md-inline-code "code"', 'hide "`"']],
    [
      "nested emphasis inside strong",
      "**a _b_ c** ‸",
      ['hide "**"', 'cm-md-strong "a _b_ c"', 'hide "_"', 'cm-md-em "b"', 'hide "_"', 'hide "**"'],
    ],
    ["heading", "# Title\n‸", ['hide "# "', 'cm-md-heading cm-md-h1 "Title"']],
    ["heading touched", "## Ti‸tle", ['cm-md-mark-active "## "', 'cm-md-heading cm-md-h2 "Title"']],
    ["two spaces after the hashes", "###  Two\n‸", ['hide "### "', 'cm-md-heading cm-md-h3 " Two"']],
    ["closing hashes stay in the heading", "#### Four ####\n‸", ['hide "#### "', 'cm-md-heading cm-md-h4 "Four ####"']],
    ["level six", "###### Six\n‸", ['hide "###### "', 'cm-md-heading cm-md-h6 "Six"']],
    [
      "inline link with a title",
      '[text](http://x "T") ‸',
      ['hide "["', 'cm-md-link-text "text"', 'hide "]"', 'hide "("', 'hide "http://x"', 'hide ")"'],
    ],
    ["reference link keeps its label", "[text][ref] ‸\n\n[ref]: http://x", ['hide "["', 'cm-md-link-text "text"', 'hide "]"']],
    [
      "block quote lines and the marks of every line",
      "> one\n> two\n\n‸",
      ['line cm-md-blockquote-line @1', 'hide ">"', 'line cm-md-blockquote-line @2', 'hide ">"'],
    ],
    [
      "a touched quote shows its marks dimmed",
      "> one\n> tw‸o",
      ['line cm-md-blockquote-line @1', 'cm-md-mark-active ">"', 'line cm-md-blockquote-line @2', 'cm-md-mark-active ">"'],
    ],
    [
      "a nested quote's marks follow the nested quote",
      "> > b\n>\n> c‸",
      [
        'line cm-md-blockquote-line @1',
        'line cm-md-blockquote-line @1',
        'cm-md-mark-active ">"',
        'hide ">"',
        'line cm-md-blockquote-line @2',
        'cm-md-mark-active ">"',
        'line cm-md-blockquote-line @3',
        'cm-md-mark-active ">"',
      ],
    ],
    ["rule", "---\n\n‸x", ['RuleWidget "---"']],
    ["rule touched", "***‸", ['cm-md-mark-active "***"']],
    ["task markers are widgets even when touched", "- [X] do‸ne", ['TaskCheckboxWidget "[X]"']],
    ["setext headings, autolinks and images are left alone", "Title\n=====\n\n<http://x> ![i](p.png)\n‸", []],
  ])("%s", (_name, marked, want) => {
    expect(inline(marked)).toEqual(want);
  });

  it("preview hides every mark wherever the selection is", () => {
    expect(inline("**bo‸ld** and\n\n---", true)).toEqual([
      'hide "**"',
      'cm-md-strong "bold"',
      'hide "**"',
      'RuleWidget "---"',
    ]);
  });

  it.each([
    [0, 0, 0, 4, true],
    [4, 4, 0, 4, true],
    [5, 5, 0, 4, false],
    [2, 9, 5, 6, true],
    [0, 3, 4, 6, false],
  ])("rangesTouch(%d, %d, %d, %d) is %s", (a, b, c, d, want) => {
    expect(rangesTouch(a, b, c, d)).toBe(want);
  });

  it("a failing build logs and gives no decorations", () => {
    const view = mountView(markdownState("**x** ‸"));
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const broken = Object.create(view, { visibleRanges: { get: () => { throw new Error("boom"); } } });
    expect(buildInlineDecorations(broken, false).size).toBe(0);
    expect(err.mock.calls[0][0]).toBe("[Zorvane] markdownWysiwygPlugin failed to build decorations:");
    err.mockRestore();
    view.destroy();
  });
});

describe("task checkboxes in an editor", () => {
  const boxes = (root: HTMLElement) => [...root.querySelectorAll<HTMLInputElement>("input.cm-md-task-checkbox")];

  it("a click writes [ ] for a checked box and [x] for an unchecked one", () => {
    const view = mountView(markdownState("- [X] done\n- [ ] open\n\n‸"));
    let [done, open] = boxes(view.dom);
    expect([done.checked, open.checked]).toEqual([true, false]);
    expect(done.getAttribute("aria-label")).toBe("Mark task as not done");
    expect(open.getAttribute("aria-label")).toBe("Mark task as done");
    done.click();
    expect(view.state.doc.toString()).toBe("- [ ] done\n- [ ] open\n\n");
    [, open] = boxes(view.dom);
    open.click();
    expect(view.state.doc.toString()).toBe("- [ ] done\n- [x] open\n\n");
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
    view.destroy();
  });

  it("is disabled in preview and in a read-only state", () => {
    for (const opts of [{ preview: true }, { readOnly: true }]) {
      const view = mountView(markdownState("- [ ] open", opts));
      const [box] = boxes(view.dom);
      expect(box.disabled).toBe(true);
      box.click();
      expect(view.state.doc.toString()).toBe("- [ ] open");
      view.destroy();
    }
  });

  it("writes nothing when the marker is no longer where it was drawn", () => {
    const view = mountView(markdownState("- [ ] a\n‸"));
    const stale = new TaskCheckboxWidget(false, 2, 5);
    view.dispatch({ changes: { from: 0, insert: "xx" } });
    expect(toggleTask(view, stale)).toBe(false);
    // the marker's own text changed under a widget drawn unchecked
    const drawn = new TaskCheckboxWidget(false, 4, 7);
    view.dispatch({ changes: { from: 5, to: 6, insert: "x" } });
    expect(view.state.doc.toString()).toBe("xx- [x] a\n");
    expect(toggleTask(view, drawn)).toBe(false);
    expect(toggleTask(view, new TaskCheckboxWidget(true, 4, 7))).toBe(true);
    expect(view.state.doc.toString()).toBe("xx- [ ] a\n");
    view.destroy();
  });

  it("is read-only-aware through the state, not the view", () => {
    const state = markdownState("- [ ] a", { readOnly: true });
    expect(state.facet(EditorState.readOnly)).toBe(true);
    const view = mountView(state);
    expect(toggleTask(view, new TaskCheckboxWidget(false, 2, 5))).toBe(false);
    view.destroy();
  });
});

describe("inline decorations over several ranges", () => {
  it("decorate a construct reaching into two ranges once", () => {
    const state = markdownState("> **one**\n> two\n> three");
    const list = inlineDecorations(state, [{ from: 0, to: 5 }, { from: 12, to: 20 }], 30, 30, false);
    const lines = list.filter((d) => d.from === d.to).map((d) => state.doc.lineAt(d.from).number);
    expect(lines.sort()).toEqual([1, 2, 3]);
    expect(list.filter((d) => describeDecoration(state, d) === 'cm-md-strong "one"')).toHaveLength(1);
  });
});
