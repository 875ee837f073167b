// @vitest-environment jsdom
// The highlight bridge as the editor pane runs it: full pass, composed edits,
// late replies moved through later edits, and replies dropped after a switch.
import { describe, expect, it } from "vitest";
import { act, createRef } from "react";
import { EditorPane, type EditorPaneProps } from "../editor/EditorPane";
import type { EditorPaneHandle } from "../editor/handle";
import type { HighlightResult, SyntaxEdit } from "../backend/types";
import type { SyntaxClient } from "./loop";
import { TreeSitterMarks } from "./marks";
import { marksOf } from "./testing";
import { mountRoot, unmountRoot } from "../testing/react";

const noRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: function* () {} });
(Range.prototype as unknown as { getClientRects: unknown }).getClientRects = noRects;
(Range.prototype as unknown as { getBoundingClientRect: unknown }).getBoundingClientRect = () => new DOMRect();

interface Request {
  command: "get_syntax_highlights" | "apply_syntax_edit";
  key: string;
  text: string;
  edit?: SyntaxEdit;
  answer: (r: HighlightResult) => Promise<void>;
  fail: () => Promise<void>;
}

/** A back end whose answers the test gives, one request at a time. */
function fakeClient() {
  const requests: Request[] = [];
  const make = (command: Request["command"], key: string, text: string, edit?: SyntaxEdit) =>
    new Promise<HighlightResult>((resolve, reject) => {
      const settle = async (f: () => void) => {
        await act(async () => {
          f();
          await new Promise((r) => setTimeout(r, 0));
        });
      };
      requests.push({
        command,
        key,
        text,
        edit,
        answer: (r) => settle(() => resolve(r)),
        fail: () => settle(() => reject(new Error("no"))),
      });
    });
  const client: SyntaxClient = {
    getSyntaxHighlights: (key, source) => make("get_syntax_highlights", key, source),
    applySyntaxEdit: (key, newSource, edit) => make("apply_syntax_edit", key, newSource, edit),
  };
  return { client, requests };
}

const tok = (startByte: number, endByte: number, capture: string) => ({ startByte, endByte, capture });
const full = (tokens: ReturnType<typeof tok>[]): HighlightResult => ({
  supported: true,
  language: "Rust",
  tokens,
  changedRange: null,
});

function mount(client: SyntaxClient, initial: Partial<EditorPaneProps> = {}) {
  const { root } = mountRoot();
  const ref = createRef<EditorPaneHandle>();
  let props: EditorPaneProps = {
    docId: "doc-1",
    content: "fn main() {}\n",
    mode: "code",
    languageName: "Rust",
    degraded: true,
    path: "/w/big.rs",
    syntaxClient: client,
    ...initial,
  };
  const render = () => act(() => root.render(<EditorPane ref={ref} {...props} />));
  render();
  return {
    unmount: () => unmountRoot(root),
    view: () => ref.current!.getView()!,
    marks: () => marksOf(ref.current!.getView()!.state.field(TreeSitterMarks, false) ?? (undefined as never)),
    type: (from: number, insert: string, to = from) => act(() => ref.current!.getView()!.dispatch({ changes: { from, to, insert } })),
    update: (more: Partial<EditorPaneProps>) => {
      props = { ...props, ...more };
      render();
    },
  };
}

