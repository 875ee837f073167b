// Export of the active document to HTML, PDF and PNG: the actions
// "export-pdf", "export-html" and "export-png" (File > Export As and the key
// bindings) run the export flow on the page's active tab.
import type { ActionRows, Page } from "../page/types";
import { fontStack } from "../settings/store";
import { runExportFlow, type ExportDeps, type ExportFormat, type TableWidths } from "./flow";

export { defaultExportName, exportFormats, exportRefusal, outputConflict, runExportFlow } from "./flow";
export type { ExportDeps, ExportFormat } from "./flow";

/** The column widths of each Markdown table, from the editor's current state
 *  when it shows the exported tab (none stored gives an empty list). */
function editorTableWidths(page: Page): TableWidths {
  const editor = page.editor();
  if (!editor || editor.displayedDocId() !== page.root.getActiveDoc().id) return [];
  return editor.tableWidthsForExport?.() ?? [];
}

export function exportDeps(page: Page): ExportDeps {
  return {
    getActiveDoc: () => page.root.getActiveDoc(),
    getDocs: () => page.root.getDocs(),
    exportDocument: (args) => page.client.exportDocument(args),
    loadDialog: async () => ({ save: (o) => page.client.saveDialog(o.defaultPath, o.filters) }),
    showToast: (kind, message) => page.showToast(kind, message),
    codeFont: (mode) => fontStack(page.root.getSettings().fonts[mode].family, mode),
    locale: () => (typeof navigator === "undefined" ? undefined : navigator.language),
    tableWidths: async () => editorTableWidths(page),
  };
}

const exportAs = (format: ExportFormat) => (page: Page) => void runExportFlow(exportDeps(page), format);

export const exportRows: ActionRows = {
  "export-pdf": exportAs("pdf"),
  "export-html": exportAs("html"),
  "export-png": exportAs("png"),
};
