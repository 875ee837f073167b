// Building the editor state of one document for its kind: degraded window,
// Markdown, code or plain text.
import { EditorState, Facet, Compartment, Prec, Transaction, type Extension } from "@codemirror/state";
import { EditorView, type ViewUpdate, highlightActiveLine, highlightActiveLineGutter, keymap, lineNumbers } from "@codemirror/view";
import { defaultKeymap, historyKeymap, indentWithTab } from "@codemirror/commands";
import { search, searchKeymap } from "@codemirror/search";
import { externalChange, historyExtension } from "./history";
import { keepTargetInView } from "./keepInView";
import { treeSitterMarks } from "../syntax";
import { EditorHighlightStyle, EditorTheme } from "./theme";
import { layoutExtensions, defaultLayout, type EditorLayout } from "./layout";
import { LanguageCompartment, loadedLanguage } from "./language";
import { MarkdownLanguageCompartment, loadedMarkdown } from "./markdownLoader";
import type { EditorMode } from "../docs/types";
import { markdownEditorExtensions } from "../markdown";

/** A function returning the number added to every displayed line number. */
export const LineNumberOffset = Facet.define<() => number, () => number>({
  combine: (values) => values[0] ?? (() => 0),
});

/** Holds the line-number gutter; reconfigured with a fresh gutter when the
 *  offset changes, since the gutter redraws only on document or config
 *  changes and a window moved to equal text would keep stale numbers. */
export const LineNumbersCompartment = new Compartment();

export function lineNumberGutter(): Extension {
  return [
    lineNumbers({ formatNumber: (n, state) => String(n + state.facet(LineNumberOffset)()) }),
    highlightActiveLineGutter(),
  ];
}

const RESERVED_SEARCH_KEYS = new Set(["Mod-f", "F3", "Mod-g", "Mod-Alt-g"]);

/** The search key bindings without those the page binds to its own actions. */
export const searchKeymapFilter = searchKeymap.filter((b) => !b.key || !RESERVED_SEARCH_KEYS.has(b.key));

export function commonExtensions(): Extension[] {
  return [
    LineNumbersCompartment.of(lineNumberGutter()),
    highlightActiveLine(),
    historyExtension(),
    keepTargetInView(),
    search(),
    // Tab indents rather than moving the focus out, where the typing that
    // followed was lost; Escape then Tab still moves it, for keyboard users.
    keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymapFilter, indentWithTab]),
    EditorTheme,
    EditorHighlightStyle,
  ];
}

export type ViewportCallback = (firstLine: number, endLine: number, lineCount: number) => void;

/** 0-based line of the viewport's start, 1-based line of its end (clamped). */
export function viewportLines(view: EditorView): [number, number, number] {
  const doc = view.state.doc;
  const { from, to } = view.viewport;
  const first = doc.lineAt(Math.min(from, doc.length)).number - 1;
  const end = Math.min(doc.lines, doc.lineAt(Math.min(to, doc.length)).number);
  return [first, end, doc.lines];
}

/** Whether every transaction of the update is the user's own (typing,
 *  deleting, undo), none made by the page. */
function onlyUserEdits(u: ViewUpdate): boolean {
  return u.transactions.length > 0 && u.transactions.every((t) => t.annotation(externalChange) !== true && t.annotation(Transaction.userEvent) !== undefined);
}

/** The degraded editor's viewport reports: after every update that changed
 *  the viewport, the document or the geometry, except that a keystroke
 *  leaving the three numbers as they were last reported is not reported
 *  again. The same numbers over the same window map to the same file lines,
 *  and only the page moves the window (its changes are always reported); a
 *  report per key would have the page read its tabs, and so take the text,
 *  at every key. */
export function viewportReporter(onViewport: ViewportCallback): (u: ViewUpdate) => void {
  let last: [number, number, number] | null = null;
  return (u) => {
    if (!(u.viewportChanged || u.docChanged || u.geometryChanged)) return;
    const now = viewportLines(u.view);
    if (last && onlyUserEdits(u) && now[0] === last[0] && now[1] === last[1] && now[2] === last[2]) return;
    last = now;
    onViewport(...now);
  };
}

export function normalizePastedBreaks(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

export function degradedExtensions(onViewport: ViewportCallback | undefined, code: boolean): Extension[] {
  const out: Extension[] = [
    ...commonExtensions(),
    EditorState.lineSeparator.of("\n"),
    EditorView.clipboardInputFilter.of(normalizePastedBreaks),
  ];
  if (onViewport) out.push(EditorView.updateListener.of(viewportReporter(onViewport)));
  // large code documents carry the back end's highlight marks
  if (code) out.push(treeSitterMarks());
  return out;
}

export interface CreateStateArgs {
  text: string;
  mode: EditorMode;
  languageName?: string;
  degraded: boolean;
  onViewport?: ViewportCallback;
  preview: boolean;
  getPath: () => string | undefined;
  readOnly: boolean;
  getLineOffset?: () => number;
  layout?: EditorLayout;
  selection?: { anchor: number; head?: number };
}

export function createEditorState(a: CreateStateArgs): EditorState {
  const extra: Extension[] = [];
  if (a.readOnly) extra.push(Prec.highest(EditorState.readOnly.of(true)));
  if (a.getLineOffset) extra.push(LineNumberOffset.of(a.getLineOffset));
  extra.push(...layoutExtensions(a.layout ?? defaultLayout));

  let variant: Extension[];
  if (a.degraded) {
    variant = degradedExtensions(a.onViewport, a.mode === "code");
  } else if (a.mode === "markdown") {
    variant = [
      ...commonExtensions(),
      MarkdownLanguageCompartment.of(loadedMarkdown() ?? []),
      markdownEditorExtensions(a.getPath, a.preview),
      EditorState.readOnly.of(a.preview),
      EditorView.editable.of(!a.preview),
    ];
  } else {
    const support = a.mode === "code" ? loadedLanguage(a.languageName) : null;
    variant = [...commonExtensions(), LanguageCompartment.of(support ?? [])];
  }
  return EditorState.create({ doc: a.text, extensions: [variant, ...extra], selection: a.selection });
}

/** The single change turning `oldText` into `newText` (UTF-16 units). */
export function minimalDiff(oldText: string, newText: string): { from: number; to: number; insert: string } {
  const max = Math.min(oldText.length, newText.length);
  let prefix = 0;
  while (prefix < max && oldText.charCodeAt(prefix) === newText.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  const room = max - prefix;
  while (
    suffix < room &&
    oldText.charCodeAt(oldText.length - 1 - suffix) === newText.charCodeAt(newText.length - 1 - suffix)
  )
    suffix++;
  return { from: prefix, to: oldText.length - suffix, insert: newText.slice(prefix, newText.length - suffix) };
}
