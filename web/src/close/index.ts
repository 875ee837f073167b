// The close guard of a window and the quit road.
//
// Wiring (PageRoot / main): `installPageFlows(closeFlows)` supplies
// registerCloseGuard, which the root calls ONCE at mount (never again at tab
// switches); the guard reads the tabs through the root's synchronous mirrors
// whenever a close request arrives and saves through the shared save flow.
import type { PageFlowsFactory } from "../root/flows";
import { saveFlowFor } from "../save";
import { createCloseGuard } from "./closeGuard";

export {
  askAboutDirtyTabs,
  runWithTimeout,
  createCloseGuard,
  CLOSE_SESSION_LIMIT_MS,
  type CloseGuard,
  type CloseGuardDeps,
  type DirtyTab,
  type PassCallbacks,
  type PassResult,
} from "./closeGuard";

export const closeFlows: PageFlowsFactory = (deps) => {
  const save = saveFlowFor({
    root: deps.root,
    client: deps.client,
    showToast: deps.showToast,
    askChoice: deps.askChoice,
  });
  const guard = createCloseGuard({
    root: deps.root,
    client: deps.client,
    askUnsaved: deps.askUnsaved,
    saveDocument: (id) => save.saveDocument(id),
    releaseIfUnused: (record) => deps.tabs.releaseIfUnused(record),
  });
  return { registerCloseGuard: guard.register };
};
