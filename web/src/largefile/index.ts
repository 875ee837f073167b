// Large-file windowing: the pure planner and splicer, and the loader that
// moves a degraded tab's window of lines.
//
// Wiring (PageRoot / main): `installPageFlows(largeFileFlows)` supplies
// onDegradedViewport, goToFileLine and locateFileLine (the find panel's
// locate: marks the active tab until the next turn, 1-based result).
// What the loader needs from the editor pane: `applyExternalChanges(changes,
// { lineNumberOffset })` must redraw the line-number gutter whenever the
// offset changes, also when `changes` is empty (a window replaced with equal
// text at another place); and the pane must report the viewport of a degraded
// document synchronously while such a change is dispatched.
import type { PageFlowsFactory } from "../root/flows";
import type { RootApi } from "../root/api";
import { createLargeFileLoader, type LargeFileLoader, type LoaderDeps } from "./loader";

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

const loaders = new WeakMap<RootApi, LargeFileLoader>();

/** The page's one loader (one per root). */
export function largeFileLoaderFor(deps: LoaderDeps): LargeFileLoader {
  let loader = loaders.get(deps.root);
  if (!loader) {
    loader = createLargeFileLoader(deps);
    loaders.set(deps.root, loader);
  }
  return loader;
}

export const largeFileFlows: PageFlowsFactory = (deps) => {
  const loader = largeFileLoaderFor({ root: deps.root, client: deps.client, showToast: deps.showToast });
  return {
    onDegradedViewport: loader.onDegradedViewport,
    goToFileLine: loader.goToFileLine,
    locateFileLine: loader.locateForFindPanel,
  };
};
