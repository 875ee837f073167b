// Find and replace with two faces: the editor's own search panel for ordinary
// documents (only driven from here), and this panel for large ones, which
// searches the file on disk through the back end.
import { useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { closeSearchPanel, openSearchPanel } from "@codemirror/search";
import type { EditorView } from "@codemirror/view";
import { Replace, Search, X } from "lucide-react";
import { createFindController, type FindBackend, type FindInputs, type FindOption } from "./findController";
import { findReplaceMessages, isLargeFileSearch, statusLine, type EditState } from "./findLogic";
import "./panels.css";

export interface FindNavRequest {
  direction: "next" | "previous";
  seq: number;
}

export interface LargeFileFindPanelProps {
  visible: boolean;
  openRequest: number;
  navRequest: FindNavRequest | null;
  view: EditorView | null;
  filePath: string;
  /** Length of the loaded text in UTF-16 units. */
  fileSizeBytes: number;
  degraded?: boolean;
  editBlockedReason: string | null;
  locateFileLine(fileLine: number): Promise<number | null>;
  content: string;
  docId: string;
  onReplaceContent(text: string, base: { docId: string; text: string }): boolean;
  getEditState?: (docId: string) => EditState | null;
  onClose(): void;
  backend: FindBackend;
}

const OPTIONS: { name: FindOption; label: string }[] = [
  { name: "isRegex", label: " Regex" },
  { name: "caseSensitive", label: " Case sensitive" },
  { name: "wholeWord", label: " Whole word" },
];

export function LargeFileFindPanel(props: LargeFileFindPanelProps) {
  const propsRef = useRef(props);
  propsRef.current = props;
  const controller = useMemo(
    () =>
      createFindController(
        {
          searchFile: (a) => propsRef.current.backend.searchFile(a),
          replaceInBuffer: (a) => propsRef.current.backend.replaceInBuffer(a),
        },
        (): FindInputs => {
          const p = propsRef.current;
          return {
            view: p.view,
            filePath: p.filePath,
            degraded: !!p.degraded,
            editBlockedReason: p.editBlockedReason,
            content: p.content,
            docId: p.docId,
            locateFileLine: p.locateFileLine,
            onReplaceContent: p.onReplaceContent,
            getEditState: p.getEditState,
          };
        },
      ),
    [],
  );
  const s = useSyncExternalStore(controller.subscribe, controller.get, controller.get);
  const findInput = useRef<HTMLInputElement>(null);

  const degraded = !!props.degraded;
  const large = isLargeFileSearch(props.filePath, props.fileSizeBytes, degraded);

  // The editor's own panel for ordinary documents; in the layout phase, so it
  // is open before the root looks for its replace field on the next frame.
  useLayoutEffect(() => {
    const view = props.view;
    if (!view || large) return;
    if (props.visible) openSearchPanel(view);
    else closeSearchPanel(view);
  }, [props.visible, props.view, large, props.openRequest]);

  // Focus the Find field when this face opens or is asked to open again.
  useEffect(() => {
    if (props.visible && large) findInput.current?.focus();
  }, [props.visible, large, props.openRequest]);

  // Results belong to one path and one showing of the panel.
  const firstClear = useRef(true);
  useEffect(() => {
    if (firstClear.current) {
      firstClear.current = false;
      return;
    }
    if (!props.visible) controller.clearResults();
  }, [props.visible]);
  const shownPath = useRef(props.filePath);
  useEffect(() => {
    if (shownPath.current === props.filePath) return;
    shownPath.current = props.filePath;
    controller.clearResults();
  }, [props.filePath]);

  // find-next / find-previous.
  const seenNav = useRef(props.navRequest?.seq ?? 0);
  useEffect(() => {
    const r = props.navRequest;
    if (!r || r.seq === seenNav.current) return;
    seenNav.current = r.seq;
    if (props.visible && large) void controller.navigate(r.direction);
  }, [props.navRequest]);

  // Escape anywhere closes find, unless a popup or dialog took the key first.
  useEffect(() => {
    if (!props.visible) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      propsRef.current.onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [props.visible]);

  if (!props.visible || !large) return null;

  const canNext = s.matches.length > 0 || s.nextOffset !== null;
  const unavailable = findReplaceMessages.replaceAllUnavailable;
  return (
    <div className="zorvane-find-replace-panel" role="search" aria-label="Find and replace (large file)">
      <div className="zorvane-find-replace-row">
        <Search size={14} aria-hidden="true" />
        <input
          ref={findInput}
          className="zorvane-find-replace-input"
          aria-label="Find"
          placeholder="Find (large file — searched on disk)"
          value={s.query}
          autoFocus
          spellCheck={false}
          onChange={(e) => controller.setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void controller.runSearch(true);
            }
          }}
        />
        <button
          type="button"
          className="zorvane-toolbar-btn clickable"
          aria-label="Search"
          onClick={() => void controller.runSearch(true)}
        >
          Find
        </button>
        <button
          type="button"
          className="zorvane-toolbar-btn clickable"
          aria-label="Next match"
          disabled={!canNext}
          onClick={() => void controller.nextMatch()}
        >
          Next
        </button>
        <span className="zorvane-find-replace-status">
          {statusLine(s.current, s.matches.length, s.nextOffset !== null, s.status)}
        </span>
        <button
          type="button"
          className="zorvane-toolbar-btn clickable"
          aria-label="Close find/replace"
          onClick={() => props.onClose()}
        >
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      <div className="zorvane-find-replace-row">
        <Replace size={14} aria-hidden="true" />
        <input
          className="zorvane-find-replace-input"
          aria-label="Replace with"
          placeholder="Replace with"
          value={s.replacement}
          spellCheck={false}
          onChange={(e) => controller.setReplacement(e.target.value)}
        />
        <button type="button" className="zorvane-toolbar-btn clickable" onClick={() => void controller.replaceCurrentMatch()}>
          Replace
        </button>
        <button
          type="button"
          className="zorvane-toolbar-btn clickable"
          disabled={degraded || s.busy}
          title={degraded ? unavailable : undefined}
          onClick={() => void controller.replaceAllMatches()}
        >
          Replace All
        </button>
      </div>
      {degraded && (
        <div className="zorvane-find-replace-row zorvane-find-replace-note" role="note">
          {unavailable}
        </div>
      )}
      <div className="zorvane-find-replace-row zorvane-find-replace-options">
        {OPTIONS.map((o) => (
          <label key={o.name}>
            <input type="checkbox" checked={s[o.name]} onChange={(e) => controller.setOption(o.name, e.target.checked)} />
            {o.label}
          </label>
        ))}
      </div>
    </div>
  );
}
