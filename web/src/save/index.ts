// The save flow: Save, Save As, the changed-on-disk / lossy / encoding
// questions, Reload from Disk, and the classification of save failures.
// The page makes one save flow and hands it to every caller (the actions,
// the tab operations, the close guard), so a Save pressed twice, or a close
// question's Save while a Save runs, joins the running save.

export { parseSaveError, type SaveError, type SaveErrorKind } from "./parseSaveError";
export {
  createSaveFlow,
  saveFlightKey,
  NOT_LOADED_YET,
  WINDOW_SAVE_RUNNING,
  NO_SAVED_WINDOW,
  type SaveFlow,
  type SaveFlowDeps,
} from "./saveFlow";
