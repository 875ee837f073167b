// @vitest-environment jsdom
import { expect, it } from "vitest";
import { act, createRef } from "react";
import { EditorPane } from "../editor/EditorPane";
import type { EditorPaneHandle } from "../editor/handle";
import { tableWidthsEffect } from "./tables";
import "./testing";
import { mountRoot } from "../testing/react";
import { loadMarkdown } from "../editor/markdownLoader";

it("the editor pane hands the export the shown document's table widths in per cent", async () => {
  const text = "| a | b |\n|---|---|\n\nx\n\n| c | d |\n|---|---|\n";
  const { root } = mountRoot();
  const ref = createRef<EditorPaneHandle>();
  act(() => root.render(<EditorPane ref={ref} docId="doc-1" content={text} mode="markdown" />));
  // the language arrives after the document is shown, as at start-up
  await act(async () => {
    await loadMarkdown();
  });
  expect(ref.current!.tableWidthsForExport!()).toEqual([]);
  const view = ref.current!.getView()!;
  act(() => view.dispatch({ effects: tableWidthsEffect.of({ from: text.indexOf("| c"), widths: [100, 300] }) }));
  expect(ref.current!.tableWidthsForExport!()).toEqual([null, [25, 75]]);
});
