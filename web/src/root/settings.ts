// The slice of the page's settings the root and the flows read. The full
// settings store replaces this with the stored, validated record.
import { Store } from "../ui/store";

export interface PageSettings {
  wrapDefault: boolean;
  rulerDefault: boolean;
  rulerColumn: number;
  zoom: number;
  autoUpdateCheck: boolean;
}

export const defaultSettings: PageSettings = {
  wrapDefault: true,
  rulerDefault: false,
  rulerColumn: 60,
  zoom: 1,
  autoUpdateCheck: true,
};

export const settingsStore = new Store<PageSettings>(defaultSettings);

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.1;

/** Rounded to the step and clamped. */
export function clampZoom(z: number): number {
  if (!Number.isFinite(z)) return 1;
  const r = Math.round(z / ZOOM_STEP) * ZOOM_STEP;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Number(r.toFixed(2))));
}

export function setZoom(z: number): void {
  const zoom = clampZoom(z);
  settingsStore.set((s) => (s.zoom === zoom ? s : { ...s, zoom }));
}

const FALLBACKS = {
  code: 'ui-monospace, "SF Mono", Menlo, Consolas, monospace',
  plaintext: 'ui-monospace, "SF Mono", Menlo, Consolas, monospace',
  markdown: "-apple-system, BlinkMacSystemFont, system-ui, sans-serif",
};
const GENERIC = new Set(["serif", "sans-serif", "monospace", "cursive", "system-ui", "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded"]);

/** A CSS font-family list: the family (quoted unless generic), then the mode's fallbacks. */
export function fontStack(family: string, mode: keyof typeof FALLBACKS): string {
  const f = family.trim().replace(/["\\]/g, "");
  if (!f) return FALLBACKS[mode];
  return `${GENERIC.has(f) ? f : `"${f}"`}, ${FALLBACKS[mode]}`;
}

export const DEFAULT_FONT = { family: "JetBrains Mono", size: 15 };

/** Writes the settings' CSS variables. */
export function initSettings(): void {
  const root = document.documentElement.style;
  for (const mode of ["code", "plaintext", "markdown"] as const) {
    root.setProperty(`--editor-font-${mode}`, fontStack(DEFAULT_FONT.family, mode));
    root.setProperty(`--editor-font-size-${mode}`, `${DEFAULT_FONT.size}px`);
  }
  const apply = () => root.setProperty("--editor-zoom", String(settingsStore.get().zoom));
  apply();
  settingsStore.subscribe(apply);
}
