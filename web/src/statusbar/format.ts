// The status bar's small tables and conversions.
import type { EditorMode } from "../backend/types";

const lineEndingTitles: Readonly<Record<string, string>> = {
  LF: "Line endings: LF (Unix, macOS)",
  CRLF: "Line endings: CRLF (Windows)",
  CR: "Line endings: CR (classic Mac OS)",
};

export function lineEndingTitle(lineEnding: string): string {
  return Object.prototype.hasOwnProperty.call(lineEndingTitles, lineEnding)
    ? lineEndingTitles[lineEnding]
    : `Line endings: ${lineEnding}`;
}

/** In the order of the mode select. */
export const modeLabels: readonly { mode: EditorMode; label: string }[] = [
  { mode: "plaintext", label: "Plaintext" },
  { mode: "markdown", label: "Markdown" },
  { mode: "code", label: "Programming" },
];

const sizeUnits = ["KB", "MB", "GB", "TB"] as const;

// Math.round rounds half up; sizes are never negative, so that is half away from zero.
export function formatSize(count: number): string {
  if (!(count >= 1024)) return `${count} B`;
  let value = count / 1024;
  let unit = 0;
  while (value >= 1024 && unit < sizeUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = value < 10 ? (Math.round(value * 10) / 10).toFixed(1) : String(Math.round(value));
  return `${text} ${sizeUnits[unit]}`;
}

/** The language select's options: the document's language, then its candidates, each once. */
export function languageOptions(language: string, candidates: readonly string[]): string[] {
  const out: string[] = [];
  for (const name of [language, ...candidates]) if (!out.includes(name)) out.push(name);
  return out;
}

/** "Indexing… N%": rounded, capped at 100. */
export function indexingText(percent: number): string {
  return `Indexing… ${Math.min(100, Math.round(percent))}%`;
}

export function loadedWindowText(start: number, end: number, totalLines: number | null, locale?: string): string {
  const fmt = (n: number) => n.toLocaleString(locale);
  return `Loaded ${fmt(start + 1)}–${fmt(end)}${totalLines !== null ? ` of ${fmt(totalLines)}` : ""}`;
}
