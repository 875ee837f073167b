// Back-end highlighting for large code documents: which documents use it, and
// the conversions between the back end's UTF-8 byte ranges and the editor's
// UTF-16 positions. Pure functions, no DOM.
import { Decoration, type DecorationSet } from "@codemirror/view";
import type { ChangeSet, Text } from "@codemirror/state";
import type { HighlightToken, SyntaxEdit } from "../backend/types";
import type { EditorMode } from "../docs/types";

/** Languages whose large documents the back end colours. */
export const HIGHLIGHT_BRIDGE: ReadonlySet<string> = new Set([
  "Rust",
  "JavaScript",
  "JavaScript (JSX)",
  "TypeScript",
  "TypeScript (TSX)",
  "Python",
  "JSON",
]);

export function usesHighlightBridge(mode: EditorMode, degraded: boolean, language: string | null | undefined): boolean {
  return mode === "code" && degraded && !!language && HIGHLIGHT_BRIDGE.has(language);
}

/** "cm-ts-" and the capture name up to its first dot. */
export function captureClass(capture: string): string {
  const dot = capture.indexOf(".");
  return "cm-ts-" + (dot < 0 ? capture : capture.slice(0, dot));
}

function utf8Length(code: number): number {
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

/** A position in a text with the UTF-8 length of the text before it, as
 *  counted below: a count can start there instead of at the text's start. */
export interface Utf8Anchor {
  pos: number;
  byte: number;
}

function isHigh(c: number): boolean {
  return c >= 0xd800 && c <= 0xdbff;
}

function isLow(c: number): boolean {
  return c >= 0xdc00 && c <= 0xdfff;
}

/** Whether pos falls between the two halves of a surrogate pair. */
function splitsPairAt(text: string, pos: number): boolean {
  return pos > 0 && pos < text.length && isHigh(text.charCodeAt(pos - 1)) && isLow(text.charCodeAt(pos));
}

/** UTF-16 positions of UTF-8 byte offsets into text, in the order given. An
 *  offset inside a character maps to the position after it; offsets past the
 *  end map to the text's length. One pass over the text for all offsets; with
 *  an anchor (a position of text and its byte offset, such as an edit's
 *  start) the pass starts there and goes both ways, so offsets near it cost
 *  their distance from it rather than from the text's start. */
export function byteOffsetsToUtf16(text: string, offsets: readonly number[], anchor?: Utf8Anchor): number[] {
  const out = new Array<number>(offsets.length);
  const order = offsets.map((_, i) => i).sort((a, b) => offsets[a] - offsets[b]);
  const usable = anchor && anchor.pos > 0 && anchor.pos <= text.length && !splitsPairAt(text, anchor.pos);
  let k = 0;
  while (k < order.length && offsets[order[k]] <= 0) out[order[k++]] = 0;
  let bytes = 0;
  let i = 0;
  if (usable) {
    // Backwards from the anchor for the offsets at or before it: an offset
    // maps to the first boundary whose count reaches it.
    let split = k;
    while (split < order.length && offsets[order[split]] <= anchor.byte) split++;
    let at = anchor.pos;
    let b = anchor.byte;
    for (let j = split - 1; j >= k; j--) {
      const want = offsets[order[j]];
      for (;;) {
        if (at === 0) break;
        const c = text.charCodeAt(at - 1);
        const pair = isLow(c) && at >= 2 && isHigh(text.charCodeAt(at - 2));
        const size = pair ? 4 : c >= 0xd800 && c <= 0xdfff ? 3 : utf8Length(c);
        if (b - size < want) break;
        b -= size;
        at -= pair ? 2 : 1;
      }
      out[order[j]] = at;
    }
    k = split;
    bytes = anchor.byte;
    i = anchor.pos;
  }
  while (k < order.length && i < text.length) {
    const code = text.codePointAt(i)!;
    const units = code > 0xffff ? 2 : 1;
    // A lone surrogate is one unit; it travels as the 3-byte replacement.
    bytes += code >= 0xd800 && code <= 0xdfff ? 3 : utf8Length(code);
    i += units;
    while (k < order.length && offsets[order[k]] <= bytes) out[order[k++]] = i;
  }
  while (k < order.length) out[order[k++]] = text.length;
  return out;
}

/** UTF-8 bytes of the document's text from `from` to `to`; a surrogate half
 *  cut off at either end counts as the 3-byte replacement. */
function utf8Between(doc: Text, from: number, to: number): number {
  let bytes = 0;
  const iter = doc.iterRange(from, to);
  while (!iter.next().done) {
    const s = iter.value;
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      if (c < 0x80) bytes += 1;
      else if (c < 0x800) bytes += 2;
      else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
        const d = s.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) {
          bytes += 4;
          i++;
        } else bytes += 3;
      } else bytes += 3;
    }
  }
  return bytes;
}

/** The UTF-8 byte length of the document's text before pos. */
export function utf8Offset(doc: Text, pos: number): number {
  return utf8Between(doc, 0, pos);
}

function splitsPair(doc: Text, pos: number): boolean {
  return pos > 0 && pos < doc.length && splitsPairAt(doc.sliceString(pos - 1, pos + 1), 1);
}

