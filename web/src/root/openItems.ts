// Open items from the launch, a second launch or the pending-open inbox.
import type { OpenItem } from "../backend/types";
import { titleFromPath } from "../docs/paths";
import type { ToastKind } from "../ui/dialogs";

export interface OpenItemHandlers {
  openPaths(paths: string[], source: string): void;
  openNewFileItem(item: Extract<OpenItem, { kind: "newFile" }>): void;
  showToast(kind: ToastKind, message: string): unknown;
}

export function handleOpenItems(items: readonly OpenItem[], h: OpenItemHandlers): void {
  const files = items.filter((i) => i.kind === "file").map((i) => i.path);
  if (files.length > 0) h.openPaths(files, "file from Open With");
  for (const item of items) {
    if (item.kind === "newFile") h.openNewFileItem(item);
    else if (item.kind === "folder")
      h.showToast("info", `Zorvane opens files, not folders: ${titleFromPath(item.path)} is a folder.`);
    else if (item.kind === "missing") h.showToast("error", `File not found: ${item.path}`);
  }
}
