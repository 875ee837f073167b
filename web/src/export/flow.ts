// Export of the active document to an HTML page, a PDF or a PNG image: the
// page picks the output file in the save dialog and hands the document's text
// to the back end's export_document, then says how it went in a toast. It
// keeps no state: several exports may run at once, each with its own toast.
import type { ExportArgs } from "../backend/types";
import type { DocumentRecord } from "../docs/types";
import type { ToastKind } from "../ui/dialogs";

export type ExportFormat = "pdf" | "html" | "png";

export const exportFormats: Readonly<Record<ExportFormat, { extension: string; filterName: string }>> = {
  pdf: { extension: "pdf", filterName: "PDF" },
  html: { extension: "html", filterName: "HTML" },
  png: { extension: "png", filterName: "PNG Image" },
};

export type TableWidths = (number[] | null)[];

export interface SaveDialog {
  save(options: { defaultPath?: string; filters?: { name: string; extensions: string[] }[] }): Promise<string | null>;
}

export interface ExportDeps {
  /** The active tab and every tab of the window, as they are now. */
  getActiveDoc(): DocumentRecord;
  getDocs(): readonly DocumentRecord[];
  exportDocument(args: ExportArgs): Promise<unknown>;
  /** The save dialog's binding, loaded on first use. */
  loadDialog(): Promise<SaveDialog>;
  showToast(kind: ToastKind, message: string): unknown;
  /** The editor's code font stack for the mode. */
  codeFont(mode: DocumentRecord["mode"]): string;
  /** The page's language tag, or undefined without a navigator. */
  locale(): string | undefined;
  /** The Markdown table widths of the editor's current state. */
  tableWidths(): Promise<TableWidths>;
}

/** Why the document cannot be exported, or null. */
export function exportRefusal(doc: DocumentRecord): string | null {
  if (doc.loading) return `${doc.title} is still loading.`;
  if (doc.degraded) return `${doc.title} is too large to export: only part of it is loaded.`;
  if (doc.placeholder !== null) return `${doc.title} couldn't be opened, so there's nothing to export.`;
  return null;
}

/** The title less its last extension ("export" when nothing is left), with the format's extension. */
export function defaultExportName(title: string, format: ExportFormat): string {
  const stem = title.replace(/\.[^./\\]+$/, "") || "export";
  return `${stem}.${exportFormats[format].extension}`;
}

/** A path written the same way for comparison: no repeated or trailing separators, no "." parts. */
export function comparablePath(path: string): string {
  const parts = path.split("/").filter((p, i) => p !== "." && (p !== "" || i === 0));
  return parts.join("/") || "/";
}

/** Why the chosen file must not be replaced by the export, or null: the
 *  document itself, or a tab with unsaved changes. */
export function outputConflict(outPath: string, doc: DocumentRecord, docs: readonly DocumentRecord[]): string | null {
  const out = comparablePath(outPath);
  if (doc.path !== null && comparablePath(doc.path) === out) {
    return `${doc.title} can't be replaced by its own export. Choose another name.`;
  }
  const open = docs.find((d) => d.dirty && d.path !== null && comparablePath(d.path) === out);
  if (open) return `${open.title} is open with unsaved changes. Choose another name.`;
  return null;
}

function failureText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

export async function runExportFlow(deps: ExportDeps, format: ExportFormat): Promise<void> {
  const doc = deps.getActiveDoc();
  const refusal = exportRefusal(doc);
  if (refusal) {
    deps.showToast("error", `Export failed: ${refusal}`);
    return;
  }
  try {
    const dialog = await deps.loadDialog();
    const { extension, filterName } = exportFormats[format];
    let outPath: string | null = null;
    for (;;) {
      outPath = await dialog.save({
        defaultPath: defaultExportName(doc.title, format),
        filters: [{ name: filterName, extensions: [extension] }],
      });
      if (!outPath) return;
      const conflict = outputConflict(outPath, doc, deps.getDocs());
      if (!conflict) break;
      deps.showToast("error", `Export failed: ${conflict}`);
    }
    const args: ExportArgs = {
      source: doc.content,
      title: doc.title,
      mode: doc.mode,
      format,
      outPath,
      codeFont: deps.codeFont(doc.mode),
      locale: deps.locale(),
    };
    if (doc.mode === "markdown") args.tableWidths = await deps.tableWidths();
    await deps.exportDocument(args);
    deps.showToast("info", `Exported to ${outPath}`);
  } catch (err) {
    deps.showToast("error", `Export failed: ${failureText(err)}`);
  }
}
