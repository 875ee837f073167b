// Inline decorations of the live preview: marks hidden unless the main
// selection touches their construct (then dimmed), headings sized, quote
// lines barred, rules and task markers drawn as widgets.
import { type EditorState, type Extension, type Range } from "@codemirror/state";
import {
  Decoration,
  type DecorationSet,
  EditorView,
  ViewPlugin,
  type PluginValue,
  type ViewUpdate,
  WidgetType,
} from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import type { SyntaxNode } from "@lezer/common";

export const headingClasses: Record<number, string> = {
  1: "cm-md-heading cm-md-h1",
  2: "cm-md-heading cm-md-h2",
  3: "cm-md-heading cm-md-h3",
  4: "cm-md-heading cm-md-h4",
  5: "cm-md-heading cm-md-h5",
  6: "cm-md-heading cm-md-h6",
};

/** Both ends inclusive: a cursor right before or after a construct touches it. */
export function rangesTouch(selFrom: number, selTo: number, from: number, to: number): boolean {
  return selFrom <= to && selTo >= from;
}

const TASK_MARKER = /^\[[ xX]\]$/;

export class TaskCheckboxWidget extends WidgetType {
  constructor(
    readonly checked: boolean,
    readonly markerFrom: number,
    readonly markerTo: number,
  ) {
    super();
  }

  eq(o: TaskCheckboxWidget): boolean {
    return o.checked === this.checked && o.markerFrom === this.markerFrom && o.markerTo === this.markerTo;
  }

  toDOM(view: EditorView): HTMLElement {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.className = "cm-md-task-checkbox";
    box.checked = this.checked;
    box.setAttribute("aria-label", this.checked ? "Mark task as not done" : "Mark task as done");
    if (view.state.readOnly) {
      box.disabled = true;
      return box;
    }
    // keep the editor's selection and focus where they are
    box.addEventListener("mousedown", (e) => e.preventDefault());
    box.addEventListener("click", (e) => {
      e.preventDefault();
      toggleTask(view, this);
    });
    return box;
  }

  ignoreEvent(): boolean {
    return false;
  }
}

/**
 * Flips the task marker a checkbox was drawn for: only in an editable state
 * and only while the marker is still where it was drawn, in the state drawn.
 */
export function toggleTask(view: EditorView, w: TaskCheckboxWidget): boolean {
  const state = view.state;
  if (state.readOnly || w.markerTo > state.doc.length) return false;
  const marker = state.doc.sliceString(w.markerFrom, w.markerTo);
  if (!TASK_MARKER.test(marker) || (marker !== "[ ]") !== w.checked) return false;
  view.dispatch({
    changes: { from: w.markerFrom, to: w.markerTo, insert: w.checked ? "[ ]" : "[x]" },
    userEvent: "input.toggle",
  });
  return true;
}

export class RuleWidget extends WidgetType {
  eq(): boolean {
    return true;
  }
  toDOM(): HTMLElement {
    const hr = document.createElement("hr");
    hr.className = "cm-md-hr";
    return hr;
  }
  ignoreEvent(): boolean {
    return false;
  }
}

const hidden = Decoration.replace({});
const activeMark = Decoration.mark({ class: "cm-md-mark-active" });
const quoteLine = Decoration.line({ class: "cm-md-blockquote-line" });
const markCache = new Map<string, Decoration>();
function styleMark(cls: string): Decoration {
  let d = markCache.get(cls);
  if (!d) markCache.set(cls, (d = Decoration.mark({ class: cls })));
  return d;
}

function childrenNamed(node: SyntaxNode, name: string): SyntaxNode[] {
  const out: SyntaxNode[] = [];
  for (let c = node.firstChild; c; c = c.nextSibling) if (c.name === name) out.push(c);
  return out;
}

const HEADING = /^ATXHeading([1-6])$/;

