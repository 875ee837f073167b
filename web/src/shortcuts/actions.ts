// The actions that can carry key bindings, with their default keys. Table
// order decides ties between actions and the order within a category.
import { normalizeBinding, detectPlatform, type Platform } from "./bindings";

export type ShortcutCategory = "File" | "Find" | "View" | "Tabs" | "Markdown";

export interface ShortcutAction {
  id: string;
  label: string;
  category: ShortcutCategory;
  defaults: readonly string[];
  /** Replaces defaults on macOS. */
  mac?: readonly string[];
  /** Replaces defaults on Windows and Linux. */
  other?: readonly string[];
}

function row(
  id: string,
  label: string,
  category: ShortcutCategory,
  defaults: readonly string[],
  mac?: readonly string[],
  other?: readonly string[],
): ShortcutAction {
  return { id, label, category, defaults, ...(mac ? { mac } : {}), ...(other ? { other } : {}) };
}

export const ShortcutActions: readonly ShortcutAction[] = [
  row("new-tab", "New Tab", "File", ["Mod+KeyT"]),
  row("new-window", "New Window", "File", ["Mod+KeyN"]),
  row("open-file", "Open…", "File", ["Mod+KeyO"]),
  row("open-path", "Open Path…", "File", [], ["Alt+Meta+KeyO"], ["Ctrl+Alt+KeyO"]),
  row("save", "Save", "File", ["Mod+KeyS"]),
  row("save-as", "Save As…", "File", ["Mod+Shift+KeyS"]),
  row("export-pdf", "Export As PDF…", "File", []),
  row("export-html", "Export As HTML…", "File", []),
  row("export-png", "Export As PNG Image…", "File", []),
  row("close-tab", "Close Tab", "File", ["Mod+KeyW"], undefined, ["Ctrl+KeyW", "Ctrl+F4"]),
  row("reopen-last-tab", "Reopen Closed Tab", "File", ["Mod+Shift+KeyT"]),
  row("settings", "Settings…", "File", ["Mod+Comma"]),
  row("keyboard-shortcuts", "Keyboard Shortcuts…", "File", []),
  row("check-for-updates", "Check for Updates…", "File", []),
  row("find", "Find…", "Find", ["Mod+KeyF"]),
  row("find-replace", "Find and Replace…", "Find", [], ["Meta+Alt+KeyF"], ["Ctrl+KeyH"]),
  row("find-next", "Find Next", "Find", [], ["Meta+KeyG"], ["F3"]),
  row("find-previous", "Find Previous", "Find", [], ["Shift+Meta+KeyG"], ["Shift+F3"]),
  row("goto-line", "Go to Line…", "Find", [], ["Ctrl+KeyG", "Meta+KeyL"], ["Ctrl+KeyG"]),
  row("toggle-mode", "Toggle Plaintext/Markdown Mode", "View", ["Mod+Shift+KeyM"]),
  row("toggle-preview", "Toggle Preview (Read-Only)", "View", ["Mod+Shift+KeyP"]),
  row("toggle-word-wrap", "Word Wrap", "View", ["Alt+KeyZ"]),
  row("toggle-ruler", "Column Guide", "View", []),
  row("zoom-in", "Zoom In", "View", ["Mod+Equal", "Mod+Shift+Equal"]),
  row("zoom-out", "Zoom Out", "View", ["Mod+Minus"]),
  row("zoom-reset", "Actual Size", "View", ["Mod+Digit0"]),
  row("next-tab", "Next Tab", "Tabs", [], ["Ctrl+Tab", "Shift+Meta+BracketRight"], ["Ctrl+Tab", "Ctrl+PageDown"]),
  row("previous-tab", "Previous Tab", "Tabs", [], ["Ctrl+Shift+Tab", "Shift+Meta+BracketLeft"], ["Ctrl+Shift+Tab", "Ctrl+PageUp"]),
  row("tab-1", "Go to Tab 1", "Tabs", ["Mod+Digit1"]),
  row("tab-2", "Go to Tab 2", "Tabs", ["Mod+Digit2"]),
  row("tab-3", "Go to Tab 3", "Tabs", ["Mod+Digit3"]),
  row("tab-4", "Go to Tab 4", "Tabs", ["Mod+Digit4"]),
  row("tab-5", "Go to Tab 5", "Tabs", ["Mod+Digit5"]),
  row("tab-6", "Go to Tab 6", "Tabs", ["Mod+Digit6"]),
  row("tab-7", "Go to Tab 7", "Tabs", ["Mod+Digit7"]),
  row("tab-8", "Go to Tab 8", "Tabs", ["Mod+Digit8"]),
  row("last-tab", "Go to Last Tab", "Tabs", ["Mod+Digit9"]),
  row("bold", "Bold", "Markdown", ["Mod+KeyB"]),
  row("italic", "Italic", "Markdown", ["Mod+KeyI"]),
  row("strikethrough", "Strikethrough", "Markdown", ["Mod+Shift+KeyX"]),
  row("code", "Inline Code", "Markdown", ["Mod+KeyE"]),
  row("link", "Link", "Markdown", ["Mod+KeyK"]),
  row("image", "Insert Image", "Markdown", []),
  row("heading1", "Heading 1", "Markdown", ["Mod+Alt+Digit1"]),
  row("heading2", "Heading 2", "Markdown", ["Mod+Alt+Digit2"]),
  row("heading3", "Heading 3", "Markdown", ["Mod+Alt+Digit3"]),
  row("list", "Bulleted List", "Markdown", ["Mod+Shift+Digit8"]),
  row("ordered-list", "Numbered List", "Markdown", ["Mod+Shift+Digit7"]),
  row("task-list", "Task List", "Markdown", ["Mod+Shift+Digit9"]),
  row("blockquote", "Blockquote", "Markdown", ["Mod+Shift+Period"]),
  row("horizontal-rule", "Horizontal Rule", "Markdown", []),
];

