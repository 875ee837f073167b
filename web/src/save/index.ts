// The save flow: Save, Save As, the changed-on-disk / lossy / encoding
// questions, Reload from Disk, and the classification of save failures.
//
// Wiring (PageRoot / main): `installPageFlows(saveFlows)` supplies
// saveDocument and saveDocumentAs. `saveFlowFor` gives the same instance to
// every caller of one root, so a Save pressed twice, or a close question's
// Save while a Save runs, joins the running save.
import type { PageFlowsFactory } from "../root/flows";
import type { RootApi } from "../root/api";
import { createSaveFlow, type SaveFlow, type SaveFlowDeps } from "./saveFlow";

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

const flows = new WeakMap<RootApi, SaveFlow>();

export function saveFlowFor(deps: SaveFlowDeps): SaveFlow {
  let flow = flows.get(deps.root);
  if (!flow) {
    flow = createSaveFlow(deps);
    flows.set(deps.root, flow);
  }
  return flow;
}

export const saveFlows: PageFlowsFactory = (deps) => {
  const flow = saveFlowFor({
    root: deps.root,
    client: deps.client,
    showToast: deps.showToast,
    askChoice: deps.askChoice,
  });
  return {
    saveDocument: (id) => flow.saveDocument(id),
    saveDocumentAs: (id) => flow.saveDocumentAs(id),
  };
};
