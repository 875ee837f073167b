// Key bindings as text: "Ctrl+Shift+KeyS". Modifier words, then one physical
// key code (KeyboardEvent.code), joined by "+". The canonical form has each
// modifier once, in the order Ctrl, Alt, Shift, Meta.
export type Platform = "macos" | "windows" | "linux";
export type Modifier = "Ctrl" | "Alt" | "Shift" | "Meta";

export const modifierOrder: readonly Modifier[] = ["Ctrl", "Alt", "Shift", "Meta"];

/** Key codes that never form a binding by themselves. */
export const modifierCodes: ReadonlySet<string> = new Set([
  "ShiftLeft",
  "ShiftRight",
  "ControlLeft",
  "ControlRight",
  "AltLeft",
  "AltRight",
  "MetaLeft",
  "MetaRight",
  "OSLeft",
  "OSRight",
  "CapsLock",
  "Fn",
]);

export function detectPlatform(): Platform {
  const nav = typeof navigator !== "undefined" ? navigator : undefined;
  const platform = (nav?.platform ?? "").toLowerCase();
  const agent = (nav?.userAgent ?? "").toLowerCase();
  if (platform.includes("mac") || agent.includes("mac")) return "macos";
  if (platform.includes("win") || agent.includes("windows")) return "windows";
  return "linux";
}

export interface ParsedBinding {
  modifiers: Set<Modifier>;
  code: string;
}

export function parseBinding(binding: string, platform: Platform = detectPlatform()): ParsedBinding | null {
  const pieces = binding.split("+").filter((p) => p !== "");
  if (pieces.length === 0) return null;
  const code = pieces[pieces.length - 1];
  const modifiers = new Set<Modifier>();
  for (const word of pieces.slice(0, -1)) {
    if (word === "Mod") modifiers.add(platform === "macos" ? "Meta" : "Ctrl");
    else if (word === "Ctrl" || word === "Alt" || word === "Shift" || word === "Meta") modifiers.add(word);
    else return null;
  }
  return { modifiers, code };
}

function joinParsed(p: ParsedBinding): string {
  return [...modifierOrder.filter((m) => p.modifiers.has(m)), p.code].join("+");
}

export function normalizeBinding(binding: string, platform: Platform = detectPlatform()): string | null {
  const p = parseBinding(binding, platform);
  return p ? joinParsed(p) : null;
}

export type KeyEventLike = Pick<KeyboardEvent, "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">;

/** The physical key, so a binding does not depend on the keyboard layout. */
export function bindingFromEvent(e: KeyEventLike): string | null {
  if (!e.code || modifierCodes.has(e.code)) return null;
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  if (e.metaKey) parts.push("Meta");
  parts.push(e.code);
  return parts.join("+");
}

export function hasRequiredModifier(binding: string, platform: Platform = detectPlatform()): boolean {
  const p = parseBinding(binding, platform);
  if (!p) return false;
  if (/^F\d{1,2}$/.test(p.code)) return true;
  return p.modifiers.has("Ctrl") || p.modifiers.has("Alt") || p.modifiers.has("Meta");
}

const keyDisplayNames: Readonly<Record<string, string>> = {
  Equal: "=",
  Minus: "-",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backquote: "`",
  Space: "Space",
  Tab: "Tab",
  Enter: "Enter",
  Escape: "Esc",
  Backspace: "Backspace",
  Delete: "Delete",
  PageUp: "PgUp",
  PageDown: "PgDn",
  Home: "Home",
  End: "End",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
};

export function keyDisplayName(code: string): string {
  if (code.startsWith("Key")) return code.slice(3);
  if (code.startsWith("Digit")) return code.slice(5);
  if (code.startsWith("Numpad")) return "Num" + code.slice(6);
  return Object.prototype.hasOwnProperty.call(keyDisplayNames, code) ? keyDisplayNames[code] : code;
}

const macGlyphs: Record<Modifier, string> = { Ctrl: "⌃", Alt: "⌥", Shift: "⇧", Meta: "⌘" };
const otherWords: Record<Modifier, string> = { Ctrl: "Ctrl", Alt: "Alt", Shift: "Shift", Meta: "Win" };
const menuWords: Record<Modifier, string> = { Ctrl: "Control", Alt: "Alt", Shift: "Shift", Meta: "Super" };

export function formatBinding(binding: string, platform: Platform = detectPlatform()): string {
  const p = parseBinding(binding, platform);
  if (!p) return binding;
  const mods = modifierOrder.filter((m) => p.modifiers.has(m));
  const key = keyDisplayName(p.code);
  if (platform === "macos") return mods.map((m) => macGlyphs[m]).join("") + key;
  return [...mods.map((m) => otherWords[m]), key].join("+");
}

/** The native menu's accelerator text: Control/Alt/Shift/Super and the raw key code. */
export function toMenuAccelerator(binding: string, platform: Platform = detectPlatform()): string | null {
  const p = parseBinding(binding, platform);
  if (!p) return null;
  return [...modifierOrder.filter((m) => p.modifiers.has(m)).map((m) => menuWords[m]), p.code].join("+");
}
