// Export of the active document to HTML, PDF and PNG. Not built yet: its
// action ids ("export-pdf", "export-html", "export-png") have no rows, so
// they do nothing.
import type { ActionRows } from "../page/types";

export const exportRows: ActionRows = {};
