// Keeps a position that the page scrolled to (a go-to-line target, a find
// match) in the visible part of the editor until the user acts. The first
// scroll is computed from estimated line heights; when the real heights come
// in, or the loaded window of a large file grows or moves, the view shifts
// and the target could end up just outside the edge.
import { EditorSelection, StateEffect, StateField, type EditorState, type Extension, type SelectionRange } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

/** Pins a position (or clears the pin with null). */
export const pinInView = StateEffect.define<number | null>({
  map: (pos, changes) => (pos === null ? null : changes.mapPos(pos)),
});

// A pin that cannot be satisfied (a line taller than the view) gives up after this many scrolls.
const MAX_RESCROLLS = 20;

const pinned = StateField.define<number | null>({
  create: () => null,
  update(pos, tr) {
    for (const e of tr.effects) if (e.is(pinInView)) return e.value;
    if (pos === null) return null;
    // the user's own moves and edits end the pin
    if (tr.isUserEvent("select") || tr.isUserEvent("input") || tr.isUserEvent("delete") || tr.isUserEvent("undo") || tr.isUserEvent("redo"))
      return null;
    return tr.docChanged ? tr.changes.mapPos(Math.min(pos, tr.startState.doc.length)) : pos;
  },
});

/** What to bring into view for a position: its whole line, so the line's
 *  first row with its number shows too, when the line fits; else the position. */
export function targetRange(view: EditorView, pos: number): SelectionRange {
  const at = Math.min(pos, view.state.doc.length);
  const block = view.lineBlockAt(at);
  return block.height <= view.scrollDOM.clientHeight ? EditorSelection.range(block.to, block.from) : EditorSelection.cursor(at);
}

function inView(view: EditorView, pos: number): boolean {
  const range = targetRange(view, pos);
  const top = view.lineBlockAt(range.from).top;
  const bottom = range.empty ? view.lineBlockAt(range.from).bottom : view.lineBlockAt(range.to).bottom;
  if (range.empty) {
    const c = view.coordsAtPos(range.from);
    if (!c) return false;
    const box = view.scrollDOM.getBoundingClientRect();
    return c.top >= box.top - 0.5 && c.bottom <= box.top + view.scrollDOM.clientHeight + 0.5;
  }
  const box = view.scrollDOM.getBoundingClientRect();
  return view.documentTop + top >= box.top - 0.5 && view.documentTop + bottom <= box.top + view.scrollDOM.clientHeight + 0.5;
}

// What the user does in the editor (gutter and scroll bar included) ends the pin.
const USER_EVENTS = ["pointerdown", "wheel", "keydown", "touchstart"] as const;

const keeper = ViewPlugin.fromClass(
  class {
    rescrolls = 0;
    pos: number | null = null;
    constructor(readonly view: EditorView) {
      for (const name of USER_EVENTS) view.scrollDOM.addEventListener(name, this.unpin, { passive: true });
    }
    unpin = () => {
      if (this.view.state.field(pinned, false) != null) this.view.dispatch({ effects: pinInView.of(null) });
    };
    update(u: ViewUpdate) {
      const pos = u.state.field(pinned);
      if (pos !== this.pos) {
        this.pos = pos;
        this.rescrolls = 0;
      }
      if (pos === null || !(u.geometryChanged || u.heightChanged || u.viewportChanged || u.docChanged)) return;
      u.view.requestMeasure({
        key: this,
        read: (view) => inView(view, pos),
        write: (visible, view) => {
          if (visible || this.rescrolls >= MAX_RESCROLLS || view.state.field(pinned) !== pos) return;
          this.rescrolls++;
          // not from inside the measure cycle
          queueMicrotask(() => {
            if (view.state.field(pinned, false) === pos)
              view.dispatch({ effects: EditorView.scrollIntoView(targetRange(view, pos), { y: "nearest", yMargin: 8 }) });
          });
        },
      });
    }
    destroy() {
      for (const name of USER_EVENTS) this.view.scrollDOM.removeEventListener(name, this.unpin);
    }
  },
);

export function keepTargetInView(): Extension {
  return [pinned, keeper];
}

/** The pinned position, or null. */
export function pinnedTarget(state: EditorState): number | null {
  return state.field(pinned, false) ?? null;
}
