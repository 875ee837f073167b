// Markdown formatting commands: each is a pure transformation of the whole
// text and the main selection into edits and a new selection, applied to the
// editor as one transaction (one undo step).
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";

export const formattingActions = [
  "bold",
  "italic",
  "strikethrough",
  "list",
  "ordered-list",
  "task-list",
  "blockquote",
  "link",
  "image",
  "code",
  "heading1",
  "heading2",
  "heading3",
  "horizontal-rule",
] as const;

export type FormattingAction = (typeof formattingActions)[number];

const actionSet: ReadonlySet<string> = new Set(formattingActions);

export function isFormattingAction(id: string): id is FormattingAction {
  return actionSet.has(id);
}

export interface TextEdit {
  from: number;
  to: number;
  insert: string;
}

/** Edits in ascending order in the text before them; anchor and head in the text after. */
export interface FormattingEdit {
  edits: TextEdit[];
  anchor: number;
  head: number;
}

export interface SelectedLine {
  start: number;
  text: string;
}

const BULLET = "- ";
const TASK = "- [ ] ";
const QUOTE = "> ";
const NUMBERED = /^(\d+)\. /;
const TASK_ITEM = /^- \[[ xX]\] /;

/** The position after the edits of a position before them. */
export function mapThroughEdits(edits: readonly TextEdit[], pos: number): number {
  let shift = 0;
  for (const e of edits) {
    if (e.to <= pos) {
      shift += e.insert.length - (e.to - e.from);
      continue;
    }
    if (pos >= e.from) return e.from + shift + e.insert.length;
    return pos + shift;
  }
  return pos + shift;
}

/** Lines from the one holding `from` to the one holding the last selected
 *  character (the one holding `to` for an empty selection). */
export function selectedLines(text: string, from: number, to: number): SelectedLine[] {
  const last = to > from ? to - 1 : to;
  let start = from > 0 ? text.lastIndexOf("\n", from - 1) + 1 : 0;
  const out: SelectedLine[] = [];
  for (;;) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    out.push({ start, text: text.slice(start, end) });
    if (end >= last || end >= text.length) break;
    start = end + 1;
  }
  return out;
}

function mapped(edits: TextEdit[], from: number, to: number): FormattingEdit {
  return { edits, anchor: mapThroughEdits(edits, from), head: mapThroughEdits(edits, to) };
}

export function toggleWrap(text: string, from: number, to: number, marker: string): FormattingEdit {
  const m = marker.length;
  const sel = text.slice(from, to);
  if (sel.length >= 2 * m && sel.startsWith(marker) && sel.endsWith(marker)) {
    const inside = sel.slice(m, sel.length - m);
    return { edits: [{ from, to, insert: inside }], anchor: from, head: from + inside.length };
  }
  if (m > 0 && from >= m && text.slice(from - m, from) === marker && text.slice(to, to + m) === marker) {
    return {
      edits: [
        { from: from - m, to: from, insert: "" },
        { from: to, to: to + m, insert: "" },
      ],
      anchor: from - m,
      head: to - m,
    };
  }
  return { edits: [{ from, to, insert: marker + sel + marker }], anchor: from + m, head: from + m + sel.length };
}

export function toggleLinePrefix(
  text: string,
  from: number,
  to: number,
  prefix: string,
  test: (line: string) => boolean,
  removeLength = prefix.length,
): FormattingEdit {
  const lines = selectedLines(text, from, to);
  let edits: TextEdit[];
  if (lines.length > 0 && lines.every((l) => test(l.text))) {
    edits = lines.map((l) => ({ from: l.start, to: l.start + removeLength, insert: "" }));
  } else {
    edits = lines.filter((l) => !test(l.text)).map((l) => ({ from: l.start, to: l.start, insert: prefix }));
  }
  return mapped(edits, from, to);
}

export const toggleBulletList = (text: string, from: number, to: number) =>
  toggleLinePrefix(text, from, to, BULLET, (l) => l.startsWith(BULLET));

export const toggleTaskList = (text: string, from: number, to: number) =>
  toggleLinePrefix(text, from, to, TASK, (l) => TASK_ITEM.test(l), 6);

export const toggleBlockquote = (text: string, from: number, to: number) =>
  toggleLinePrefix(text, from, to, QUOTE, (l) => l.startsWith(QUOTE));