export function inlineDecorations(
  state: EditorState,
  ranges: readonly { from: number; to: number }[],
  selFrom: number,
  selTo: number,
  preview: boolean,
): Range<Decoration>[] {
  const out: Range<Decoration>[] = [];
  const tree = syntaxTree(state);
  const doc = state.doc;
  // a construct that reaches into two ranges (they are split around block
  // widgets) is decorated once
  const seen = ranges.length > 1 ? new Set<string>() : null;
  for (const { from, to } of ranges) {
    tree.iterate({
      from,
      to,
      enter: (ref) => {
        if (ref.name === "Blockquote") {
          // lines of this range only: a quote can be far longer than the screen
          const first = doc.lineAt(Math.max(ref.from, from)).number;
          const last = doc.lineAt(Math.min(Math.max(ref.from, ref.to - 1), to)).number;
          for (let n = first; n <= last; n++) out.push(quoteLine.range(doc.line(n).from));
          return;
        }
        if (seen) {
          const key = `${ref.from}:${ref.to}:${ref.type.id}`;
          if (seen.has(key)) return;
          seen.add(key);
        }
        const node = ref.node;
        const touched = !preview && rangesTouch(selFrom, selTo, node.from, node.to);
        const hide = (a: number, b: number) => {
          if (b <= a) return;
          out.push(touched ? activeMark.range(a, b) : hidden.range(a, b));
        };
        const style = (a: number, b: number, cls: string) => {
          if (b > a) out.push(styleMark(cls).range(a, b));
        };
        const pair = (marks: SyntaxNode[], cls: string) => {
          if (marks.length < 2) return;
          const first = marks[0];
          const last = marks[marks.length - 1];
          hide(first.from, first.to);
          hide(last.from, last.to);
          style(first.to, last.from, cls);
        };
        const name = node.name;
        const heading = HEADING.exec(name);
        if (heading) {
          const mark = node.firstChild;
          if (mark && mark.name === "HeaderMark") {
            let end = mark.to;
            if (doc.sliceString(end, end + 1) === " ") end++;
            hide(node.from, end);
            style(end, node.to, headingClasses[Number(heading[1])]);
          }
          return;
        }
        switch (name) {
          case "StrongEmphasis":
            return pair(childrenNamed(node, "EmphasisMark"), "cm-md-strong");
          case "Emphasis":
            return pair(childrenNamed(node, "EmphasisMark"), "cm-md-em");
          case "Strikethrough":
            return pair(childrenNamed(node, "StrikethroughMark"), "cm-md-strike");
          case "InlineCode":
            return pair(childrenNamed(node, "CodeMark"), "cm-md-inline-code");
          case "Link": {
            const marks = childrenNamed(node, "LinkMark");
            if (marks.length >= 2) {
              hide(marks[0].from, marks[0].to);
              hide(marks[1].from, marks[1].to);
              style(marks[0].to, marks[1].from, "cm-md-link-text");
            }
            if (marks.length >= 4) {
              hide(marks[2].from, marks[2].to);
              hide(marks[3].from, marks[3].to);
            }
            const url = node.getChild("URL");
            if (url) hide(url.from, url.to);
            return;
          }
          case "QuoteMark": {
            // the parser puts the marks of continuation lines inside the
            // quote's paragraphs and lists; each belongs to its nearest quote
            let quote = node.parent;
            while (quote && quote.name !== "Blockquote") quote = quote.parent;
            if (!quote) return;
            const quoteTouched = !preview && rangesTouch(selFrom, selTo, quote.from, quote.to);
            out.push(quoteTouched ? activeMark.range(node.from, node.to) : hidden.range(node.from, node.to));
            return;
          }
          case "HorizontalRule":
            if (touched) out.push(activeMark.range(node.from, node.to));
            else out.push(Decoration.replace({ widget: new RuleWidget() }).range(node.from, node.to));
            return;
          case "TaskMarker": {
            const text = doc.sliceString(node.from, node.to);
            const checked = text.includes("[x]") || text.includes("[X]");
            out.push(
              Decoration.replace({ widget: new TaskCheckboxWidget(checked, node.from, node.to) }).range(node.from, node.to),
            );
            return;
          }
        }
      },
    });
  }
  return out;
}

export function buildInlineDecorations(view: EditorView, preview: boolean): DecorationSet {
  try {
    const sel = view.state.selection.main;
    const list = inlineDecorations(view.state, view.visibleRanges, sel.from, sel.to, preview);
    list.sort((a, b) => a.from - b.from || a.to - b.to);
    return Decoration.set(list, true);
  } catch (err) {
    console.error("[Zorvane] markdownWysiwygPlugin failed to build decorations:", err);
    return Decoration.none;
  }
}

function inlinePluginFor(preview: boolean): Extension {
  return ViewPlugin.fromClass(
    class implements PluginValue {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = buildInlineDecorations(view, preview);
      }
      update(u: ViewUpdate) {
        if (
          u.docChanged ||
          u.viewportChanged ||
          u.transactions.some((t) => t.selection !== undefined) ||
          syntaxTree(u.state) !== syntaxTree(u.startState)
        ) {
          // In a long document an edit's reparse stops early and the tree
          // falls short of the screen until the background parse catches
          // up: keep what was drawn, moved through the edit, rather than
          // flashing every mark into view.
          const shown = Math.min(u.view.viewport.to, u.state.doc.length);
          if (u.docChanged && syntaxTree(u.state).length < shown) {
            this.decorations = this.decorations.map(u.changes);
          } else {
            this.decorations = buildInlineDecorations(u.view, preview);
          }
        }
      }
    },
    { decorations: (v) => v.decorations },
  );
}

const inlinePlugins = new Map<boolean, Extension>();

/** The inline view plugin of a preview flag, made once for the whole page. */
export function inlinePlugin(preview: boolean): Extension {
  let p = inlinePlugins.get(preview);
  if (!p) inlinePlugins.set(preview, (p = inlinePluginFor(preview)));
  return p;
}
