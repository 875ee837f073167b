// Back-end syntax highlighting of large code documents (the page's side).
export {
  HIGHLIGHT_BRIDGE,
  buildSyntaxEdit,
  byteOffsetsToUtf16,
  captureClass,
  firstChange,
  tokensToMarks,
  usesHighlightBridge,
  utf8Offset,
  utf8OffsetFrom,
  type Utf8Anchor,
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
