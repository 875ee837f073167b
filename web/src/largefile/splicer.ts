// Turns fetched lines and the current window into the next window, and into
// the smallest text changes that take the editor there. Lines the user edited
// never leave the window. Pure: no fetching, no editor.
import type { LineRange } from "./planner";

export interface LineWindow {
  /** The file lines the buffer stands for. */
  window: LineRange;
  /** Those lines exactly as last read from (or saved to) the file. */
  original: readonly string[];
  /** The editor's text for the window: `original` joined by "\n" plus edits. */
  text: string;
}

/** One change in positions (UTF-16 units) of the old text. */
export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

export interface SpliceResult {
  next: LineWindow;
  /** Relative to the old text, applied together as one change set. */
  changes: TextChange[];
  progressed: boolean;
}

export interface KeptHeadTail {
  headFile: number;
  headBuffer: number;
  tailFile: number;
  tailBuffer: number;
}

/** The buffer's lines. An empty text is no line over an empty window, and one
 *  empty line otherwise. */
export function bufferLinesOf(w: Pick<LineWindow, "original" | "text">): string[] {
  if (w.text === "" && w.original.length === 0) return [];
  return w.text.split("\n");
}

export function keptHeadTail(buffer: readonly string[], original: readonly string[]): KeptHeadTail {
  let head = 0;
  while (head < original.length && head < buffer.length && buffer[head] === original[head]) head++;
  let tail = 0;
  while (
    tail < original.length &&
    tail < buffer.length &&
    buffer[buffer.length - 1 - tail] === original[original.length - 1 - tail]
  )
    tail++;
  return { headFile: head, headBuffer: head, tailFile: tail, tailBuffer: tail };
}

export function isWindowClean(w: LineWindow): boolean {
  const buf = bufferLinesOf(w);
  const k = keptHeadTail(buf, w.original);
  return k.headFile === w.original.length && buf.length === w.original.length;
}

/** Visible buffer lines → file lines: the start counted from the window's
 *  start, the end from its end, so an edited window still maps inside. */
export function visibleToFileLines(window: LineRange, bufferLines: number, first: number, end: number): LineRange {
  const c = (x: number) => Math.min(Math.max(x, window.start), window.end);
  const start = c(window.start + first);
  const e = c(window.end - (bufferLines - end));
  return { start, end: Math.max(start, e) };
}

export function fileLineToBufferLine(w: LineWindow, line: number): number {
  const buf = bufferLinesOf(w);
  const k = keptHeadTail(buf, w.original);
  const c = (x: number) => Math.min(Math.max(x, 0), Math.max(0, buf.length - 1));
  const i = line - w.window.start;
  if (i < k.headFile) return c(i);
  const d = w.window.end - line;
  if (d <= k.tailFile) return c(buf.length - d);
  return c(k.headBuffer + i - k.headFile);
}

/** Offset in the joined text where line `index` starts. */
function lineStartOffset(lines: readonly string[], index: number): number {
  let at = 0;
  for (let i = 0; i < index; i++) at += lines[i].length + 1;
  return at;
}

export function spliceWindow(
  current: LineWindow,
  beforeIn: readonly string[] | null,
  afterIn: readonly string[] | null,
  target: LineRange,
): SpliceResult {
  const before = beforeIn ?? [];
  const after = afterIn ?? [];
  const original = current.original;
  const n = original.length;
  const buf = bufferLinesOf(current);
  const k = keptHeadTail(buf, original);

  const s0 = current.window.start - before.length;
  const e0 = current.window.end + after.length;
  const dropFront = Math.max(0, target.start - s0);
  const dropBack = Math.max(0, e0 - target.end);
  const dropBefore = Math.min(dropFront, before.length);
  const dropAfter = Math.min(dropBack, after.length);
  // Only unchanged head and tail lines may leave the window.
  let headDrop = Math.min(dropFront - dropBefore, k.headFile);
  let tailDrop = Math.min(dropBack - dropAfter, k.tailFile, n - headDrop);

  const keptBeforeLen = before.length - dropBefore;
  const keptAfterLen = after.length - dropAfter;
  const unrepresentable = (): boolean => {
    const keptBuf = buf.length - headDrop - tailDrop;
    const readBetween = n - headDrop - tailDrop;
    if (keptBuf < 0) return true;
    // A buffer cannot hold zero lines between two kept parts.
    if (keptBuf === 0 && readBetween > 0) return true;
    // An empty text over no lines reads back as no line: an inserted empty
    // line would vanish.
    if (keptBeforeLen + readBetween + keptAfterLen === 0 && keptBuf === 1 && buf[headDrop] === "") return true;
    return false;
  };
  while ((headDrop > 0 || tailDrop > 0) && unrepresentable()) {
    if (tailDrop > 0) tailDrop--;
    else headDrop--;
  }

  const keptBefore = before.slice(dropBefore);
  const keptAfter = after.slice(0, after.length - dropAfter);
  const middle = buf.slice(headDrop, buf.length - tailDrop);

  const next: LineWindow = {
    window: { start: s0 + dropBefore + headDrop, end: e0 - dropAfter - tailDrop },
    original: [...keptBefore, ...original.slice(headDrop, n - tailDrop), ...keptAfter],
    text: [...keptBefore, ...middle, ...keptAfter].join("\n"),
  };

  const changes: TextChange[] = [];
  if (middle.length > 0) {
    const headTo = lineStartOffset(buf, headDrop);
    const headInsert = keptBefore.length > 0 ? keptBefore.join("\n") + "\n" : "";
    if (headTo !== 0 || headInsert !== "") changes.push({ from: 0, to: headTo, insert: headInsert });
    const lastMiddle = buf.length - tailDrop - 1;
    const tailFrom = lineStartOffset(buf, lastMiddle) + buf[lastMiddle].length;
    const tailInsert = keptAfter.length > 0 ? "\n" + keptAfter.join("\n") : "";
    if (tailFrom !== current.text.length || tailInsert !== "")
      changes.push({ from: tailFrom, to: current.text.length, insert: tailInsert });
  } else if (next.text !== current.text) {
    changes.push({ from: 0, to: current.text.length, insert: next.text });
  }

  const progressed = before.length > 0 || after.length > 0 || headDrop > 0 || tailDrop > 0;
  return { next, changes, progressed };
}

/** A whole new window of fetched lines; callers use it on clean windows only. */
export function replaceWindow(current: LineWindow, start: number, lines: readonly string[]): SpliceResult {
  const next: LineWindow = { window: { start, end: start + lines.length }, original: [...lines], text: lines.join("\n") };
  const changes = next.text === current.text ? [] : [{ from: 0, to: current.text.length, insert: next.text }];
  return { next, changes, progressed: true };
}

/** After a window save the saved lines are what the file holds there. */
export function windowFromSave(start: number, text: string, regionLines: readonly string[]): LineWindow {
  return { window: { start, end: start + regionLines.length }, original: [...regionLines], text };
}

/** Applies changes given in old-text positions (test and fallback helper). */
export function applyTextChanges(text: string, changes: readonly TextChange[]): string {
  const sorted = [...changes].sort((a, b) => a.from - b.from || a.to - b.to);
  let out = "";
  let at = 0;
  for (const c of sorted) {
    out += text.slice(at, c.from) + c.insert;
    at = c.to;
  }
  return out + text.slice(at);
}
