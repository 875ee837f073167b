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
  rulerColumn: 80,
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
  if (typeof document !== "undefined") document.documentElement.style.setProperty("--zoom", String(zoom));
}

/** Writes the settings' CSS variables. */
export function initSettings(): void {
  const apply = () => {
    const s = settingsStore.get();
    document.documentElement.style.setProperty("--zoom", String(s.zoom));
  };
  apply();
  settingsStore.subscribe(apply);
}
