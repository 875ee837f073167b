// One tab of a window. Records are values: every update makes a changed copy.
import type { DocumentBaseline, EditorMode, LineEnding } from "../backend/types";

export type { DocumentBaseline, EditorMode, LineEnding };

export type Placeholder = null | "not-found" | "unreadable";

export interface DocumentRecord {
  readonly id: string;
  readonly path: string | null;
  readonly title: string;
  readonly content: string;
  readonly mode: EditorMode;
  readonly previewMode: boolean;
  readonly lineWrap: boolean;
  readonly ruler: boolean;
  readonly language: string;
  readonly languageCandidates: readonly string[];
  readonly dirty: boolean;
  readonly sizeBytes: number;
  readonly encoding: string;
  readonly encodingId: string;
  readonly lineEnding: LineEnding;
  readonly degraded: boolean;
  readonly lineCount: number | null;
  readonly indexingPercent: number | null;
  /** 0-based file lines [windowStart, windowEnd) held in content. */
  readonly windowStart: number;
  readonly windowEnd: number;
  /** A degraded document's window lines as loaded from the file. */
  readonly windowOriginal: readonly string[] | null;
  /** Raised after each window save; lets the loader drop stale fetches. */
  readonly fileGeneration: number;
  /** 1-based, within content. */
  readonly cursorLine: number;
  readonly cursorColumn: number;
  readonly scrollTop: number;
  readonly loading: boolean;
  readonly placeholder: Placeholder;
  /** The file is not text (NUL bytes outside UTF-16): shown read-only, never saved. */
  readonly binary: boolean;
  readonly baseline: DocumentBaseline | null;
}

export type DocumentFields = Partial<Omit<DocumentRecord, "id">>;

/** Settings a new record takes its defaults from. */
export interface RecordDefaults {
  wrapDefault: boolean;
  rulerDefault: boolean;
}
