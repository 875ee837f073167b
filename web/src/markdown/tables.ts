// Tables of the live preview: GFM tables drawn as HTML tables unless the
// main selection touches them, with column widths the user drags, kept per
// table in the editor state. Block widgets come only from state fields, so
// the decorations live in a field updated around each edit.
import {
  type ChangeDesc,
  type EditorState,
  MapMode,
  type Range,
  StateEffect,
  StateField,
  type Transaction,
} from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, WidgetType } from "@codemirror/view";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { SyntaxNode, Tree } from "@lezer/common";
import { rangesTouch } from "./inline";

export const MIN_COLUMN_WIDTH = 32;

export const tableContainers: ReadonlySet<string> = new Set([
  "Document",
  "Blockquote",
  "BulletList",
  "OrderedList",
  "ListItem",
]);

export type TableWidths = ReadonlyMap<number, readonly number[]>;

export const tableWidthsEffect = StateEffect.define<{ from: number; widths: readonly number[] | null }>({
  map: (v, changes) => ({ from: changes.mapPos(v.from, 1), widths: v.widths }),
});

/** Column widths in pixels by the table's start position. */
export const TableWidthField = StateField.define<TableWidths>({
  create: () => new Map(),
  update(value, tr) {
    let next = value;
    if (tr.docChanged && value.size > 0) {
      const mapped = new Map<number, readonly number[]>();
      for (const [pos, widths] of value) {
        // null when a deletion spans the position
        const at = tr.changes.mapPos(pos, 1, MapMode.TrackDel);
        if (at !== null) mapped.set(at, widths);
      }
      next = mapped;
    }
    for (const e of tr.effects) {
      if (!e.is(tableWidthsEffect)) continue;
      if (next === value) next = new Map(value);
      const m = next as Map<number, readonly number[]>;
      if (e.value.widths) m.set(e.value.from, e.value.widths);
      else m.delete(e.value.from);
    }
    return next;
  },
});

/** Stored widths that fit the table's column count, or null. */
export function tableWidthsFor(map: TableWidths | null | undefined, from: number, columns: number): readonly number[] | null {
  const w = map?.get(from);
  return w && w.length === columns ? w : null;
}

export type Alignment = "left" | "center" | "right" | null;

export function tableAlignments(delimiterRow: string): Alignment[] {
  return delimiterRow
    .split("|")
    .map((p) => p.trim())
    .filter((p) => p.length > 0)
    .map((p) => {
      const l = p.startsWith(":");
      const r = p.endsWith(":");
      return l && r ? "center" : r ? "right" : l ? "left" : null;
    });
}

/**
 * The cell texts of a header or body row, cut at the row's pipes as the
 * parser found them: a cell left empty between two pipes stays a cell, so
 * the columns keep their places. Text before the first or after the last
 * pipe is a cell only when it is not blank (those pipes are optional).
 */
export function rowCells(state: EditorState, row: SyntaxNode): string[] {
  const doc = state.doc;
  const pipes: SyntaxNode[] = [];
  for (let c = row.firstChild; c; c = c.nextSibling) if (c.name === "TableDelimiter") pipes.push(c);
  if (pipes.length === 0) return [doc.sliceString(row.from, row.to).trim()];
  const out: string[] = [];
  const lead = doc.sliceString(row.from, pipes[0].from).trim();
  if (lead) out.push(lead);
  for (let i = 0; i + 1 < pipes.length; i++) out.push(doc.sliceString(pipes[i].to, pipes[i + 1].from).trim());
  const tail = doc.sliceString(pipes[pipes.length - 1].to, row.to).trim();
  if (tail) out.push(tail);
  return out;
}

export interface ParsedTable {
  header: string[];
  align: Alignment[];
  rows: string[][];
}

export function parseTable(state: EditorState, table: SyntaxNode): ParsedTable | null {
  const head = table.getChild("TableHeader");
  if (!head) return null;
  const delim = table.getChild("TableDelimiter");
  return {
    header: rowCells(state, head),
    align: delim ? tableAlignments(state.doc.sliceString(delim.from, delim.to)) : [],
    rows: table.getChildren("TableRow").map((r) => rowCells(state, r)),
  };
}

// ---- drawing ----------------------------------------------------------------

export function applyTableWidths(table: HTMLTableElement, widths: readonly number[]): void {
  const cols = table.querySelectorAll(":scope > colgroup > col");
  cols.forEach((col, i) => {
    if (i < widths.length) (col as HTMLElement).style.width = `${widths[i]}px`;
  });
  table.style.tableLayout = "fixed";
  table.style.width = `${widths.reduce((a, b) => a + b, 0)}px`;
  table.classList.add("cm-md-table-sized");
}

