// Editor font per document mode, and the zoom.
import { ChevronDown } from "lucide-react";
import { useState, useSyncExternalStore } from "react";
import {
  defaultFonts,
  FONT_SIZE_MAX,
  FONT_SIZE_MIN,
  fontStack,
  getSettings,
  resetEditorFonts,
  setEditorFont,
  setZoom,
  subscribeSettings,
  type FontMode,
} from "../settings/store";

export const fontRows: readonly { mode: FontMode; label: string; sample: string }[] = [
  { mode: "code", label: "Programming", sample: "fn main() { let x = 42; } // 0O 1lI" },
  { mode: "plaintext", label: "Plaintext", sample: "The quick brown fox jumps over the lazy dog." },
  { mode: "markdown", label: "Markdown", sample: "# Heading — **bold**, _italic_, `code`" },
];

export const fontChoices: readonly { group: string; options: readonly { value: string; label?: string }[] }[] = [
  {
    group: "Monospace",
    options: [
      { value: "JetBrains Mono" },
      { value: "ui-monospace", label: "System Monospace" },
      { value: "SF Mono" },
      { value: "Menlo" },
      { value: "Monaco" },
      { value: "Consolas" },
      { value: "Cascadia Code" },
      { value: "Fira Code" },
      { value: "Courier New" },
    ],
  },
  {
    group: "Sans-serif",
    options: [
      { value: "system-ui", label: "System UI" },
      { value: "IBM Plex Sans" },
      { value: "Helvetica Neue" },
      { value: "Segoe UI" },
      { value: "Arial" },
    ],
  },
  {
    group: "Serif",
    options: [
      { value: "ui-serif", label: "System Serif" },
      { value: "Charter" },
      { value: "Iowan Old Style" },
      { value: "Georgia" },
      { value: "Times New Roman" },
    ],
  },
];

export const CUSTOM_FONT = "__custom__";
const listed = new Set(fontChoices.flatMap((g) => g.options.map((o) => o.value)));
export const isListedFont = (family: string) => listed.has(family);

export function useSettings() {
  return useSyncExternalStore(subscribeSettings, getSettings, getSettings);
}

function FontRow({ mode, label, sample }: (typeof fontRows)[number]) {
  const settings = useSettings();
  const font = settings.fonts[mode];
  const [custom, setCustom] = useState(() => !isListedFont(font.family));
  const showCustom = custom || !isListedFont(font.family);
  const changed = font.family !== defaultFonts[mode].family || font.size !== defaultFonts[mode].size;
  return (
    <div className="zorvane-settings-font">
      <div className="zorvane-settings-row">
        <span className="zorvane-settings-label">{label}</span>
        <span className="zorvane-settings-select">
        <select
          aria-label={`${label} font`}
          value={showCustom ? CUSTOM_FONT : font.family}
          onChange={(e) => {
            const v = e.target.value;
            if (v === CUSTOM_FONT) {
              setCustom(true);
              return;
            }
            setCustom(false);
            setEditorFont(mode, { family: v });
          }}
        >
          {fontChoices.map((g) => (
            <optgroup key={g.group} label={g.group}>
              {g.options.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label ?? o.value}
                </option>
              ))}
            </optgroup>
          ))}
          <option value={CUSTOM_FONT}>Custom…</option>
        </select>
        <ChevronDown size={14} className="zorvane-select-chevron" aria-hidden="true" />
        </span>
        {showCustom && (
          <input
            type="text"
            aria-label={`${label} custom font name`}
            placeholder="Font name, e.g. Source Code Pro"
            value={font.family}
            onChange={(e) => setEditorFont(mode, { family: e.target.value })}
          />
        )}
        <span className="zorvane-settings-size">
          <button
            type="button"
            className="zorvane-toolbar-btn clickable"
            aria-label={`Smaller ${label} font`}
            disabled={font.size <= FONT_SIZE_MIN}
            onClick={() => setEditorFont(mode, { size: font.size - 1 })}
          >
            −
          </button>
          <input
            type="number"
            aria-label={`${label} font size`}
            min={FONT_SIZE_MIN}
            max={FONT_SIZE_MAX}
            value={font.size}
            onChange={(e) => {
              const n = Number(e.target.value);
              if (e.target.value.trim() !== "" && Number.isFinite(n) && n > 0) setEditorFont(mode, { size: n });
            }}
          />
          <button
            type="button"
            className="zorvane-toolbar-btn clickable"
            aria-label={`Larger ${label} font`}
            disabled={font.size >= FONT_SIZE_MAX}
            onClick={() => setEditorFont(mode, { size: font.size + 1 })}
          >
            +
          </button>
          <span className="zorvane-settings-hint">px</span>
        </span>
        {changed && (
          <button
            type="button"
            className="zorvane-settings-link clickable"
            onClick={() => {
              setCustom(false);
              setEditorFont(mode, { ...defaultFonts[mode] });
            }}
          >
            Reset
          </button>
        )}
      </div>
      <div className="zorvane-settings-preview" style={{ fontFamily: fontStack(font.family, mode), fontSize: `${font.size}px` }}>
        {sample}
      </div>
    </div>
  );
}

export function FontsTab() {
  const { zoom } = useSettings();
  return (
    <div className="zorvane-settings-section">
      {fontRows.map((r) => (
        <FontRow key={r.mode} {...r} />
      ))}
      <div className="zorvane-settings-row">
        <span className="zorvane-settings-label">Zoom</span>
        <span className="zorvane-settings-zoom">{Math.round(zoom * 100)}%</span>
        <button type="button" className="zorvane-modal-btn clickable" disabled={zoom === 1} onClick={() => setZoom(1)}>
          Reset Zoom
        </button>
      </div>
      <div className="zorvane-modal-actions">
        <button type="button" className="zorvane-modal-btn clickable" onClick={resetEditorFonts}>
          Reset Fonts to Defaults
        </button>
      </div>
    </div>
  );
}
