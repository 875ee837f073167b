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

/** UTF-16 positions of UTF-8 byte offsets into text, in the order given. An
 *  offset inside a character maps to the position after it; offsets past the
 *  end map to the text's length. One pass over the text for all offsets. */
export function byteOffsetsToUtf16(text: string, offsets: readonly number[]): number[] {
  const out = new Array<number>(offsets.length);
  const order = offsets.map((_, i) => i).sort((a, b) => offsets[a] - offsets[b]);
  let k = 0;
  while (k < order.length && offsets[order[k]] <= 0) out[order[k++]] = 0;
  let bytes = 0;
  let i = 0;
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

/** The UTF-8 byte length of the document's text before pos. */
export function utf8Offset(doc: Text, pos: number): number {
  let bytes = 0;
  const iter = doc.iterRange(0, pos);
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

function point(doc: Text, pos: number): { row: number; col: number; byte: number } {
  const line = doc.lineAt(pos);
  const byte = utf8Offset(doc, pos);
  return { row: line.number - 1, col: byte - utf8Offset(doc, line.from), byte };
}

/** One edit spanning every change of the set, in bytes, rows and byte columns;
 *  null when the set changes nothing. */
export function buildSyntaxEdit(oldDoc: Text, newDoc: Text, changes: ChangeSet): SyntaxEdit | null {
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

/** Mark decorations for the tokens, at their UTF-16 positions in text. */
export function tokensToMarks(tokens: readonly HighlightToken[], text: string): DecorationSet {
  const kept = tokens.filter((t) => t.endByte > t.startByte);
  const offsets: number[] = new Array(kept.length * 2);
  kept.forEach((t, i) => {
    offsets[2 * i] = t.startByte;
    offsets[2 * i + 1] = t.endByte;
  });
  const pos = byteOffsetsToUtf16(text, offsets);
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
