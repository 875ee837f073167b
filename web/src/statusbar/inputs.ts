// What the status bar shows of the active document.
import type { DocumentRecord } from "../docs/types";

export function statusBarInputs(d: DocumentRecord) {
  return {
    language: d.language,
    encoding: d.encoding,
    lineEnding: d.lineEnding,
    docId: d.id,
    line: d.degraded ? d.cursorLine + d.windowStart : d.cursorLine,
    lineOffset: d.degraded ? d.windowStart : 0,
    column: d.cursorColumn,
    fileSizeBytes: d.path !== null ? d.sizeBytes : d.content.length,
    mode: d.mode,
    availableLanguages: d.languageCandidates,
    degraded: d.degraded,
    previewMode: d.mode === "markdown" && d.previewMode,
    indexingPercent: d.indexingPercent,
    loadedWindow: d.degraded ? { start: d.windowStart, end: d.windowEnd } : null,
    totalLines: d.lineCount,
  };
}
