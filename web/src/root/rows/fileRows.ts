// Rows of the action table for files and windows.
import type { ActionRows } from "../../page/types";
import { openFromDialog } from "../opening";

export const fileRows: ActionRows = {
  "open-file": (page) => void openFromDialog(page),
  save: (page) => void page.save.saveDocument(page.root.getActiveDoc().id),
  "save-as": (page) => void page.save.saveDocumentAs(page.root.getActiveDoc().id),
  "new-window": (page) => void page.client.openNewWindow().catch(() => {}),
};
