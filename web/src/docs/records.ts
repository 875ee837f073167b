// Making records, and the texts several flows share about them.
import { defaultFormat, encodingDisplayName } from "./encodingNames";
import type { DocumentRecord, RecordDefaults } from "./types";

export const openConstants = {
  firstWindowLines: 500,
  quickWindowThreshold: 1_048_576,
  closedTabStackSize: 20,
  /** A new tab whose first text takes longer than this shows as loading. */
  loadingTabDelayMs: 50,
};

let nextDocNumber = 1;

export function nextDocId(): string {
  return `doc-${nextDocNumber++}`;
}

export function newDocumentRecord(defaults: RecordDefaults): DocumentRecord {
  return {
    id: nextDocId(),
    path: null,
    title: "Untitled",
    content: "",
    mode: "plaintext",
    previewMode: false,
    lineWrap: defaults.wrapDefault,
    ruler: defaults.rulerDefault,
    language: "plaintext",
    languageCandidates: [],
    dirty: false,
    sizeBytes: 0,
    encoding: encodingDisplayName(defaultFormat.encodingId),
    encodingId: defaultFormat.encodingId,
    lineEnding: defaultFormat.lineEnding,
    degraded: false,
    lineCount: null,
    indexingPercent: null,
    windowStart: 0,
    windowEnd: 0,
    windowOriginal: null,
    fileGeneration: 0,
    cursorLine: 1,
    cursorColumn: 1,
    scrollTop: 0,
    loading: false,
    placeholder: null,
    binary: false,
    baseline: null,
  };
}

export function isPristineUntitled(r: DocumentRecord): boolean {
  return r.path === null && !r.dirty && !r.loading && r.placeholder === null && r.content === "";
}

/** A file that is not UTF-16 and holds NUL bytes is not text: its decoded
 *  text saved back would change its bytes (every line ending among them). */
export function isBinaryText(encodingId: string, text: string): boolean {
  return !encodingId.startsWith("utf-16") && text.includes("\u0000");
}

export function saveRefusal(r: DocumentRecord): string | null {
  if (r.binary) return `${r.title} can't be saved: it isn't a text file (it holds NUL bytes), and saving would change it.`;
  if (r.loading) return `${r.title} is still loading — it can't be saved until it has finished.`;
  if (r.placeholder === "not-found")
    return `${r.title} can't be saved: the file wasn't found, so there's nothing loaded to save.`;
  if (r.placeholder === "unreadable")
    return `${r.title} can't be saved: the file couldn't be read, so there's nothing loaded to save.`;
  return null;
}

export function editRefusal(r: DocumentRecord): string | null {
  if (r.loading) return `${r.title} is still loading.`;
  if (r.placeholder !== null) return `${r.title} is a placeholder for a file that couldn't be opened.`;
  if (r.binary) return `${r.title} isn't a text file; it's open read-only.`;
  return null;
}

export interface ReadWarning {
  kind: "info" | "error";
  message: string;
}

export const binaryNotice = (title: string): string =>
  `${title} isn't a text file (it holds NUL bytes), so it's open read-only and can't be saved.`;

export function readWarnings(
  title: string,
  reply: { lossyDecode: boolean; mixedLineEndings: boolean; lineEnding: string; text: string; encodingId: string },
): ReadWarning[] {
  // what the others say about saving does not apply to a file that is not saved
  if (isBinaryText(reply.encodingId, reply.text)) return [{ kind: "error", message: binaryNotice(title) }];
  const out: ReadWarning[] = [];
  if (reply.lossyDecode)
    out.push({
      kind: "error",
      message: `${title} has bytes that aren't valid in its encoding; they show as �. Saving will ask before replacing them.`,
    });
  if (reply.mixedLineEndings)
    out.push({
      kind: "info",
      message: `${title} mixes line endings; saving will write them all as ${reply.lineEnding.toUpperCase()}.`,
    });
  return out;
}

/** The newest closed tabs, at most `limit`. */
export class ClosedTabStack {
  private items: DocumentRecord[] = [];
  constructor(private readonly limit = openConstants.closedTabStackSize) {}
  push(r: DocumentRecord): void {
    this.items.push(r);
    if (this.items.length > this.limit) this.items.splice(0, this.items.length - this.limit);
  }
  pop(): DocumentRecord | undefined {
    return this.items.pop();
  }
  get size(): number {
    return this.items.length;
  }
}