export function toggleNumberedList(text: string, from: number, to: number): FormattingEdit {
  const lines = selectedLines(text, from, to);
  const edits: TextEdit[] = [];
  if (lines.every((l) => NUMBERED.test(l.text))) {
    for (const l of lines) edits.push({ from: l.start, to: l.start + NUMBERED.exec(l.text)![0].length, insert: "" });
  } else {
    lines.forEach((l, k) => {
      const m = NUMBERED.exec(l.text);
      edits.push({ from: l.start, to: l.start + (m ? m[0].length : 0), insert: `${k + 1}. ` });
    });
  }
  return mapped(edits, from, to);
}

export function setHeading(text: string, from: number, to: number, level: number): FormattingEdit {
  const [line] = selectedLines(text, from, from);
  const m = /^(#{1,6})(\s*)/.exec(line.text);
  let edit: TextEdit;
  if (m && m[1].length === level) {
    edit = { from: line.start, to: line.start + m[0].length, insert: "" };
  } else {
    edit = { from: line.start, to: line.start + (m ? m[0].length : 0), insert: "#".repeat(level) + " " };
  }
  return mapped([edit], from, to);
}

function insertWithPlaceholder(
  from: number,
  to: number,
  selected: string,
  build: (label: string, target: string) => string,
  labelPlaceholder: string,
  targetPlaceholder: string,
): FormattingEdit {
  if (selected.length > 0) {
    const insert = build(selected, targetPlaceholder);
    const at = from + insert.length - 1 - targetPlaceholder.length;
    return { edits: [{ from, to, insert }], anchor: at, head: at + targetPlaceholder.length };
  }
  const insert = build(labelPlaceholder, targetPlaceholder);
  const at = from + insert.indexOf("[") + 1;
  return { edits: [{ from, to, insert }], anchor: at, head: at + labelPlaceholder.length };
}

export const insertLink = (text: string, from: number, to: number) =>
  insertWithPlaceholder(from, to, text.slice(from, to), (l, t) => `[${l}](${t})`, "link text", "url");

export const insertImage = (text: string, from: number, to: number) =>
  insertWithPlaceholder(from, to, text.slice(from, to), (l, t) => `![${l}](${t})`, "alt text", "image url");

const FENCE = "```";

export function toggleCode(text: string, from: number, to: number): FormattingEdit {
  const sel = text.slice(from, to);
  if (!sel.includes("\n")) return toggleWrap(text, from, to, "`");
  if (sel.length >= 8 && sel.startsWith(FENCE + "\n") && sel.endsWith("\n" + FENCE)) {
    const inside = sel.slice(4, sel.length - 4);
    return { edits: [{ from, to, insert: inside }], anchor: from, head: from + inside.length };
  }
  return {
    edits: [{ from, to, insert: `${FENCE}\n${sel}\n${FENCE}` }],
    anchor: from + 4,
    head: from + 4 + sel.length,
  };
}

export function insertRule(text: string, to: number): FormattingEdit {
  let end = text.indexOf("\n", to);
  const last = end < 0;
  if (last) end = text.length;
  const insert = "\n\n---" + (last ? "\n" : "");
  const after = end + insert.length;
  return { edits: [{ from: end, to: end, insert }], anchor: after, head: after };
}

/** The edit of one formatting action, or null for an id that is not one. */
export function formattingEdit(action: string, text: string, from: number, to: number): FormattingEdit | null {
  switch (action) {
    case "bold":
      return toggleWrap(text, from, to, "**");
    case "italic":
      return toggleWrap(text, from, to, "_");
    case "strikethrough":
      return toggleWrap(text, from, to, "~~");
    case "code":
      return toggleCode(text, from, to);
    case "list":
      return toggleBulletList(text, from, to);
    case "task-list":
      return toggleTaskList(text, from, to);
    case "blockquote":
      return toggleBlockquote(text, from, to);
    case "ordered-list":
      return toggleNumberedList(text, from, to);
    case "heading1":
      return setHeading(text, from, to, 1);
    case "heading2":
      return setHeading(text, from, to, 2);
    case "heading3":
      return setHeading(text, from, to, 3);
    case "link":
      return insertLink(text, from, to);
    case "image":
      return insertImage(text, from, to);
    case "horizontal-rule":
      return insertRule(text, to);
  }
  return null;
}

export function applyFormattingEdit(view: EditorView, edit: FormattingEdit): void {
  view.dispatch({
    changes: edit.edits,
    selection: EditorSelection.single(edit.anchor, edit.head),
    scrollIntoView: true,
    userEvent: "input.format",
  });
  view.focus();
}

export function runFormatting(view: EditorView, action: string): void {
  if (!isFormattingAction(action)) return;
  const { from, to } = view.state.selection.main;
  const edit = formattingEdit(action, view.state.doc.toString(), from, to);
  if (edit) applyFormattingEdit(view, edit);
}
