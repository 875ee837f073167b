// Making records, and the texts several flows share about them.
import { defaultFormat, encodingDisplayName } from "./encodingNames";
import type { DocumentRecord, RecordDefaults } from "./types";

export const openConstants = {
  firstWindowLines: 500,
  quickWindowThreshold: 1_048_576,
  closedTabStackSize: 20,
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
    baseline: null,
  };
}

export function isPristineUntitled(r: DocumentRecord): boolean {
  return r.path === null && !r.dirty && !r.loading && r.placeholder === null && r.content === "";
}

export function saveRefusal(r: DocumentRecord): string | null {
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
  return null;
}

export interface ReadWarning {
  kind: "info" | "error";
  message: string;
}

export function readWarnings(
  title: string,
  reply: { lossyDecode: boolean; mixedLineEndings: boolean; lineEnding: string },
): ReadWarning[] {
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
