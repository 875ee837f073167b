// The update flow of this window (each window's page has its own), its
// action row and its notice.
import { backend } from "../backend";
import type { ActionRows } from "../page/types";
import { askChoice, showToast } from "../ui/dialogs";
import { createUpdateFlow } from "./flow";

export { UpdateToast } from "./UpdateToast";
export type { UpdateState } from "./flow";

export const updateFlow = createUpdateFlow({ client: backend, showToast, askChoice });

/** Stable callbacks for the root's components. */
export const updateActions = {
  checkNow: () => void updateFlow.check(true),
  install: () => void updateFlow.install(),
  later: () => updateFlow.later(),
  releaseNotes: () => void updateFlow.showReleaseNotes(),
};

export const updateRows: ActionRows = {
  "check-for-updates": () => void updateFlow.check(true),
};
