// Large-file windowing: the pure planner and splicer, and the loader that
// moves a degraded tab's window of lines.
//
// What the loader needs from the editor pane: `applyExternalChanges(changes,
// { lineNumberOffset })` must redraw the line-number gutter whenever the
// offset changes, also when `changes` is empty (a window replaced with equal
// text at another place); and the pane must report the viewport of a degraded
// document synchronously while such a change is dispatched.

export {
  windowConfig,
  goToFarLimit,
  clampLine,
  windowContains,
  trimWindow,
  planReset,
  planGoTo,
  planWindow,
  type LineRange,
  type LineTotal,
  type WindowConfig,
  type WindowPlan,
} from "./planner";
export {
  bufferLinesOf,
  keptHeadTail,
  isWindowClean,
  visibleToFileLines,
  fileLineToBufferLine,
  spliceWindow,
  replaceWindow,
  windowFromSave,
  applyTextChanges,
  type LineWindow,
  type TextChange,
  type SpliceResult,
  type KeptHeadTail,
} from "./splicer";
export {
  createLargeFileLoader,
  waitForEditorText,
  type LargeFileLoader,
  type LoaderDeps,
  type ExpectedWindow,
  type LocatedLine,
} from "./loader";
