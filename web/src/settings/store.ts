// The page's user settings: one record, replaced as a whole on every change,
// kept in local storage key by key (shared by every window) and applied to
// the page as CSS variables. Each key is validated on its own when loaded, so
// one bad value never costs another setting.
import { actionIds, defaultBindings } from "../shortcuts/actions";
import { detectPlatform, normalizeBinding, type Platform } from "../shortcuts/bindings";

export type FontMode = "code" | "plaintext" | "markdown";
export interface EditorFont {
  family: string;
  size: number;
}
export type EditorFonts = Record<FontMode, EditorFont>;

export interface PageSettings {
  /** Only the actions whose bindings the user changed; an empty list means no shortcut. */
  keybindings: Readonly<Record<string, readonly string[]>>;
  fonts: EditorFonts;
  zoom: number;
  autoUpdateCheck: boolean;
  wrapDefault: boolean;
  rulerDefault: boolean;
  rulerColumn: number;
}

export const fontModes: readonly FontMode[] = ["code", "plaintext", "markdown"];

export const DEFAULT_FONT_FAMILY = "JetBrains Mono";
export const DEFAULT_FONT_SIZE = 15;
export const FONT_SIZE_MIN = 8;
export const FONT_SIZE_MAX = 40;
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.1;
export const RULER_COLUMN_DEFAULT = 60;
export const RULER_COLUMN_MIN = 20;
export const RULER_COLUMN_MAX = 200;

export const defaultFonts: EditorFonts = Object.freeze({
  code: Object.freeze({ family: DEFAULT_FONT_FAMILY, size: DEFAULT_FONT_SIZE }),
  plaintext: Object.freeze({ family: DEFAULT_FONT_FAMILY, size: DEFAULT_FONT_SIZE }),
  markdown: Object.freeze({ family: DEFAULT_FONT_FAMILY, size: DEFAULT_FONT_SIZE }),
}) as EditorFonts;

export const defaultSettings: PageSettings = Object.freeze({
  keybindings: Object.freeze({}),
  fonts: defaultFonts,
  zoom: 1,
  autoUpdateCheck: true,
  wrapDefault: true,
  rulerDefault: false,
  rulerColumn: RULER_COLUMN_DEFAULT,
});

export const KEY_KEYBINDINGS = "zorvane-keybindings";
export const KEY_FONTS = "zorvane-editor-fonts";
export const KEY_ZOOM = "zorvane-editor-zoom";
export const KEY_AUTO_UPDATE = "zorvane-auto-update-check";
export const KEY_LINE_LAYOUT = "zorvane-line-layout";
export const settingsStorageKeys: ReadonlySet<string> = new Set([
  KEY_KEYBINDINGS,
  KEY_FONTS,
  KEY_ZOOM,
  KEY_AUTO_UPDATE,
  KEY_LINE_LAYOUT,
]);

export const fontFallbacks: Readonly<Record<FontMode, string>> = {
  code: 'ui-monospace, "SF Mono", Menlo, Consolas, monospace',
  plaintext: 'ui-monospace, "SF Mono", Menlo, Consolas, monospace',
  markdown: "-apple-system, BlinkMacSystemFont, system-ui, sans-serif",
};

export const genericFontFamilies: ReadonlySet<string> = new Set([
  "serif",
  "sans-serif",
  "monospace",
  "cursive",
  "system-ui",
  "ui-serif",
  "ui-sans-serif",
  "ui-monospace",
  "ui-rounded",
]);

