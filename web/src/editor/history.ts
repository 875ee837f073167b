// Text changes the page makes on its own: never undoable, never reported as
// the user's edits, and the undo history kept only where undo and redo still
// do exactly what they did before.
import { Annotation, Compartment, EditorState, Transaction, type TransactionSpec } from "@codemirror/state";
import { history, redo, redoDepth, undo, undoDepth } from "@codemirror/commands";
import { EditorView } from "@codemirror/view";
import type { ExternalChange } from "./handle";

export const externalChange = Annotation.define<boolean>();

export const HistoryCompartment = new Compartment();

export function historyExtension() {
  return HistoryCompartment.of(history());
}

export const HISTORY_CHECK_MAX_ENTRIES = 200;
export const HISTORY_REPLAY_MAX_STEPS = 400;

type Command = typeof undo;

function runCommand(state: EditorState, cmd: Command): EditorState | null {
  let out: EditorState | null = null;
  const ran = cmd({ state, dispatch: (tr: Transaction) => (out = tr.state) });
  return ran && out ? out : null;
}

/** Whether, at every point of the undo and redo chain, the new document is
 *  the old one with the same head and tail text around it. */
export function historyStillValid(
  oldState: EditorState,
  newState: EditorState,
  headLength: number,
  tailLength: number,
): boolean {
  if (undoDepth(oldState) + redoDepth(oldState) > HISTORY_CHECK_MAX_ENTRIES) return false;
  const newLen = newState.doc.length;
  const head = newState.doc.sliceString(0, headLength);
  const tail = newState.doc.sliceString(newLen - tailLength, newLen);
  const matches = (o: EditorState, n: EditorState): boolean => {
    if (n.doc.length !== o.doc.length + headLength + tailLength) return false;
    const nl = n.doc.length;
    return (
      n.doc.sliceString(0, headLength) === head &&
      n.doc.sliceString(nl - tailLength, nl) === tail &&
      n.doc.sliceString(headLength, nl - tailLength) === o.doc.toString()
    );
  };
  let steps = 0;
  let o = oldState;
  let n = newState;
  const replay = (depth: (s: EditorState) => number, cmd: Command): boolean => {
    while (depth(o) > 0) {
      if (++steps > HISTORY_REPLAY_MAX_STEPS) return false;
      if (depth(o) !== depth(n)) return false;
      const o2 = runCommand(o, cmd);
      const n2 = runCommand(n, cmd);
      if (!o2 || !n2) return false;
      o = o2;
      n = n2;
      if (!matches(o, n)) return false;
    }
    return depth(n) === 0;
  };
  if (!replay(undoDepth, undo)) return false;
  if (!replay(redoDepth, redo)) return false;
  return true;
}

export interface BuildOptions {
  resetHistory?: boolean;
  selectionAssoc?: number;
}

/** 0 to 3 transactions, to be dispatched together as one batch. */
export function buildExternalChangeTransactions(
  state: EditorState,
  changes: readonly ExternalChange[],
  annotations: readonly Annotation<unknown>[],
  options: BuildOptions = {},
): Transaction[] {
  const out: Transaction[] = [];
  let current = state;
  if (changes.length > 0) {
    const changeSet = state.changes(changes.map((c) => ({ from: c.from, to: c.to, insert: c.insert })));
    const request: TransactionSpec = { changes: changeSet, annotations: [...annotations] };
    if (options.selectionAssoc === 1) request.selection = state.selection.map(changeSet, 1);
    const tr = state.update(request);
    out.push(tr);
    current = tr.state;
  }
  const hasHistory = undoDepth(state) + redoDepth(state) > 0;
  if (!hasHistory && !options.resetHistory) return out;

  let keep = false;
  if (!options.resetHistory && out.length > 0 && state.doc.length > 0) {
    const end = state.doc.length;
    let head = 0;
    let tail = 0;
    let pure = true;
    for (const c of changes) {
      if (c.from !== c.to) pure = false;
      else if (c.from === 0) head += c.insert.length;
      else if (c.from === end) tail += c.insert.length;
      else pure = false;
    }
    keep = pure && historyStillValid(state, current, head, tail);
  }
  if (keep) return out;

  const clear = current.update({ effects: HistoryCompartment.reconfigure([]), annotations: [...annotations] });
  const renew = clear.state.update({ effects: HistoryCompartment.reconfigure(history()), annotations: [...annotations] });
  out.push(clear, renew);
  return out;
}

export interface DispatchOptions {
  keepPlace?: boolean;
  resetHistory?: boolean;
}

export function externalAnnotations() {
  return [externalChange.of(true), Transaction.addToHistory.of(false)];
}

/** Whether the line at the top (`topPos`) must be scrolled back to the top
 *  after page-made changes: lines inserted at or above it (the editor's own
 *  anchoring leaves them above the view), or any change while the view sits at
 *  its bottom edge, which the editor keeps at the bottom, so lines appended
 *  below would move the view by themselves. */
export function needsReanchor(changes: readonly ExternalChange[], topPos: number, atBottom: boolean): boolean {
  if (changes.length === 0) return false;
  return atBottom || changes.some((c) => c.from === c.to && c.insert.length > 0 && c.from <= topPos);
}

/** The editor's own test for a scroller it keeps at the bottom. */
function scrolledToBottom(el: { scrollTop: number; scrollHeight: number; clientHeight: number }): boolean {
  return el.scrollTop > Math.max(1, el.scrollHeight - el.clientHeight - 4);
}

export function dispatchExternalChanges(
  view: EditorView,
  changes: readonly ExternalChange[],
  options: DispatchOptions = {},
): void {
  const placeKeeping =
    !!options.keepPlace && changes.every((c) => c.from === c.to || c.insert.length === 0);
  let topPos = 0;
  let atBottom = false;
  if (placeKeeping) {
    const top = Math.max(0, view.scrollDOM.getBoundingClientRect().top - view.documentTop);
    topPos = view.lineBlockAtHeight(Math.max(0, top)).from;
    atBottom = scrolledToBottom(view.scrollDOM);
  }
  const trs = buildExternalChangeTransactions(view.state, changes, externalAnnotations(), {
    resetHistory: options.resetHistory,
    selectionAssoc: placeKeeping ? 1 : undefined,
  });
  if (trs.length > 0) view.dispatch(trs);
  if (placeKeeping && trs.length > 0 && needsReanchor(changes, topPos, atBottom)) {
    const mapped = trs[0].changes.mapPos(topPos, 1);
    view.dispatch({
      effects: EditorView.scrollIntoView(mapped, { y: "start" }),
      annotations: externalAnnotations(),
    });
  }
}