function headerCells(table: HTMLTableElement): HTMLElement[] {
  return [...table.querySelectorAll<HTMLElement>(":scope > thead > tr > th")];
}

/** The widths during a drag: the dragged column follows the pointer, no narrower than the minimum. */
export function resizeColumn(start: readonly number[], column: number, dx: number): number[] {
  return start.map((w, i) => (i === column ? Math.max(MIN_COLUMN_WIDTH, Math.round(w + dx)) : w));
}

export function commitTableWidths(view: EditorView, table: HTMLElement, widths: readonly number[] | null): void {
  if (!table.isConnected) return;
  let from: number;
  try {
    from = view.posAtDOM(table);
  } catch {
    return;
  }
  if (!Number.isFinite(from) || from < 0 || from > view.state.doc.length) return;
  view.dispatch({ effects: tableWidthsEffect.of({ from, widths: widths ? widths.map((w) => Math.round(w)) : null }) });
}

export function resetTableWidths(view: EditorView, table: HTMLElement): void {
  commitTableWidths(view, table, null);
}

export function startColumnResize(view: EditorView, table: HTMLTableElement, column: number, e: MouseEvent): void {
  e.preventDefault();
  const start = headerCells(table).map((th) => Math.max(MIN_COLUMN_WIDTH, th.getBoundingClientRect().width));
  const startX = e.clientX;
  let widths = start;
  applyTableWidths(table, start);
  document.body.classList.add("zorvane-col-resizing");
  // the dragged grip stays lit when the pointer leaves it
  const grip = e.target instanceof HTMLElement && e.target.classList.contains("cm-md-col-resize") ? e.target : null;
  grip?.setAttribute("data-dragging", "true");
  const move = (m: MouseEvent) => {
    widths = resizeColumn(start, column, m.clientX - startX);
    applyTableWidths(table, widths);
  };
  const up = () => {
    window.removeEventListener("mousemove", move);
    window.removeEventListener("mouseup", up);
    document.body.classList.remove("zorvane-col-resizing");
    grip?.removeAttribute("data-dragging");
    commitTableWidths(view, table, widths);
  };
  window.addEventListener("mousemove", move);
  window.addEventListener("mouseup", up);
}

const sameList = <T>(a: readonly T[] | null, b: readonly T[] | null) =>
  a === b || (!!a && !!b && a.length === b.length && a.every((x, i) => x === b[i]));

export class TableWidget extends WidgetType {
  constructor(
    readonly header: readonly string[],
    readonly align: readonly Alignment[],
    readonly rows: readonly (readonly string[])[],
    readonly widths: readonly number[] | null,
  ) {
    super();
  }

  eq(o: TableWidget): boolean {
    return (
      sameList(o.header, this.header) &&
      sameList(o.align, this.align) &&
      sameList(o.widths, this.widths) &&
      o.rows.length === this.rows.length &&
      o.rows.every((r, i) => sameList(r, this.rows[i]))
    );
  }

  toDOM(view: EditorView): HTMLElement {
    const table = document.createElement("table");
    table.className = "cm-md-table";
    const colgroup = document.createElement("colgroup");
    for (let i = 0; i < this.header.length; i++) colgroup.appendChild(document.createElement("col"));
    table.appendChild(colgroup);
    const cell = (tag: "th" | "td", text: string, i: number) => {
      const c = document.createElement(tag);
      c.textContent = text;
      const a = this.align[i];
      if (a) c.style.textAlign = a;
      return c;
    };
    const thead = document.createElement("thead");
    const hr = document.createElement("tr");
    this.header.forEach((text, i) => {
      const th = cell("th", text, i);
      const grip = document.createElement("span");
      grip.className = "cm-md-col-resize";
      grip.setAttribute("aria-hidden", "true");
      grip.title = "Drag to resize the column; double-click to reset the table";
      grip.addEventListener("mousedown", (e) => {
        if (e.button !== 0) return;
        e.stopPropagation();
        startColumnResize(view, table, i, e);
      });
      grip.addEventListener("dblclick", (e) => {
        e.preventDefault();
        e.stopPropagation();
        resetTableWidths(view, table);
      });
      th.appendChild(grip);
      hr.appendChild(th);
    });
    thead.appendChild(hr);
    table.appendChild(thead);
    const tbody = document.createElement("tbody");
    for (const row of this.rows) {
      const tr = document.createElement("tr");
      row.forEach((text, i) => tr.appendChild(cell("td", text, i)));
      tbody.appendChild(tr);
    }
    table.appendChild(tbody);
    if (this.widths) applyTableWidths(table, this.widths);
    // the editor measures block widgets without their margins: the space
    // around the table is the padding of a wrapper
    const block = document.createElement("div");
    block.className = "cm-md-table-block";
    block.appendChild(table);
    return block;
  }

