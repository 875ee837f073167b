// Back-end syntax highlighting of large code documents (the page's side).
export {
  HIGHLIGHT_BRIDGE,
  buildSyntaxEdit,
  byteOffsetsToUtf16,
  captureClass,
  tokensToMarks,
  usesHighlightBridge,
  utf8Offset,
} from "./bridge";
export { TreeSitterMarks, applyHighlightResult, replaceMarksInRange, setAllMarks, treeSitterMarks } from "./marks";
export {
  HighlightBridgeController,
  documentKey,
  fetchFullHighlights,
  type PendingSyntaxEdit,
  type ShownDocument,
  type SyntaxClient,
} from "./loop";
