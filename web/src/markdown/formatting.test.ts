// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { undo, history } from "@codemirror/commands";
import {
  formattingActions,
  formattingEdit,
  isFormattingAction,
  mapThroughEdits,
  runFormatting,
  selectedLines,
  type FormattingEdit,
} from "./formatting";

// "⟨" and "⟩" mark the selection's from and to, "‸" an empty selection.
function parse(marked: string): { text: string; from: number; to: number } {
  const caret = marked.indexOf("‸");
  if (caret >= 0) return { text: marked.replace("‸", ""), from: caret, to: caret };
  const from = marked.indexOf("⟨");
  const to = marked.indexOf("⟩") - 1;
  return { text: marked.replace("⟨", "").replace("⟩", ""), from, to };
}

function show(text: string, anchor: number, head: number): string {
  const [a, b] = anchor <= head ? [anchor, head] : [head, anchor];
  if (a === b) return text.slice(0, a) + "‸" + text.slice(a);
  return text.slice(0, a) + "⟨" + text.slice(a, b) + "⟩" + text.slice(b);
}

function apply(text: string, e: FormattingEdit): string {
  let out = "";
  let at = 0;
  for (const x of e.edits) {
    expect(x.from).toBeGreaterThanOrEqual(at);
    out += text.slice(at, x.from) + x.insert;
    at = x.to;
  }
  return out + text.slice(at);
}

function run(action: string, marked: string): string {
  const { text, from, to } = parse(marked);
  const e = formattingEdit(action, text, from, to)!;
  return show(apply(text, e), e.anchor, e.head);
}

describe("formatting transformations", () => {
  it.each([
    // wrapping
    ["bold", "a‸b", "a**‸**b"],
    ["bold", "a**‸**b", "a‸b"],
    ["bold", "x ⟨**word**⟩ y", "x ⟨word⟩ y"],
    ["bold", "x **⟨word⟩** y", "x ⟨word⟩ y"],
    ["bold", "x ⟨word⟩ y", "x **⟨word⟩** y"],
    ["italic", "⟨word⟩", "_⟨word⟩_"],
    ["italic", "_⟨word⟩_", "⟨word⟩"],
    ["strikethrough", "⟨gone⟩", "~~⟨gone⟩~~"],
    ["bold", "⟨**⟩", "**⟨**⟩**"],
    ["code", "a ⟨x⟩ b", "a `⟨x⟩` b"],
    ["code", "a `‸` b", "a ‸ b"],
    // fences
    ["code", "⟨one\ntwo⟩", "```\n⟨one\ntwo⟩\n```"],
    ["code", "⟨```\none\ntwo\n```⟩", "⟨one\ntwo⟩"],
    ["code", "ab⟨c\nd⟩e", "ab```\n⟨c\nd⟩\n```e"],
    // line prefixes
    ["list", "⟨one\n- two\nthree⟩", "- ⟨one\n- two\n- three⟩"],
    ["list", "⟨- one\n- two\n- three⟩", "⟨one\ntwo\nthree⟩"],
    ["list", "* st‸ar", "- * st‸ar"],
    ["list", "- [x] do‸ne", "[x] do‸ne"],
    ["list", "⟨a\n\nb⟩", "- ⟨a\n- \n- b⟩"],
    ["task-list", "⟨a\n- [X] b⟩", "- [ ] ⟨a\n- [X] b⟩"],
    ["task-list", "⟨- [ ] a\n- [X] b⟩", "⟨a\nb⟩"],
    ["blockquote", "quo‸te", "> quo‸te"],
    ["blockquote", "> quo‸te", "quo‸te"],
    ["list", "⟨one\n⟩two", "- ⟨one\n⟩two"],
    ["list", "‸\nsecond", "- ‸\nsecond"],
    ["ordered-list", "⟨3. a\nb⟩", "1. ⟨a\n2. b⟩"],
    ["ordered-list", "⟨1. a\n2. b⟩", "⟨a\nb⟩"],
    ["ordered-list", "i‸tem", "1. i‸tem"],
    // headings
    ["heading2", "## Ti‸tle", "Ti‸tle"],
    ["heading3", "## Ti‸tle", "### Ti‸tle"],
    ["heading1", "#wo‸rd", "wo‸rd"],
    ["heading1", "pla‸in", "# pla‸in"],
    ["heading2", "⟨one\ntwo⟩", "## ⟨one\ntwo⟩"],
    ["heading1", "##   sp‸aced", "# sp‸aced"],
    // links and images
    ["link", "see ⟨word⟩ here", "see [word](⟨url⟩) here"],
    ["link", "see ‸", "see [⟨link text⟩](url)"],
    ["image", "⟨logo⟩", "![logo](⟨image url⟩)"],
    ["image", "‸", "![⟨alt text⟩](image url)"],
    // rules
    ["horizontal-rule", "‸x", "x\n\n---\n‸"],
    ["horizontal-rule", "x‸", "x\n\n---\n‸"],
    ["horizontal-rule", "a‸b\nc", "ab\n\n---‸\nc"],
    ["horizontal-rule", "⟨a\nb⟩\nc", "a\nb\n\n---‸\nc"],
  ])("%s on %j gives %j", (action, before, after) => {
    expect(run(action, before)).toBe(after);
  });

  it("every action id is recognised and nothing else", () => {
    expect(formattingActions).toHaveLength(14);
    for (const id of formattingActions) expect(isFormattingAction(id)).toBe(true);
    expect(isFormattingAction("find")).toBe(false);
    expect(formattingEdit("find", "x", 0, 0)).toBeNull();
  });
});

describe("selectedLines", () => {
  it.each([
    ["⟨ab\n⟩cd", [[0, "ab"]]],
    ["a⟨b\nc⟩d", [[0, "ab"], [3, "cd"]]],
    ["ab\n‸cd", [[3, "cd"]]],
    ["‸\nx", [[0, ""]]],
    ["ab\n‸", [[3, ""]]],
  ])("%j", (marked, want) => {
    const { text, from, to } = parse(marked);
    expect(selectedLines(text, from, to).map((l) => [l.start, l.text])).toEqual(want);
  });
});

describe("mapThroughEdits", () => {
  const edits = [
    { from: 2, to: 2, insert: "XX" },
    { from: 5, to: 8, insert: "Y" },
  ];
  it.each([
    [0, 0],
    [2, 4],
    [4, 6],
    [5, 8],
    [6, 8],
    [8, 8],
    [10, 10],
  ])("%d → %d", (pos, want) => {
    expect(mapThroughEdits(edits, pos)).toBe(want);
  });
});

describe("runFormatting on an editor", () => {
  it("applies one undoable transaction and selects as the transformation says", () => {
    const parent = document.createElement("div");
    document.body.appendChild(parent);
    const view = new EditorView({
      parent,
      state: EditorState.create({ doc: "one two", selection: { anchor: 7, head: 4 }, extensions: [history()] }),
    });
    runFormatting(view, "bold");
    expect(view.state.doc.toString()).toBe("one **two**");
    expect([view.state.selection.main.from, view.state.selection.main.to]).toEqual([6, 9]);
    runFormatting(view, "not-an-action");
    expect(view.state.doc.toString()).toBe("one **two**");
    undo(view);
    expect(view.state.doc.toString()).toBe("one two");
    view.destroy();
  });
});
