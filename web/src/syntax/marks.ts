// The back end's highlight marks in the editor state: mapped through every
// edit until a reply replaces them, whole or one range at a time.
import { StateEffect, StateField, type ChangeDesc, type Extension, type Range } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import type { HighlightResult } from "../backend/types";
import { byteOffsetsToUtf16, tokensToMarks, type Utf8Anchor } from "./bridge";
import "./syntax.css";

export const setAllMarks = StateEffect.define<DecorationSet>();
export const replaceMarksInRange = StateEffect.define<{ from: number; to: number; decorations: DecorationSet }>();

export const TreeSitterMarks = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    marks = marks.map(tr.changes);
    for (const e of tr.effects) {
      if (e.is(setAllMarks)) {
        marks = e.value;
      } else if (e.is(replaceMarksInRange)) {
        const { from, to, decorations } = e.value;
        const add: Range<Decoration>[] = [];
        decorations.between(from, to, (f, t, value) => {
          add.push(value.range(f, t));
        });
        marks = marks.update({
          filter: (f, t) => t < from || f > to,
          filterFrom: from,
          filterTo: to,
          add,
          sort: true,
        });
      }
    }
    return marks;
  },
  provide: (f) => EditorView.decorations.from(f),
});

export function treeSitterMarks(): Extension {
  return TreeSitterMarks;
}

/** Applies a reply computed for `text`. `since` holds the changes made to the
 *  document after that text was sent: the reply's marks and range are moved
 *  through them, so a late reply still lands on the characters it coloured.
 *  `anchor` (a position of text with its byte offset, such as the edit's
 *  start) lets the byte offsets be counted from there. */
export function applyHighlightResult(
  view: EditorView,
  result: HighlightResult,
  text: string,
  since?: ChangeDesc,
  anchor?: Utf8Anchor,
): void {
  if (!result.supported) {
    view.dispatch({ effects: setAllMarks.of(Decoration.none) });
    return;
  }
  let marks = tokensToMarks(result.tokens, text, anchor);
  if (since && !since.empty) marks = marks.map(since);
  if (result.changedRange) {
    let [from, to] = byteOffsetsToUtf16(text, [result.changedRange.startByte, result.changedRange.endByte], anchor);
    if (since && !since.empty) {
      from = since.mapPos(from, -1);
      to = since.mapPos(to, 1);
    }
    view.dispatch({ effects: replaceMarksInRange.of({ from, to, decorations: marks }) });
  } else {
    view.dispatch({ effects: setAllMarks.of(marks) });
  }
}
