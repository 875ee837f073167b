// The live preview put together: stored table widths, the inline pass and
// the table field of the preview flag (each made once for the page).
import type { Extension } from "@codemirror/state";
import { inlinePlugin } from "./inline";
import { TableWidthField, tableField } from "./tables";

export function markdownWysiwygPlugin(preview = false): Extension[] {
  return [TableWidthField, inlinePlugin(preview), tableField(preview)];
}
