// The update flow on the page. Not built yet: "check-for-updates" has no
// row, so it does nothing, and no automatic check runs.
import type { ActionRows } from "../page/types";

export const updateRows: ActionRows = {};
