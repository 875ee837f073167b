// Parsing and hint text of the go-to-line popup. Lines and columns are
// 1-based; the line is a line of the file, also for a degraded document.

export interface GoToTarget {
  line: number;
  /** null when no column was typed. */
  column: number | null;
}

export type GoToParse = { ok: true; target: GoToTarget } | { ok: false; error: string };

export const goToLineMessages = {
  empty: "Enter a line number, or line:column.",
  format: "Use a line number, or line:column (e.g. 42 or 42:7).",
  tooLarge: "That number is too large.",
  lineStart: "Line numbers start at 1.",
  columnStart: "Columns start at 1.",
} as const;

const grouped = new Intl.NumberFormat("en-US");

/** 1,234,567-style digits. */
export function formatCount(n: number): string {
  return grouped.format(n);
}

// ASCII digits only: signs, decimal points and other characters fail the shape.
const SHAPE = /^\s*([0-9]+)\s*(?::\s*([0-9]+)\s*)?$/;

/** A digit string as a number, or null past 2^53 − 1 (not held exactly). */
function exactNumber(digits: string): number | null {
  const stripped = digits.replace(/^0+(?=.)/, "");
  if (stripped.length > 16) return null;
  const n = Number(stripped);
  return n > Number.MAX_SAFE_INTEGER ? null : n;
}

export function parseGoToLine(text: string, totalLines: number | null): GoToParse {
  if (text.trim() === "") return { ok: false, error: goToLineMessages.empty };
  const m = SHAPE.exec(text);
  if (!m) return { ok: false, error: goToLineMessages.format };
  const line = exactNumber(m[1]);
  const column = m[2] === undefined ? null : exactNumber(m[2]);
  if (line === null || (m[2] !== undefined && column === null)) return { ok: false, error: goToLineMessages.tooLarge };
  if (line < 1) return { ok: false, error: goToLineMessages.lineStart };
  if (column !== null && column < 1) return { ok: false, error: goToLineMessages.columnStart };
  if (totalLines !== null && line > totalLines) {
    return { ok: false, error: `Line ${formatCount(line)} is past the end (last line is ${formatCount(totalLines)}).` };
  }
  return { ok: true, target: { line, column } };
}

export function goToLineHint(totalLines: number | null, indexingPercent: number | null): string {
  if (totalLines !== null) return `Line 1–${formatCount(totalLines)}, optionally :column`;
  const percent = indexingPercent === null ? "" : ` (${Math.round(indexingPercent)}%)`;
  return `Line count still indexing${percent} — any line number is accepted`;
}

/** The total the popup checks against: unknown while the line count grows;
 *  a degraded document's count from the back end; else the editor's. */
export function goToTotalLines(doc: {
  indexingPercent: number | null;
  degraded: boolean;
  lineCount: number | null;
  editorLines: number | null;
}): number | null {
  if (doc.indexingPercent !== null) return null;
  if (doc.degraded) return doc.lineCount;
  return doc.editorLines ?? doc.lineCount;
}
