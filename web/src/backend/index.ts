// The page's back-end client.
import { createBackendClient, type BackendClient } from "./client";
import { shellTransport } from "./shellTransport";

export const backend: BackendClient = createBackendClient(shellTransport);

export {
  createBackendClient,
  errorText,
  isTooLargeToLoad,
  syntaxKey,
  shapeArgs,
  type BackendClient,
  type SaveFileArgs,
  type SearchFileArgs,
  type ReplaceInBufferArgs,
} from "./client";
export type * from "./types";
