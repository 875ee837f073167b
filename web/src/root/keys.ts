// Default key bindings of the core actions, so the page is usable from the
// keyboard before the configurable shortcut table is in place.
export function isMac(): boolean {
  return typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);
}

/** "Mod+Shift+KeyS"-style text of a key event (physical key code). */
export function bindingFromEvent(e: Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "altKey" | "shiftKey" | "code">, mac = isMac()): string {
  const parts: string[] = [];
  const mod = mac ? e.metaKey : e.ctrlKey;
  if (mod) parts.push("Mod");
  if (mac && e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  parts.push(e.code);
  return parts.join("+");
}

export const coreBindings: Record<string, string> = {
  "Mod+KeyS": "save",
  "Mod+Shift+KeyS": "save-as",
  "Mod+KeyO": "open-file",
  "Mod+KeyP": "open-path",
  "Mod+KeyN": "new-tab",
  "Mod+Shift+KeyN": "new-window",
  "Mod+KeyW": "close-tab",
  "Mod+Shift+KeyT": "reopen-last-tab",
  "Mod+Tab": "next-tab",
  "Mod+Shift+Tab": "previous-tab",
  "Mod+PageDown": "next-tab",
  "Mod+PageUp": "previous-tab",
  "Mod+Digit1": "tab-1",
  "Mod+Digit2": "tab-2",
  "Mod+Digit3": "tab-3",
  "Mod+Digit4": "tab-4",
  "Mod+Digit5": "tab-5",
  "Mod+Digit6": "tab-6",
  "Mod+Digit7": "tab-7",
  "Mod+Digit8": "tab-8",
  "Mod+Digit9": "last-tab",
  "Mod+KeyF": "find",
  "Mod+KeyH": "find-replace",
  F3: "find-next",
  "Shift+F3": "find-previous",
  "Mod+KeyG": "goto-line",
  "Mod+Equal": "zoom-in",
  "Mod+Minus": "zoom-out",
  "Mod+Digit0": "zoom-reset",
  "Alt+KeyZ": "toggle-word-wrap",
};