/** utf8Offset(doc, pos), counted from the anchor when that is nearer than
 *  the start. The anchor must hold the true count for this document. */
export function utf8OffsetFrom(doc: Text, pos: number, anchor?: Utf8Anchor): number {
  if (!anchor || anchor.pos > doc.length || Math.abs(pos - anchor.pos) >= pos) return utf8Offset(doc, pos);
  if (splitsPair(doc, anchor.pos) || splitsPair(doc, pos)) return utf8Offset(doc, pos);
  return pos >= anchor.pos ? anchor.byte + utf8Between(doc, anchor.pos, pos) : anchor.byte - utf8Between(doc, pos, anchor.pos);
}

/** Where the first change of the set starts, in the old document. */
export function firstChange(changes: ChangeSet): number {
  let from = Infinity;
  changes.iterChangedRanges((fromA) => {
    from = Math.min(from, fromA);
  });
  return from;
}

/** One edit spanning every change of the set, in bytes, rows and byte columns;
 *  null when the set changes nothing. Only the text between the changes'
 *  first start and last end is counted, beside the count up to that start,
 *  which an anchor into the old document shortens: the new document equals
 *  the old one before the first change. */
export function buildSyntaxEdit(oldDoc: Text, newDoc: Text, changes: ChangeSet, anchor?: Utf8Anchor): SyntaxEdit | null {
  if (changes.empty) return null;
  let from = Infinity;
  let oldEnd = -1;
  let newEnd = -1;
  changes.iterChangedRanges((fromA, toA, _fromB, toB) => {
    from = Math.min(from, fromA);
    oldEnd = Math.max(oldEnd, toA);
    newEnd = Math.max(newEnd, toB);
  });
  if (oldEnd < 0) return null;
  // a start inside a surrogate pair counts the halves apart: counted whole, as ever
  if (splitsPair(oldDoc, from) || splitsPair(newDoc, from)) return buildSyntaxEditWhole(oldDoc, newDoc, from, oldEnd, newEnd);
  const startByte = utf8OffsetFrom(oldDoc, from, anchor);
  const startLine = oldDoc.lineAt(from);
  const startCol = utf8Between(oldDoc, startLine.from, from);
  const oldEndByte = startByte + utf8Between(oldDoc, from, oldEnd);
  const newEndByte = startByte + utf8Between(newDoc, from, newEnd);
  // an end on the start's line is that line's column plus the bytes between
  const column = (doc: Text, pos: number, byte: number) => {
    const line = doc.lineAt(pos);
    return { row: line.number - 1, col: line.from === startLine.from ? startCol + byte - startByte : utf8Between(doc, line.from, pos) };
  };
  const o = column(oldDoc, oldEnd, oldEndByte);
  const n = column(newDoc, newEnd, newEndByte);
  return {
    startByte,
    oldEndByte,
    newEndByte,
    startRow: startLine.number - 1,
    startCol,
    oldEndRow: o.row,
    oldEndCol: o.col,
    newEndRow: n.row,
    newEndCol: n.col,
  };
}

function point(doc: Text, pos: number): { row: number; col: number; byte: number } {
  const line = doc.lineAt(pos);
  const byte = utf8Offset(doc, pos);
  return { row: line.number - 1, col: byte - utf8Offset(doc, line.from), byte };
}

function buildSyntaxEditWhole(oldDoc: Text, newDoc: Text, from: number, oldEnd: number, newEnd: number): SyntaxEdit {
  const s = point(oldDoc, from);
  const o = point(oldDoc, oldEnd);
  const n = point(newDoc, newEnd);
  return {
    startByte: s.byte,
    oldEndByte: o.byte,
    newEndByte: n.byte,
    startRow: s.row,
    startCol: s.col,
    oldEndRow: o.row,
    oldEndCol: o.col,
    newEndRow: n.row,
    newEndCol: n.col,
  };
}

const markCache = new Map<string, Decoration>();
function markFor(capture: string): Decoration {
  const cls = captureClass(capture);
  let m = markCache.get(cls);
  if (!m) markCache.set(cls, (m = Decoration.mark({ class: cls })));
  return m;
}

/** Mark decorations for the tokens, at their UTF-16 positions in text (an
 *  anchor into text shortens the count, as for byteOffsetsToUtf16). */
export function tokensToMarks(tokens: readonly HighlightToken[], text: string, anchor?: Utf8Anchor): DecorationSet {
  const kept = tokens.filter((t) => t.endByte > t.startByte);
  const offsets: number[] = new Array(kept.length * 2);
  kept.forEach((t, i) => {
    offsets[2 * i] = t.startByte;
    offsets[2 * i + 1] = t.endByte;
  });
  const pos = byteOffsetsToUtf16(text, offsets, anchor);
  const marks: { from: number; to: number; capture: string }[] = [];
  kept.forEach((t, i) => {
    const from = pos[2 * i];
    const to = pos[2 * i + 1];
    if (to > from) marks.push({ from, to, capture: t.capture });
  });
  marks.sort((a, b) => a.from - b.from || a.to - b.to);
  return Decoration.set(
    marks.map((m) => markFor(m.capture).range(m.from, m.to)),
    true,
  );
}
