// Markdown live preview, formatting commands and toolbar.
//
//   markdownEditorExtensions(getPath, preview)  what a Markdown editor state
//                                  carries after the language: images, then the
//                                  live preview of the preview flag
//   runFormatting(view, id)        one of the 14 formatting actions
//   MarkdownToolbarView            the toolbar above the editor
//   tableWidthsForExport(state)    column widths of each table, in per cent
import "./markdown.css";
import type { Extension } from "@codemirror/state";
import { imagePlugin, type PathGetter } from "./images";
import { markdownWysiwygPlugin } from "./wysiwyg";

export function markdownEditorExtensions(getPath: PathGetter, preview: boolean): Extension {
  return [imagePlugin(getPath), markdownWysiwygPlugin(preview)];
}

export { markdownWysiwygPlugin } from "./wysiwyg";
export { imagePlugin, resolveImageSrc } from "./images";
export { tableWidthsForExport, TableWidthField, tableWidthsEffect } from "./tables";
export { formattingActions, isFormattingAction, runFormatting } from "./formatting";
export { MarkdownToolbar, MarkdownToolbarView } from "./MarkdownToolbar";