export const actionIds: readonly string[] = ShortcutActions.map((a) => a.id);

const byId = new Map(ShortcutActions.map((a) => [a.id, a]));
export function actionById(id: string): ShortcutAction | undefined {
  return byId.get(id);
}

/** The formatting actions, which act only in an editable Markdown editor. */
export const formattingActionIds: ReadonlySet<string> = new Set(
  ShortcutActions.filter((a) => a.category === "Markdown").map((a) => a.id),
);

export function defaultBindings(id: string, platform: Platform = detectPlatform()): string[] {
  const a = byId.get(id);
  if (!a) return [];
  const list = (platform === "macos" ? a.mac : a.other) ?? a.defaults;
  const out: string[] = [];
  for (const b of list) {
    const n = normalizeBinding(b, platform);
    if (n !== null) out.push(n);
  }
  return out;
}

/** Bindings the shortcut recorder refuses, with what they are reserved for; keys canonical. */
export function reservedShortcuts(platform: Platform = detectPlatform()): Map<string, string> {
  const mac = platform === "macos";
  const mod = mac ? "Meta" : "Ctrl";
  const rows: [string, string][] = [[`${mod}+KeyZ`, "Undo"]];
  rows.push(mac ? ["Shift+Meta+KeyZ", "Redo"] : ["Ctrl+KeyY", "Redo"]);
  rows.push([`${mod}+KeyX`, "Cut"], [`${mod}+KeyC`, "Copy"], [`${mod}+KeyV`, "Paste"], [`${mod}+KeyA`, "Select All"]);
  if (mac) {
    rows.push(
      ["Meta+KeyQ", "Quit Zorvane"],
      ["Meta+KeyH", "Hide Zorvane"],
      ["Alt+Meta+KeyH", "Hide Others"],
      ["Meta+KeyM", "Minimize"],
      ["Ctrl+Meta+KeyF", "Enter Full Screen"],
    );
  } else {
    rows.push(
      ["Ctrl+Shift+KeyZ", "Redo"],
      ["Ctrl+KeyQ", "Exit Zorvane"],
      ["Ctrl+KeyM", "Minimize"],
      ["Alt+F4", "Close Window"],
    );
  }
  return new Map(rows.map(([b, label]) => [normalizeBinding(b, platform) as string, label]));
}

/** The editor's own keys, shown read-only. */
export function editorShortcuts(platform: Platform = detectPlatform()): { label: string; binding: string }[] {
  const mac = platform === "macos";
  const mod = mac ? "Meta" : "Ctrl";
  return [
    { label: "Toggle Line Comment", binding: `${mod}+Slash` },
    { label: "Indent / Outdent", binding: `${mod}+BracketRight` },
    { label: "Move Line Up / Down", binding: "Alt+ArrowUp" },
    { label: "Copy Line Down", binding: "Alt+Shift+ArrowDown" },
    { label: "Delete Line", binding: mac ? "Shift+Meta+KeyK" : "Ctrl+Shift+KeyK" },
    { label: "Select Next Occurrence", binding: `${mod}+KeyD` },
    { label: "Select All Occurrences", binding: mac ? "Shift+Meta+KeyL" : "Ctrl+Shift+KeyL" },
    { label: "Insert Line Below", binding: `${mod}+Enter` },
  ];
}