/** A CSS font-family list: the family (quoted unless generic), then the mode's fallbacks. */
export function fontStack(family: string, mode: FontMode): string {
  const f = family.trim().replace(/["\\]/g, "");
  // Quotes and blanks alone name no font.
  if (!f.trim()) return fontFallbacks[mode];
  return `${genericFontFamilies.has(f) ? f : `"${f}"`}, ${fontFallbacks[mode]}`;
}

// ---- Storage: looked up on every access; every failure reads as nothing.

export type SettingsStorage = Pick<Storage, "getItem" | "setItem">;

function pageStorage(): SettingsStorage | null {
  try {
    return typeof localStorage !== "undefined" ? localStorage : null;
  } catch {
    return null;
  }
}

function readJson(storage: SettingsStorage | null, key: string): unknown {
  if (!storage) return undefined;
  try {
    const text = storage.getItem(key);
    if (text === null || text === "") return undefined;
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    pageStorage()?.setItem(key, JSON.stringify(value));
  } catch {
    // the change still applies to this page
  }
}

// ---- Loading, key by key.

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const own = (o: Record<string, unknown>, k: string) => Object.prototype.hasOwnProperty.call(o, k);

export function loadKeybindings(value: unknown, platform: Platform): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  if (!isObject(value)) return out;
  for (const id of actionIds) {
    if (!own(value, id)) continue;
    const list = value[id];
    if (!Array.isArray(list)) continue;
    const bindings: string[] = [];
    for (const b of list) {
      if (typeof b !== "string") continue;
      const n = normalizeBinding(b, platform);
      if (n !== null) bindings.push(n);
    }
    out[id] = bindings;
  }
  return out;
}

export function loadFonts(value: unknown): EditorFonts {
  const fonts: EditorFonts = { ...defaultFonts };
  if (!isObject(value)) return fonts;
  for (const mode of fontModes) {
    const v = own(value, mode) ? value[mode] : undefined;
    if (!isObject(v) || Object.keys(v).length === 0) continue;
    fonts[mode] = {
      family: typeof v.family === "string" ? v.family : DEFAULT_FONT_FAMILY,
      size: isFiniteNumber(v.size) ? clamp(v.size, FONT_SIZE_MIN, FONT_SIZE_MAX) : DEFAULT_FONT_SIZE,
    };
  }
  return fonts;
}

export function loadZoom(value: unknown): number {
  return isFiniteNumber(value) ? clamp(value, ZOOM_MIN, ZOOM_MAX) : 1;
}

export function loadAutoUpdateCheck(value: unknown): boolean {
  return typeof value === "boolean" ? value : true;
}

export function loadLineLayout(value: unknown): Pick<PageSettings, "wrapDefault" | "rulerDefault" | "rulerColumn"> {
  const v = isObject(value) ? value : {};
  return {
    wrapDefault: typeof v.wrap === "boolean" ? v.wrap : true,
    rulerDefault: typeof v.ruler === "boolean" ? v.ruler : false,
    rulerColumn: isFiniteNumber(v.column)
      ? clamp(Math.round(v.column), RULER_COLUMN_MIN, RULER_COLUMN_MAX)
      : RULER_COLUMN_DEFAULT,
  };
}

export function loadSettings(storage: SettingsStorage | null, platform: Platform = detectPlatform()): PageSettings {
  return {
    keybindings: loadKeybindings(readJson(storage, KEY_KEYBINDINGS), platform),
    fonts: loadFonts(readJson(storage, KEY_FONTS)),
    zoom: loadZoom(readJson(storage, KEY_ZOOM)),
    autoUpdateCheck: loadAutoUpdateCheck(readJson(storage, KEY_AUTO_UPDATE)),
    ...loadLineLayout(readJson(storage, KEY_LINE_LAYOUT)),
  };
}

/** Every action id (table order) → its bindings: the override, else the platform defaults. */
export function effectiveBindings(settings: PageSettings, platform: Platform = detectPlatform()): Map<string, string[]> {
  const map = new Map<string, string[]>();
  for (const id of actionIds) {
    const override = own(settings.keybindings, id) ? settings.keybindings[id] : undefined;
    map.set(id, override ? [...override] : defaultBindings(id, platform));
  }
  return map;
}

// ---- The current record.

let current: PageSettings = loadSettings(pageStorage());
const listeners = new Set<() => void>();

export function getSettings(): PageSettings {
  return current;
}

export function subscribeSettings(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function applySettingsCss(settings: PageSettings, element?: HTMLElement): void {
  if (typeof document === "undefined" && !element) return;
  const style = (element ?? document.documentElement).style;
  for (const mode of fontModes) {
    style.setProperty(`--editor-font-${mode}`, fontStack(settings.fonts[mode].family, mode));
    style.setProperty(`--editor-font-size-${mode}`, `${settings.fonts[mode].size}px`);
  }
  style.setProperty("--editor-zoom", String(settings.zoom));
}

export function commitSettings(record: PageSettings): void {
  current = record;
  applySettingsCss(record);
  for (const l of [...listeners]) l();
}

// ---- Changes: write the key, then commit the new record.

export function setKeyBinding(id: string, list: readonly string[] | null): void {
  const map: Record<string, readonly string[]> = { ...current.keybindings };
  if (list === null) delete map[id];
  else map[id] = [...list];
  writeJson(KEY_KEYBINDINGS, map);
  commitSettings({ ...current, keybindings: map });
}

export function resetAllKeyBindings(): void {
  writeJson(KEY_KEYBINDINGS, {});
  commitSettings({ ...current, keybindings: {} });
}

export function setEditorFont(mode: FontMode, change: Partial<EditorFont>): void {
  const merged = { ...current.fonts[mode], ...change };
  const size = Number.isFinite(merged.size) ? clamp(Math.round(merged.size), FONT_SIZE_MIN, FONT_SIZE_MAX) : current.fonts[mode].size;
  const fonts: EditorFonts = { ...current.fonts, [mode]: { family: merged.family, size } };
  writeJson(KEY_FONTS, fonts);
  commitSettings({ ...current, fonts });
}

export function resetEditorFonts(): void {
  writeJson(KEY_FONTS, defaultFonts);
  commitSettings({
    ...current,
    fonts: { code: { ...defaultFonts.code }, plaintext: { ...defaultFonts.plaintext }, markdown: { ...defaultFonts.markdown } },
  });
}

/** Rounded to the step (1 + 0.1 is 1.1, not 1.1000000000000001), then clamped. */
export function roundZoom(value: number): number {
  if (!Number.isFinite(value)) return current.zoom;
  const stepped = Number((Math.round(value / ZOOM_STEP) * ZOOM_STEP).toFixed(2));
  return clamp(stepped, ZOOM_MIN, ZOOM_MAX);
}

export function setZoom(value: number): void {
  const zoom = roundZoom(value);
  writeJson(KEY_ZOOM, zoom);
  commitSettings({ ...current, zoom });
}

export function setAutoUpdateCheck(on: boolean): void {
  writeJson(KEY_AUTO_UPDATE, on);
  commitSettings({ ...current, autoUpdateCheck: on });
}

export function setLineLayout(change: Partial<Pick<PageSettings, "wrapDefault" | "rulerDefault" | "rulerColumn">>): void {
  const next = { ...current, ...change };
  next.rulerColumn = Number.isFinite(next.rulerColumn)
    ? clamp(Math.round(next.rulerColumn), RULER_COLUMN_MIN, RULER_COLUMN_MAX)
    : current.rulerColumn;
  writeJson(KEY_LINE_LAYOUT, { wrap: next.wrapDefault, ruler: next.rulerDefault, column: next.rulerColumn });
  commitSettings(next);
}

// ---- Start: apply, then follow the other windows' changes.

let storageListener: ((e: StorageEvent) => void) | null = null;

export function initSettings(win: Pick<Window, "addEventListener"> | undefined = typeof window !== "undefined" ? window : undefined): void {
  applySettingsCss(current);
  if (!win || storageListener) return;
  storageListener = (e: StorageEvent) => {
    // A cleared storage (no key) and other keys, the theme's included, change nothing here.
    if (e.key === null || !settingsStorageKeys.has(e.key)) return;
    commitSettings(loadSettings(pageStorage()));
  };
  win.addEventListener("storage", storageListener);
}