  ignoreEvent(e: Event): boolean {
    return e.target instanceof Element && !!e.target.closest(".cm-md-col-resize");
  }
}

// ---- finding tables -----------------------------------------------------------

const activeMark = Decoration.mark({ class: "cm-md-mark-active" });

export function tableDecorations(
  state: EditorState,
  ranges: readonly { from: number; to: number }[],
  selFrom: number,
  selTo: number,
  preview: boolean,
): Range<Decoration>[] {
  const out: Range<Decoration>[] = [];
  const tree = syntaxTree(state);
  const widths = state.field(TableWidthField, false);
  for (const { from, to } of ranges) {
    tree.iterate({
      from,
      to,
      enter: (ref) => {
        if (ref.name !== "Table") return tableContainers.has(ref.name);
        const node = ref.node;
        if (!preview && rangesTouch(selFrom, selTo, node.from, node.to)) {
          out.push(activeMark.range(node.from, node.to));
          return false;
        }
        const t = parseTable(state, node);
        if (!t) return false;
        const widget = new TableWidget(t.header, t.align, t.rows, tableWidthsFor(widths, node.from, t.header.length));
        out.push(Decoration.replace({ widget, block: true }).range(node.from, node.to));
        return false;
      },
    });
  }
  return out;
}

const byPosition = (a: Range<Decoration>, b: Range<Decoration>) => a.from - b.from || a.to - b.to;

export function buildTableDecorationSet(
  state: EditorState,
  ranges: readonly { from: number; to: number }[],
  selFrom: number,
  selTo: number,
  preview: boolean,
): DecorationSet {
  return Decoration.set(tableDecorations(state, ranges, selFrom, selTo, preview).sort(byPosition), true);
}

export interface TableFieldValue {
  decorations: DecorationSet;
  parsedTo: number;
  /** Ranges whose decorations are due for a rebuild once the syntax tree
   *  reaches them (edits, selections and width changes the tree did not
   *  cover yet). Outside them, the text past `parsedTo` is unchanged since
   *  its decorations were made. */
  pending: readonly PosRange[];
  /** Up to here the decorations were built from a tree that the edits since
   *  have not restructured; the tree growing back over it needs no walk. */
  knownTo: number;
}

export interface PosRange {
  from: number;
  to: number;
}

/** Drops inverted ranges, sorts by start and joins ranges that meet or overlap. */
export function mergeRanges(ranges: readonly PosRange[]): PosRange[] {
  const sorted = ranges.filter((r) => r.to >= r.from).sort((a, b) => a.from - b.from);
  const out: PosRange[] = [];
  for (const r of sorted) {
    const last = out[out.length - 1];
    if (last && r.from <= last.to) last.to = Math.max(last.to, r.to);
    else out.push({ from: r.from, to: r.to });
  }
  return out;
}

/** The range widened to whole top-level blocks at either end, looking to both sides. */
export function expandToTopLevel(tree: Tree, r: PosRange): PosRange {
  let from = r.from;
  let to = r.to;
  const top = tree.topNode;
  for (const pos of [r.from, r.to]) {
    for (const b of [top.childBefore(pos), top.childAfter(pos)]) {
      if (!b) continue;
      from = Math.min(from, b.from);
      to = Math.max(to, b.to);
    }
  }
  return { from, to };
}

function firstTopEndingAfter(tree: Tree, pos: number): SyntaxNode | null {
  let n = tree.topNode.childAfter(pos);
  while (n && n.to <= pos) n = n.nextSibling;
  return n;
}

