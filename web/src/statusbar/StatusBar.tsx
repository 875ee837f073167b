// The strip along the bottom: a pure view of the active document.
import { useSyncExternalStore } from "react";
import { ChevronDown } from "lucide-react";
import type { EditorMode } from "../backend/types";
import type { LiveCursorStore } from "../editor/reports";
import { formatSize, indexingText, languageOptions, lineEndingTitle, loadedWindowText, modeLabels } from "./format";

export interface StatusBarProps {
  language: string;
  encoding: string;
  lineEnding: string;
  line: number;
  column: number;
  fileSizeBytes: number;
  mode: EditorMode;
  onModeChange: (mode: EditorMode) => void;
  availableLanguages: readonly string[];
  onLanguageOverride: (language: string) => void;
  degraded?: boolean;
  previewMode?: boolean;
  indexingPercent?: number | null;
  loadedWindow?: { start: number; end: number } | null;
  totalLines?: number | null;
  /** The editor's cursor as it moves; shown for the document `docId` in
   *  place of `line` and `column`, which reach the page held back. */
  cursor?: LiveCursorStore;
  docId?: string;
  /** Added to the live cursor's line (a large file's window start). */
  lineOffset?: number;
}

const noCursor = { get: () => null, subscribe: () => () => {} };

/** "Ln, Col": its own component, so a cursor move re-renders it alone. */
function Position(p: Pick<StatusBarProps, "cursor" | "docId" | "line" | "column" | "lineOffset">) {
  const store = p.cursor ?? noCursor;
  const live = useSyncExternalStore(store.subscribe, store.get, store.get);
  const mine = live !== null && p.docId !== undefined && live.docId === p.docId;
  const line = mine ? live.line + (p.lineOffset ?? 0) : p.line;
  const column = mine ? live.column : p.column;
  return (
    <span className="zorvane-status-item">
      Ln {line}, Col {column}
    </span>
  );
}

const chevron = <ChevronDown size={12} className="zorvane-select-chevron" aria-hidden="true" />;

export function StatusBar(p: StatusBarProps) {
  const languages = p.mode === "code" ? languageOptions(p.language, p.availableLanguages) : [];
  const indexing = p.indexingPercent ?? null;
  return (
    <div className="zorvane-status-bar" role="status">
      {languages.length > 1 && (
        <span className="zorvane-status-item zorvane-select">
          <select
            aria-label="Language"
            title="Manual language override"
            value={p.language}
            onChange={(e) => p.onLanguageOverride(e.target.value)}
          >
            {languages.map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </select>
          {chevron}
        </span>
      )}
      {languages.length === 1 && <span className="zorvane-status-item">{p.language}</span>}
      <span className="zorvane-status-item" title="Text encoding (preserved on save)">
        {p.encoding}
      </span>
      {p.lineEnding !== "" && (
        <span className="zorvane-status-item" title={lineEndingTitle(p.lineEnding)}>
          {p.lineEnding}
        </span>
      )}
      <Position cursor={p.cursor} docId={p.docId} line={p.line} column={p.column} lineOffset={p.lineOffset} />
      <span className="zorvane-status-item">{formatSize(p.fileSizeBytes)}</span>
      {indexing !== null && (
        <span className="zorvane-status-item zorvane-status-indexing" role="status">
          {indexingText(indexing)}
        </span>
      )}
      {p.degraded && p.loadedWindow && (
        <span
          className="zorvane-status-item zorvane-status-loaded-window"
          title="Only this line range is currently loaded into the editor for this large file"
        >
          {loadedWindowText(p.loadedWindow.start, p.loadedWindow.end, p.totalLines ?? null)}
        </span>
      )}
      <span className="zorvane-status-item zorvane-status-mode">
        <span className="zorvane-select">
          <select
            aria-label="Document mode"
            title="Document mode"
            value={p.mode}
            onChange={(e) => p.onModeChange(e.target.value as EditorMode)}
          >
            {modeLabels.map((m) => (
              <option key={m.mode} value={m.mode}>
                {m.label}
              </option>
            ))}
          </select>
          {chevron}
        </span>
        {p.degraded && (
          <span className="zorvane-status-degraded-badge" title="Large file: heavy highlighting disabled">
            Plain mode
          </span>
        )}
        {p.previewMode && (
          <span className="zorvane-status-preview-badge" title="Read-only Preview: raw Markdown syntax is hidden">
            Preview
          </span>
        )}
      </span>
    </div>
  );
}
