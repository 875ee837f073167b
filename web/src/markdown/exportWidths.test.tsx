// @vitest-environment jsdom
import { afterEach, expect, it } from "vitest";
import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { EditorPane } from "../editor/EditorPane";
import type { EditorPaneHandle } from "../editor/handle";
import { tableWidthsEffect } from "./tables";
import "./testing";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let mounted: Root | null = null;
afterEach(() => {
  if (mounted) act(() => mounted!.unmount());
  mounted = null;
  document.body.innerHTML = "";
});

it("the editor pane hands the export the shown document's table widths in per cent", () => {
  const text = "| a | b |\n|---|---|\n\nx\n\n| c | d |\n|---|---|\n";
  const el = document.createElement("div");
  document.body.appendChild(el);
  mounted = createRoot(el);
  const ref = createRef<EditorPaneHandle>();
  act(() => mounted!.render(<EditorPane ref={ref} docId="doc-1" content={text} mode="markdown" />));
  expect(ref.current!.tableWidthsForExport!()).toEqual([]);
  const view = ref.current!.getView()!;
  act(() => view.dispatch({ effects: tableWidthsEffect.of({ from: text.indexOf("| c"), widths: [100, 300] }) }));
  expect(ref.current!.tableWidthsForExport!()).toEqual([null, [25, 75]]);
});
