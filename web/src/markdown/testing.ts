// Helpers of the live-preview tests: Markdown editor states as the editor
// pane builds them, and decorations written as short readable lines.
import { EditorState, type Extension, type Range, type StateEffectType, type StateField } from "@codemirror/state";
import { EditorView, type Decoration } from "@codemirror/view";
import { ensureSyntaxTree, Language, syntaxTree } from "@codemirror/language";
import { commonmarkLanguage, markdown } from "@codemirror/lang-markdown";
import { GFM } from "@lezer/markdown";
import { markdownEditorExtensions } from "./index";

// jsdom has no layout; the editor measures text through these
const DomRange = (globalThis as unknown as { Range?: { prototype: Record<string, unknown> } }).Range;
if (DomRange && !DomRange.prototype.getClientRects) {
  DomRange.prototype.getClientRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: function* () {} });
  DomRange.prototype.getBoundingClientRect = () => new DOMRect();
}

/** "‸" marks the cursor; "⟨" and "⟩" a selection. */
export function parseMarked(marked: string): { text: string; anchor: number; head: number } {
  const caret = marked.indexOf("‸");
  if (caret >= 0) return { text: marked.replace("‸", ""), anchor: caret, head: caret };
  const from = marked.indexOf("⟨");
  if (from < 0) return { text: marked, anchor: 0, head: 0 };
  const to = marked.indexOf("⟩") - 1;
  return { text: marked.replace("⟨", "").replace("⟩", ""), anchor: from, head: to };
}

export function markdownState(
  marked: string,
  opts: { preview?: boolean; readOnly?: boolean; path?: string; extra?: Extension } = {},
): EditorState {
  const { text, anchor, head } = parseMarked(marked);
  const preview = !!opts.preview;
  const state = EditorState.create({
    doc: text,
    selection: { anchor, head },
    extensions: [
      markdown({ base: commonmarkLanguage, extensions: GFM }),
      markdownEditorExtensions(() => opts.path, preview),
      EditorState.readOnly.of(preview || !!opts.readOnly),
      EditorView.editable.of(!preview),
      opts.extra ?? [],
    ],
  });
  return completeTree(state);
}

/** The state with its syntax tree parsed to the end, as the editor's
 *  background parse would dispatch it (a loaded machine can stop the first
 *  parse of even a short text early). */
export function completeTree(state: EditorState): EditorState {
  if (syntaxTree(state).length >= state.doc.length) return state;
  ensureSyntaxTree(state, state.doc.length, 20000);
  const lang = Language as unknown as { state: StateField<{ context: unknown }>; setState: StateEffectType<unknown> };
  const current = state.field(lang.state);
  const LanguageState = current.constructor as new (context: unknown) => unknown;
  return state.update({ effects: lang.setState.of(new LanguageState(current.context)) }).state;
}

export function mountView(state: EditorState): EditorView {
  const parent = document.createElement("div");
  document.body.appendChild(parent);
  return new EditorView({ state, parent });
}

/** One decoration as a line: `hide "**"`, `cm-md-strong "bold"`, `line cm-md-blockquote-line @1`, `RuleWidget "---"`. */
export function describeDecoration(state: EditorState, d: Range<Decoration>): string {
  const { widget, class: cls } = d.value.spec as { widget?: object; class?: string };
  const text = JSON.stringify(state.doc.sliceString(d.from, d.to));
  if (widget) return `${widget.constructor.name} ${text}`;
  if (d.from === d.to && cls) return `line ${cls} @${state.doc.lineAt(d.from).number}`;
  if (cls) return `${cls} ${text}`;
  return `hide ${text}`;
}