/** The start of the first top-level block after the edit that the edit left unchanged. */
export function findReusableBoundary(
  oldTree: Tree,
  newTree: Tree,
  changes: ChangeDesc,
  endOld: number,
  endNew: number,
): number | null {
  if (!oldTree.topNode.firstChild || !newTree.topNode.firstChild) return null;
  let a = firstTopEndingAfter(oldTree, Math.max(0, endOld - 1));
  let b = firstTopEndingAfter(newTree, Math.max(0, endNew - 1));
  if (!a || !b) return null;
  for (;;) {
    const start = changes.mapPos(a.from, 1);
    const end = changes.mapPos(a.to, -1);
    if (b.from >= endNew && a.from >= endOld && start === b.from && end === b.to && a.name === b.name) return b.from;
    if (end <= b.to) {
      a = a.nextSibling;
      if (!a) return null;
    } else {
      b = b.nextSibling;
      if (!b) return null;
    }
  }
}

function freshValue(state: EditorState, preview: boolean): TableFieldValue {
  const sel = state.selection.main;
  return {
    decorations: buildTableDecorationSet(state, [{ from: 0, to: state.doc.length }], sel.from, sel.to, preview),
    parsedTo: syntaxTree(state).length,
    pending: [],
    knownTo: syntaxTree(state).length,
  };
}

const emptyValue = (): TableFieldValue => ({ decorations: Decoration.none, parsedTo: 0, pending: [], knownTo: 0 });

/**
 * The decorations of [from, to] after the tree grew over it. Each edit
 * reparses only so far in the editor's time budget, so the tree of a long
 * document falls short after every keystroke and grows back soon after;
 * rebuilding every table of the regrown tail each time stalls typing for
 * hundreds of milliseconds. A table whose decoration still spans exactly its
 * node and that no pending range touches is unchanged and is kept.
 */
function regrownDecorations(
  state: EditorState,
  decos: DecorationSet,
  from: number,
  to: number,
  pending: readonly PosRange[],
  sel: { from: number; to: number },
  preview: boolean,
): { keep: Set<number>; add: Range<Decoration>[] } {
  const kept = new Map<number, number>();
  decos.between(from, to, (a, b) => {
    if (a >= from) kept.set(a, b);
  });
  const keep = new Set<number>();
  const rebuild: PosRange[] = [];
  const touchesPending = (a: number, b: number) => pending.some((p) => p.from <= b && p.to >= a);
  syntaxTree(state).iterate({
    from,
    to,
    enter: (ref) => {
      if (ref.name !== "Table") return tableContainers.has(ref.name);
      if (ref.from >= from && kept.get(ref.from) === ref.to && !touchesPending(ref.from, ref.to)) keep.add(ref.from);
      else rebuild.push({ from: ref.from, to: ref.to });
      return false;
    },
  });
  const add = rebuild.length ? tableDecorations(state, rebuild, sel.from, sel.to, preview) : [];
  return { keep, add };
}

