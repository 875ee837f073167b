// Pure rules of the large-file find and replace panel: which face a document
// gets, placing an on-disk match in the editor's text, re-checking a match
// before it is replaced, and the panel's texts.
import type { SearchMatch, SearchOptions } from "../backend/types";

/** Loaded text at least this long (UTF-16 units) is searched on disk. */
export const LARGE_TEXT_UNITS = 2 * 1024 * 1024;

export const PAGE_SIZE = 200;

export function isLargeFileSearch(path: string | null | undefined, loadedLength: number, degraded: boolean): boolean {
  if (!path) return false;
  return degraded || loadedLength >= LARGE_TEXT_UNITS;
}

export const findReplaceMessages = {
  noMatches: "No matches.",
  noCurrentMatch: "Find a match first.",
  readOnly: "This document is read-only.",
  baselineBroken:
    "This document has unsaved edits that may have moved its lines, so the on-disk search results can't be used to replace safely. Save first to replace using on-disk search results, then search again.",
  matchMoved:
    "This match is no longer where the search found it (the text was edited since). Nothing was replaced — save, then search again.",
  cannotPlace: "Couldn't show this match here — the loaded text doesn't line up with the file on disk (unsaved edits?).",
  replacedOne: "Replaced 1 occurrence.",
  replacedOneAcrossLines: "Replaced 1 occurrence. Line numbers changed — save, then search again.",
  textChangedDuringReplaceAll:
    "The document changed while Replace All was running, so nothing was replaced. Run Replace All again.",
  replaceAllUnavailable:
    "Replace All is unavailable for this large file: only part of it is loaded, so it would change some occurrences and silently skip the rest. Use Replace on each match.",
} as const;

export function replacedMany(count: number): string {
  return `Replaced ${count} occurrence${count === 1 ? "" : "s"}.`;
}

/** What `matchRange` needs of a document (CodeMirror's `Text` has it). */
export interface LineDoc {
  readonly lines: number;
  readonly length: number;
  line(n: number): { from: number; length: number };
}

/** A match's range in the editor's text, or null when it does not fit. The
 *  range may run past the end of its line (a match across line breaks). */
export function matchRange(doc: LineDoc, line: number, column: number, length: number): { from: number; to: number } | null {
  if (!Number.isInteger(line) || line < 0 || line >= doc.lines) return null;
  if (!(column >= 0) || !(length >= 0)) return null;
  const l = doc.line(line + 1);
  if (column > l.length) return null;
  const from = l.from + column;
  const to = from + length;
  if (to > doc.length) return null;
  return { from, to };
}

/** The match's length in UTF-16 units. */
export function matchLength(m: Pick<SearchMatch, "start" | "end"> & { lenUtf16?: number | null }): number {
  return typeof m.lenUtf16 === "number" ? m.lenUtf16 : Math.max(0, m.end - m.start);
}

export function escapeRegex(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** Whether the candidate text still is a whole match of the query: true,
 *  false, or null when a regex query cannot be compiled here (the back end
 *  then decides). Whole-word plays no part: the text is the match alone. */
export function matchStillHolds(candidate: string, query: string, options: SearchOptions): boolean | null {
  if (query === "") return false;
  const source = options.isRegex ? query : escapeRegex(query);
  let re: RegExp;
  try {
    re = new RegExp(`^(?:${source})$`, options.caseSensitive ? "u" : "iu");
  } catch {
    if (options.isRegex) return null;
    return options.caseSensitive ? candidate === query : candidate.toLowerCase() === query.toLowerCase();
  }
  return re.test(candidate);
}

export interface EditState {
  seq: number;
  dirty: boolean;
}

export interface SearchBaseline {
  docId: string;
  seq: number;
}

/** On-disk positions still hold for the document's text. */
export function baselineHolds(
  docId: string,
  baseline: SearchBaseline | null,
  getEditState: ((docId: string) => EditState | null) | undefined,
): boolean {
  if (!getEditState) return true;
  if (!baseline || baseline.docId !== docId) return false;
  const s = getEditState(docId);
  return s !== null && s.seq === baseline.seq;
}

/** The baseline a fresh search records: only while positions can be trusted. */
export function freshBaseline(
  docId: string,
  previous: SearchBaseline | null,
  getEditState: (docId: string) => EditState | null,
): SearchBaseline | null {
  const s = getEditState(docId);
  if (!s) return null;
  return !s.dirty || baselineHolds(docId, previous, getEditState) ? { docId, seq: s.seq } : null;
}

/** Matches after the current one was replaced: it goes, and later matches
 *  of its line move by the change in length. */
export function matchesAfterReplace<M extends { line: number; column: number }>(
  matches: readonly M[],
  index: number,
  delta: number,
): M[] {
  const replaced = matches[index];
  const out: M[] = [];
  matches.forEach((m, i) => {
    if (i === index) return;
    if (m.line === replaced.line && m.column > replaced.column) out.push({ ...m, column: m.column + delta });
    else out.push(m);
  });
  return out;
}

/** "3 / 200+ — message", or the message alone with nothing loaded. */
export function statusLine(current: number, loaded: number, more: boolean, message: string | null): string {
  if (loaded === 0) return message ?? "";
  const counter = `${current + 1} / ${loaded}${more ? "+" : ""}`;
  return message ? `${counter} — ${message}` : counter;
}
