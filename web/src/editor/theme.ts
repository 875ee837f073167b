// Editor colours come from the palette's custom properties only.
import { EditorView } from "@codemirror/view";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { tags as t } from "@lezer/highlight";

export const EditorTheme = EditorView.theme({
  "&": { backgroundColor: "var(--color-background)", color: "var(--color-foreground)", height: "100%" },
  ".cm-content": { caretColor: "var(--color-accent)" },
  ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--color-accent)", borderLeftWidth: "2px" },
  "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection": {
    background: "var(--color-selection) !important",
  },
  ".cm-gutters": {
    backgroundColor: "var(--color-card)",
    color: "var(--color-muted-foreground)",
    border: "none",
    borderRight: "1px solid var(--color-border)",
  },
  ".cm-lineNumbers .cm-gutterElement": { color: "var(--color-muted-foreground)" },
  ".cm-activeLine": { backgroundColor: "var(--color-muted)" },
  ".cm-column-ruler": {
    position: "absolute",
    top: "0",
    width: "0",
    borderLeft: "1px solid var(--color-border)",
    pointerEvents: "none",
  },
  ".cm-activeLineGutter": { backgroundColor: "var(--color-muted)", color: "var(--color-foreground)" },
  ".cm-searchMatch": {
    backgroundColor: "color-mix(in srgb, var(--color-accent) 35%, transparent)",
    outline: "1px solid color-mix(in srgb, var(--color-accent) 60%, transparent)",
  },
  ".cm-searchMatch.cm-searchMatch-selected": {
    backgroundColor: "var(--color-accent)",
    color: "var(--color-on-accent)",
    outline: "none",
  },
  ".cm-panels": { backgroundColor: "var(--color-card)", color: "var(--color-foreground)" },
  ".cm-panels.cm-panels-top": { borderBottom: "1px solid var(--color-border)" },
  ".cm-panels.cm-panels-bottom": { borderTop: "1px solid var(--color-border)" },
  ".cm-panel.cm-search": { padding: "6px 8px" },
  ".cm-panel.cm-search label": { color: "var(--color-muted-foreground)", fontSize: "12px" },
  ".cm-textfield": {
    backgroundColor: "var(--color-background)",
    color: "var(--color-foreground)",
    border: "1px solid var(--color-border)",
    borderRadius: "4px",
  },
  ".cm-button": {
    backgroundImage: "none",
    backgroundColor: "var(--color-muted)",
    color: "var(--color-foreground)",
    border: "1px solid var(--color-border)",
    borderRadius: "4px",
  },
  ".cm-button:hover": { backgroundColor: "var(--color-border)" },
  ".cm-scroller": { fontFamily: "inherit" },
});

const highlightStyle = HighlightStyle.define([
  { tag: t.keyword, color: "var(--syntax-keyword)" },
  { tag: [t.function(t.variableName), t.function(t.propertyName)], color: "var(--syntax-function)" },
  { tag: t.variableName, color: "var(--syntax-variable)" },
  { tag: t.propertyName, color: "var(--syntax-property)" },
  { tag: t.string, color: "var(--syntax-string)" },
  { tag: t.number, color: "var(--syntax-number)" },
  { tag: [t.comment, t.lineComment, t.blockComment], color: "var(--syntax-comment)", fontStyle: "italic" },
  { tag: [t.typeName, t.className], color: "var(--syntax-type)" },
  { tag: t.operator, color: "var(--syntax-operator)" },
  { tag: [t.punctuation, t.bracket, t.separator], color: "var(--syntax-punctuation)" },
  { tag: [t.constant(t.name), t.bool, t.null], color: "var(--syntax-constant)" },
  { tag: t.tagName, color: "var(--syntax-tag)" },
  { tag: t.attributeName, color: "var(--syntax-attribute)" },
  { tag: t.labelName, color: "var(--syntax-label)" },
  { tag: t.escape, color: "var(--syntax-escape)" },
  { tag: t.invalid, color: "var(--color-destructive)" },
  { tag: t.contentSeparator, color: "var(--color-border)" },
  { tag: t.meta, color: "var(--color-muted-foreground)" },
]);

export const EditorHighlightStyle = syntaxHighlighting(highlightStyle, { fallback: true });
