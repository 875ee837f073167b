// Records that cross between the page and the back end. Field names are the
// back end's own (camelCase JSON keys).

export type EditorMode = "plaintext" | "markdown" | "code";
export type LineEnding = "LF" | "CRLF" | "CR";

export interface DocumentBaseline {
  stamp: string;
  lossy: boolean;
}

export interface OpenFileResult {
  path: string;
  sizeBytes: number;
  encoding: string;
  encodingId: string;
  hasBom: boolean;
  lineEnding: LineEnding;
  lineCount: number | null;
  language: string;
  languageConfidence: number;
  mode: EditorMode;
  degraded: boolean;
  indexComplete: boolean;
  lossyDecode: boolean;
  baseline: DocumentBaseline | null;
}

export interface ReadDocumentResult {
  text: string;
  encoding: string;
  encodingId: string;
  hasBom: boolean;
  lineEnding: LineEnding;
  sizeBytes: number;
  lossyDecode: boolean;
  mixedLineEndings: boolean;
  baseline: DocumentBaseline | null;
}

export interface LineRange {
  startLine: number;
  endLine: number;
  lines: string[];
}

export interface LanguageDetection {
  language: string;
  confidence: number;
  candidates: { language: string; confidence: number }[];
}

export interface SaveWindow {
  startLine: number;
  endLine: number;
  expectedLines: string[];
  sourcePath?: string;
}

export interface SaveFormat {
  encoding: string;
  lineEnding: LineEnding;
}

export interface SaveOptions {
  overwrite?: boolean;
  acceptLossy?: boolean;
  allowEncodingChange?: boolean;
}

export interface SaveFileResult {
  encoding: string;
  encodingId: string;
  hasBom: boolean;
  lineEnding: LineEnding;
  sizeBytes: number;
  window: { regionLines: string[]; lineCount: number | null; indexComplete: boolean } | null;
  baseline: DocumentBaseline | null;
}

export interface SearchOptions {
  isRegex: boolean;
  caseSensitive: boolean;
  wholeWord: boolean;
}

export interface SearchResume {
  line: number;
  column: number;
}

export interface SearchMatch {
  start: number;
  end: number;
  line: number;
  column: number;
  lenUtf16: number;
}

export interface SearchFileResult {
  matches: SearchMatch[];
  nextOffset: number | null;
  nextResume: SearchResume | null;
}

export interface ReplaceResult {
  content: string;
  replacedCount: number;
  nextMatchOffset: number | null;
}

export interface SyntaxEdit {
  startByte: number;
  oldEndByte: number;
  newEndByte: number;
  startRow: number;
  startCol: number;
  oldEndRow: number;
  oldEndCol: number;
  newEndRow: number;
  newEndCol: number;
}

export interface HighlightToken {
  startByte: number;
  endByte: number;
  capture: string;
}

export interface HighlightResult {
  supported: boolean;
  language: string | null;
  tokens: HighlightToken[];
  changedRange: { startByte: number; endByte: number } | null;
}

export interface TabState {
  path: string | null;
  cursorLine: number;
  cursorColumn: number;
  scrollTop: number;
  mode: string;
}

export interface RestoredTab extends TabState {
  exists: boolean;
}

export interface LoadSessionResult {
  windows: { tabs: RestoredTab[]; activeTabIndex: number }[];
}

export type OpenItem =
  | { kind: "file"; path: string }
  | { kind: "newFile"; path: string; mode: EditorMode; language: string; baseline: DocumentBaseline }
  | { kind: "folder"; path: string }
  | { kind: "missing"; path: string };

export interface LineIndexProgress {
  path: string;
  linesIndexed: number;
  bytesScanned: number;
  totalBytes: number;
  percent: number;
}

export interface LineIndexComplete {
  path: string;
  lineCount: number;
}

export interface PathCompletion {
  name: string;
  text: string;
  isDir: boolean;
}

export interface DefaultAppStatus {
  [key: string]: unknown;
}

// Update records belong to the update flow; kept open here so the client does
// not have to know their shape.
export type UpdateCheckResult = { status: string; [key: string]: unknown };
export type DownloadMessage =
  | { event: "progress"; downloaded: number; total: number | null }
  | { event: "finished" };

export interface ExportArgs {
  source: string;
  title: string;
  mode: string;
  format: string;
  outPath: string;
  codeFont?: string;
  locale?: string;
  tableWidths?: (number[] | null)[];
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export type DragDropEvent =
  | { type: "enter"; paths?: string[] }
  | { type: "over" }
  | { type: "drop"; paths: string[] }
  | { type: "leave" };
