// The page's action table. A feature adds its action ids by exporting its
// own rows and listing them here; nothing else of the root changes.
import { exportRows } from "../export";
import { markdownRows } from "./rows/markdownRows";
import type { ActionRows } from "../page/types";
import { updateRows } from "../updates";
import { joinActionRows } from "./actionTable";
import { fileRows } from "./rows/fileRows";
import { panelRows } from "./rows/panelRows";
import { tabRows } from "./rows/tabRows";
import { viewRows } from "./rows/viewRows";

export const pageActionRows: readonly ActionRows[] = [
  viewRows,
  tabRows,
  fileRows,
  panelRows,
  markdownRows,
  exportRows,
  updateRows,
];

export const pageActions = joinActionRows(pageActionRows);
