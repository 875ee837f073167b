// The close guard of a window and the quit road.
// The guard is registered once per page (never again at tab switches): it
// reads the tabs through the synchronous mirrors whenever a close request
// arrives and saves through the page's one save flow.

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
