// The formatting toolbar above a Markdown editor: the fourteen formatting
// buttons (not in preview), then the word-wrap, column-guide, preview and
// find toggles at the right end.
import type { MouseEvent } from "react";
import {
  BookOpen,
  Bold,
  Code,
  Heading1,
  Heading2,
  Heading3,
  Image,
  Italic,
  Link,
  List,
  ListChecks,
  ListOrdered,
  Minus,
  Pencil,
  Quote,
  Ruler,
  Search,
  Strikethrough,
  WrapText,
  type LucideIcon,
} from "lucide-react";
import type { EditorMode } from "../docs/types";
import type { FormattingAction } from "./formatting";

type Icon = LucideIcon;

export const MarkdownToolbar = {
  buttons: [
    { id: "heading1", label: "Heading 1", icon: Heading1 },
    { id: "heading2", label: "Heading 2", icon: Heading2 },
    { id: "heading3", label: "Heading 3", icon: Heading3 },
    { id: "bold", label: "Bold", icon: Bold },
    { id: "italic", label: "Italic", icon: Italic },
    { id: "strikethrough", label: "Strikethrough", icon: Strikethrough },
    { id: "list", label: "Bulleted list", icon: List },
    { id: "ordered-list", label: "Numbered list", icon: ListOrdered },
    { id: "task-list", label: "Task list", icon: ListChecks },
    { id: "blockquote", label: "Blockquote", icon: Quote },
    { id: "code", label: "Code", icon: Code },
    { id: "link", label: "Link", icon: Link },
    { id: "image", label: "Insert image", icon: Image },
    { id: "horizontal-rule", label: "Horizontal rule", icon: Minus },
  ] as readonly { id: FormattingAction; label: string; icon: Icon }[],
  /** The toolbar is shown for Markdown documents. */
  shows: (mode: EditorMode): boolean => mode === "markdown",
  /** The formatting buttons are shown while a Markdown document is edited. */
  showsFormatting: (mode: EditorMode, preview: boolean): boolean => mode === "markdown" && !preview,
};

export interface MarkdownToolbarViewProps {
  mode: EditorMode;
  preview: boolean;
  lineWrap: boolean;
  ruler: boolean;
  rulerColumn: number;
  findPanelOpen: boolean;
  onTogglePreview(): void;
  onToggleWordWrap(): void;
  onToggleRuler(): void;
  /** "find" or a formatting action id. */
  onAction(id: string): void;
}

// a press on a button leaves the editor's focus and selection alone
const keepFocus = (e: MouseEvent) => e.preventDefault();

function ToolbarButton(props: {
  label: string;
  title?: string;
  icon: Icon;
  pressed?: boolean;
  onClick(): void;
}) {
  const Glyph = props.icon;
  return (
    <button
      type="button"
      className="zorvane-toolbar-btn clickable"
      aria-label={props.label}
      title={props.title ?? props.label}
      aria-pressed={props.pressed === undefined ? undefined : props.pressed}
      onMouseDown={keepFocus}
      onClick={props.onClick}
    >
      <Glyph size={16} aria-hidden="true" />
    </button>
  );
}

export function MarkdownToolbarView(p: MarkdownToolbarViewProps) {
  if (!MarkdownToolbar.shows(p.mode)) return null;
  const guide = `Column guide at ${p.rulerColumn}`;
  return (
    <div className="zorvane-toolbar" role="toolbar" aria-label="Formatting">
      {MarkdownToolbar.showsFormatting(p.mode, p.preview) &&
        MarkdownToolbar.buttons.map((b) => (
          <ToolbarButton key={b.id} label={b.label} icon={b.icon} onClick={() => p.onAction(b.id)} />
        ))}
      <div className="zorvane-toolbar-spacer" />
      <ToolbarButton
        label="Word wrap"
        title="Word wrap (⌥Z / Alt+Z)"
        icon={WrapText}
        pressed={p.lineWrap}
        onClick={p.onToggleWordWrap}
      />
      <ToolbarButton label={guide} title={`${guide} characters`} icon={Ruler} pressed={p.ruler} onClick={p.onToggleRuler} />
      {p.preview ? (
        <ToolbarButton
          label="Exit Preview, back to editing"
          title="Exit Preview (⌘⇧P / Ctrl+Shift+P)"
          icon={Pencil}
          pressed
          onClick={p.onTogglePreview}
        />
      ) : (
        <ToolbarButton
          label="Preview (read-only, fully rendered)"
          title="Preview: read-only, fully rendered (⌘⇧P / Ctrl+Shift+P)"
          icon={BookOpen}
          pressed={false}
          onClick={p.onTogglePreview}
        />
      )}
      <ToolbarButton
        label="Find and replace"
        icon={Search}
        pressed={p.findPanelOpen}
        onClick={() => p.onAction("find")}
      />
    </div>
  );
}