describe("highlight bridge in the editor pane", () => {
  it("asks once for the shown large code document and marks its tokens", async () => {
    const { client, requests } = fakeClient();
    const pane = mount(client);
    expect(requests.map((r) => [r.command, r.key, r.text])).toEqual([
      ["get_syntax_highlights", "/w/big.rs", "fn main() {}\n"],
    ]);
    await requests[0].answer(full([tok(0, 2, "keyword"), tok(3, 7, "function")]));
    expect(pane.marks()).toEqual([
      [0, 2, "cm-ts-keyword"],
      [3, 7, "cm-ts-function"],
    ]);
  });

  it("sends nothing for documents outside the bridge", () => {
    const cases: Partial<EditorPaneProps>[] = [
      { languageName: "Go" },
      { degraded: false },
      { mode: "markdown", languageName: "Markdown" },
    ];
    for (const c of cases) {
      const { client, requests } = fakeClient();
      const pane = mount(client, c);
      pane.type(0, "x");
      expect(requests).toEqual([]);
      pane.unmount();
    }
  });

  it("uses the document id as the key of a tab without a path", () => {
    const { client, requests } = fakeClient();
    mount(client, { path: undefined, docId: "doc-7" });
    expect(requests[0].key).toBe("doc-7");
  });

  it("composes three quick edits into the one request after the one in flight", async () => {
    const { client, requests } = fakeClient();
    const pane = mount(client, { content: "fn a() {}\n" });
    await requests[0].answer(full([]));
    pane.type(5, " "); // "fn a( ) {}"
    expect(requests).toHaveLength(2);
    expect(requests[1].edit).toEqual({
      startByte: 5, oldEndByte: 5, newEndByte: 6,
      startRow: 0, startCol: 5, oldEndRow: 0, oldEndCol: 5, newEndRow: 0, newEndCol: 6,
    });
    pane.type(0, "é");
    pane.type(11, "\n");
    pane.type(12, "x");
    expect(requests).toHaveLength(2); // one in flight per editor
    await requests[1].answer({ supported: true, language: null, tokens: [], changedRange: { startByte: 5, endByte: 6 } });
    expect(requests).toHaveLength(3);
    // From the text just sent ("fn a( ) {}\n") to the current one, one edit spans all three.
    expect(requests[2].text).toBe("éfn a( ) {}\nx\n");
    expect(requests[2].edit).toEqual({
      startByte: 0, oldEndByte: 10, newEndByte: 14,
      startRow: 0, startCol: 0, oldEndRow: 0, oldEndCol: 10, newEndRow: 1, newEndCol: 1,
    });
  });

  it("counts each edit from the last one's start as from the document's start, and colours its reply there", async () => {
    const { client, requests } = fakeClient();
    const lines = ["é€😀 fn a() {}", "\ud83d lone", "let ünï = 1;", "last 😀"];
    const pane = mount(client, { content: lines.join("\n") });
    await requests[0].answer(full([]));
    const enc = new TextEncoder();
    const bytes = (t: string) => enc.encode(t).length;
    // forwards, backwards, a line break, a far jump, next to a lone half
    const edits: [number, string][] = [[20, "x"], [21, "ÿ"], [3, "😀"], [30, "\n"], [1, "z"], [45, "é"], [15, "q"]];
    for (const [at, insert] of edits) {
      const before = pane.view().state.doc.toString();
      pane.type(at, insert);
      const req = requests[requests.length - 1];
      const text = pane.view().state.doc.toString();
      expect(req.text).toBe(text);
      const head = before.slice(0, at);
      const lineStart = head.lastIndexOf("\n") + 1;
      const row = head.split("\n").length - 1;
      const end = before.slice(0, at) + insert;
      const endStart = end.lastIndexOf("\n") + 1;
      expect(req.edit, `insert ${JSON.stringify(insert)} at ${at}`).toEqual({
        startByte: bytes(head), oldEndByte: bytes(head), newEndByte: bytes(end),
        startRow: row, startCol: bytes(head.slice(lineStart)), oldEndRow: row, oldEndCol: bytes(head.slice(lineStart)),
        newEndRow: end.split("\n").length - 1, newEndCol: bytes(end.slice(endStart)),
      });
      // the reply colours what was inserted, by its bytes in the text sent
      await req.answer({
        supported: true,
        language: "Rust",
        tokens: [tok(bytes(head), bytes(end), "string")],
        changedRange: { startByte: bytes(head), endByte: bytes(end) },
      });
      expect(pane.marks().filter((m) => m[0] === at)).toEqual([[at, at + insert.length, "cm-ts-string"]]);
    }
  });

  it("moves a late reply's marks through the edits made after its request", async () => {
    const { client, requests } = fakeClient();
    const pane = mount(client, { content: "let x = 1;\n" });
    await requests[0].answer(full([]));
    pane.type(10, " ");
    const sent = requests[1];
    pane.type(0, "// é\n"); // typed while the reply is on its way: 5 UTF-16 units, 6 bytes
    await sent.answer({
      supported: true,
      language: null,
      tokens: [tok(0, 3, "keyword"), tok(8, 9, "number")],
      changedRange: { startByte: 0, endByte: 11 },
    });
    // "let" and "1" keep their characters: shifted by the line typed in front.
    const text = pane.view().state.doc.toString();
    const marks = pane.marks();
    expect(marks.map(([f, t]) => text.slice(f, t))).toEqual(["let", "1"]);
  });

  it("moves a late full pass through the edits made meanwhile", async () => {
    const { client, requests } = fakeClient();
    const pane = mount(client, { content: "let x = 1;\n" });
    pane.type(0, "ab");
    await requests[0].answer(full([tok(0, 3, "keyword")]));
    const text = pane.view().state.doc.toString();
    expect(pane.marks().map(([f, t]) => text.slice(f, t))).toEqual(["let"]);
  });

  it("drops a reply when another document is shown meanwhile", async () => {
    const { client, requests } = fakeClient();
    const pane = mount(client, { content: "let x = 1;\n" });
    await requests[0].answer(full([tok(0, 3, "keyword")]));
    pane.type(0, " ");
    pane.update({ docId: "doc-2", content: "fn b() {}\n", path: "/w/other.rs" });
    const fullOfOther = requests[2];
    expect(fullOfOther.key).toBe("/w/other.rs");
    await requests[1].answer({ supported: true, language: null, tokens: [tok(0, 4, "string")], changedRange: { startByte: 0, endByte: 11 } });
    expect(pane.marks()).toEqual([]);
    await fullOfOther.answer(full([tok(0, 2, "keyword")]));
    expect(pane.marks()).toEqual([[0, 2, "cm-ts-keyword"]]);
  });

  it("sends the edits made while a dropped reply was on its way", async () => {
    const { client, requests } = fakeClient();
    const pane = mount(client, { content: "let x = 1;\n" });
    await requests[0].answer(full([]));
    pane.type(0, "a");
    const inFlight = requests[1];
    pane.update({ readOnly: true }); // the state is rebuilt: a new full pass, the old reply is stale
    pane.update({ readOnly: false });
    const passes = requests.filter((r) => r.command === "get_syntax_highlights");
    expect(passes.length).toBe(3);
    const rebuilt = pane.view().state.doc.toString();
    pane.type(rebuilt.length, "z");
    await inFlight.answer({ supported: true, language: null, tokens: [], changedRange: { startByte: 0, endByte: 1 } });
    const next = requests[requests.length - 1];
    expect(next.command).toBe("apply_syntax_edit");
    expect(next.text).toBe(rebuilt + "z");
    expect(next.edit?.startByte).toBe(new TextEncoder().encode(rebuilt).length);
  });

  it("clears the marks on an unsupported reply and goes on after a failed request", async () => {
    const { client, requests } = fakeClient();
    const pane = mount(client, { content: "let x = 1;\n" });
    await requests[0].answer(full([tok(0, 3, "keyword")]));
    pane.type(11, "a");
    await requests[1].fail();
    expect(pane.marks()).toEqual([[0, 3, "cm-ts-keyword"]]);
    pane.type(12, "b");
    expect(requests).toHaveLength(3);
    await requests[2].answer({ supported: false, language: null, tokens: [], changedRange: null });
    expect(pane.marks()).toEqual([]);
  });
});
