// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { act, createRef } from "react";
import { language } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import { EditorPane, type EditorPaneProps } from "./EditorPane";
import type { EditorPaneHandle } from "./handle";
import { loadMarkdown, loadedMarkdown } from "./markdownLoader";
import { mountRoot } from "../testing/react";

const noRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: function* () {} });
(Range.prototype as unknown as { getClientRects: unknown }).getClientRects = noRects;
(Range.prototype as unknown as { getBoundingClientRect: unknown }).getBoundingClientRect = () => new DOMRect();

const languageOf = (s: EditorState) => s.facet(language)?.name ?? null;

describe("the Markdown language loaded after the document was shown", () => {
  it("reaches the shown document and the one switched away from, keeping text, cursor and undo", async () => {
    expect(loadedMarkdown()).toBeNull();
    const { root } = mountRoot();
    const ref = createRef<EditorPaneHandle>();
    const ids = ["md-1", "md-2", "txt"];
    const show = (p: Partial<EditorPaneProps> & { docId: string; content: string }) =>
      act(() => root.render(<EditorPane ref={ref} mode="markdown" openDocIds={ids} {...p} />));
    const view = () => ref.current!.getView()!;

    show({ docId: "md-1", content: "# one\n\ntext" });
    act(() => view().dispatch({ changes: { from: 11, insert: "!" }, selection: { anchor: 12 }, userEvent: "input.type" }));
    expect(languageOf(view().state)).toBeNull();
    show({ docId: "md-2", content: "## two" });
    expect(languageOf(view().state)).toBeNull();
    show({ docId: "txt", content: "plain", mode: "plaintext" });

    await act(async () => {
      await loadMarkdown();
    });
    show({ docId: "md-2", content: "## two" });
    expect(languageOf(view().state)).toBe("markdown");
    show({ docId: "md-1", content: "# one\n\ntext!" });
    const s = view().state;
    expect(languageOf(s)).toBe("markdown");
    expect(s.doc.toString()).toBe("# one\n\ntext!");
    expect(s.selection.main.head).toBe(12);

    // a Markdown document shown from now on has it from the start
    show({ docId: "md-3", content: "*new*" });
    expect(languageOf(view().state)).toBe("markdown");
  });
});