function incrementalValue(value: TableFieldValue, tr: Transaction, preview: boolean): TableFieldValue {
  const oldTree = syntaxTree(tr.startState);
  const newTree = syntaxTree(tr.state);
  const ranges: PosRange[] = [];
  for (const e of tr.effects) if (e.is(tableWidthsEffect)) ranges.push({ from: e.value.from, to: e.value.from });
  let parsedTo = Math.min(tr.changes.mapPos(value.parsedTo, -1), newTree.length);
  let decos = value.decorations;
  let pending: PosRange[] = value.pending.map((p) => ({
    from: tr.changes.mapPos(p.from, -1),
    to: tr.changes.mapPos(p.to, 1),
  }));
  let knownTo = tr.changes.mapPos(value.knownTo, -1);
  if (tr.docChanged) {
    decos = decos.map(tr.changes);
    let start = Infinity;
    let endOld = -1;
    let endNew = -1;
    tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      start = Math.min(start, fromB);
      endOld = Math.max(endOld, toA);
      endNew = Math.max(endNew, toB);
    });
    const boundary = findReusableBoundary(oldTree, newTree, tr.changes, endOld, endNew);
    if (boundary !== null) ranges.push({ from: start, to: boundary });
    else {
      parsedTo = Math.min(parsedTo, start);
      knownTo = Math.min(knownTo, start);
      pending.push({ from: start, to: endNew });
    }
  } else if (newTree !== oldTree) {
    parsedTo = Math.min(parsedTo, oldTree.length);
  }
  const oldSel = tr.startState.selection.main;
  ranges.push({ from: tr.changes.mapPos(oldSel.from, -1), to: tr.changes.mapPos(oldSel.to, 1) });
  const sel = tr.state.selection.main;
  ranges.push({ from: sel.from, to: sel.to });

  // what the tree does not reach yet waits for it; so does its last block
  // while the parse has not reached the end, since that block may still grow
  const treeLen = newTree.length;
  const lastBlock = newTree.topNode.lastChild;
  const settledTo = treeLen >= tr.state.doc.length ? treeLen : Math.min(lastBlock ? lastBlock.from : 0, treeLen);
  for (const r of ranges) if (r.to >= settledTo && r.to >= r.from) pending.push({ from: Math.max(r.from, settledTo), to: r.to });

  if (treeLen > parsedTo) {
    const walkFrom = Math.max(parsedTo, Math.min(knownTo, treeLen));
    if (treeLen > walkFrom) {
      const tailFrom = expandToTopLevel(newTree, { from: walkFrom, to: treeLen }).from;
      const { keep, add } = regrownDecorations(tr.state, decos, tailFrom, treeLen, pending, sel, preview);
      decos = decos.update({
        filter: (a) => a < tailFrom || keep.has(a),
        filterFrom: tailFrom,
        filterTo: treeLen,
        add: add.sort(byPosition),
      });
    }
    // what waited for the tree and lies where it was known is rebuilt like the rest
    for (const p of pending) if (p.from < treeLen) ranges.push({ from: p.from, to: Math.min(p.to, treeLen) });
    parsedTo = treeLen;
    knownTo = Math.max(knownTo, settledTo);
    pending = pending.filter((p) => p.to >= settledTo).map((p) => ({ from: Math.max(p.from, settledTo), to: p.to }));
  }

  for (const r of mergeRanges(ranges)) {
    let { from, to } = expandToTopLevel(newTree, r);
    decos.between(from, to, (a, b) => {
      from = Math.min(from, a);
      to = Math.max(to, b);
    });
    const add = tableDecorations(tr.state, [{ from, to }], sel.from, sel.to, preview);
    for (const d of add) {
      from = Math.min(from, d.from);
      to = Math.max(to, d.to);
    }
    const f = from;
    const t = to;
    decos = decos.update({
      filter: (a, b) => !(a < t && b > f),
      filterFrom: f,
      filterTo: t,
      add: add.sort(byPosition),
    });
  }
  return { decorations: decos, parsedTo, pending: mergeRanges(pending), knownTo };
}

function makeTableField(preview: boolean): StateField<TableFieldValue> {
  return StateField.define<TableFieldValue>({
    create(state) {
      try {
        return freshValue(state, preview);
      } catch (err) {
        console.error("[Zorvane] markdownWysiwygPlugin (table field) failed to build decorations:", err);
        return emptyValue();
      }
    },
    update(value, tr) {
      if (
        !tr.docChanged &&
        !tr.selection &&
        syntaxTree(tr.state) === syntaxTree(tr.startState) &&
        !tr.effects.some((e) => e.is(tableWidthsEffect))
      ) {
        return value;
      }
      try {
        return incrementalValue(value, tr, preview);
      } catch (err) {
        console.error("[Zorvane] markdownWysiwygPlugin (table field) incremental update failed, rebuilding:", err);
        try {
          return freshValue(tr.state, preview);
        } catch (err2) {
          console.error("[Zorvane] markdownWysiwygPlugin (table field) failed to build decorations:", err2);
          return emptyValue();
        }
      }
    },
    provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
  });
}

export const tableFieldVariants: { editing?: StateField<TableFieldValue>; preview?: StateField<TableFieldValue> } = {};

/** The table field of a preview flag, made once and shared by every editor. */
export function tableField(preview: boolean): StateField<TableFieldValue> {
  const key = preview ? "preview" : "editing";
  return (tableFieldVariants[key] ??= makeTableField(preview));
}

/** Per table in document order: stored widths as percentages of their sum, or null. */
export function tableWidthsForExport(state: EditorState | null | undefined): (number[] | null)[] {
  if (!state) return [];
  const map = state.field(TableWidthField, false);
  if (!map || map.size === 0) return [];
  const tree = ensureSyntaxTree(state, state.doc.length, 500) ?? syntaxTree(state);
  const out: (number[] | null)[] = [];
  tree.iterate({
    enter: (ref) => {
      if (ref.name !== "Table") return tableContainers.has(ref.name);
      const node = ref.node;
      const head = node.getChild("TableHeader");
      const widths = tableWidthsFor(map, node.from, head ? rowCells(state, head).length : 0);
      const sum = widths ? widths.reduce((a, b) => a + b, 0) : 0;
      out.push(widths && sum > 0 ? widths.map((w) => Math.round((w / sum) * 10000) / 100) : null);
      return false;
    },
  });
  return out;
}
