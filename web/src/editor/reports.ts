// What the editor tells the page after the user types or moves the cursor.
// Every report re-renders the page and the text report copies the whole
// document, which per key would cost in proportion to the document; so the
// first edit or move after a quiet spell is sent at once (the tab shows its
// unsaved mark straight away), and what follows within `delayMs` is held and
// sent together at its end. Anyone who reads the page's tab state first takes
// whatever is held (`flush`), so nothing reads an older text than the editor's.

export interface ReportTimers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export interface EditorReportsOptions {
  /** Sends the text of the shown document (an edit). */
  sendText(): void;
  /** Sends the cursor of the shown document. */
  sendCursor(): void;
  /** How long an edit or a move may be held: the quiet spell after a report. */
  delayMs?: number;
  timers?: ReportTimers;
}

export const REPORT_DELAY_MS = 250;

const defaultTimers: ReportTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface EditorReports {
  /** The user changed the text (the cursor report follows with it). */
  edited(): void;
  /** The selection moved without an edit. */
  moved(): void;
  /** Sends what is held, now: the text first, then the cursor. */
  flush(): void;
  /** Whether an edit is held. */
  hasEdit(): boolean;
  /** Forgets what is held without sending it (the view is gone). */
  cancel(): void;
}

/** Sends at once after a quiet spell; holds what comes within the spell
 *  and sends it at the spell's end, which starts another. */
function throttled(send: () => void, delay: number, timers: ReportTimers) {
  let held = false;
  let quiet: unknown = null;
  const fire = () => {
    if (!held) return;
    // cleared before sending: a send reads the page's state, which flushes again
    held = false;
    send();
  };
  const endQuiet = () => {
    quiet = null;
    if (!held) return;
    fire();
    quiet = timers.set(endQuiet, delay);
  };
  return {
    mark: () => {
      held = true;
      if (quiet !== null) return;
      fire();
      quiet = timers.set(endQuiet, delay);
    },
    fire,
    held: () => held,
    cancel: () => {
      if (quiet !== null) timers.clear(quiet);
      quiet = null;
      held = false;
    },
  };
}

export function createEditorReports(o: EditorReportsOptions): EditorReports {
  const timers = o.timers ?? defaultTimers;
  const delay = o.delayMs ?? REPORT_DELAY_MS;
  // apart, so that a cursor move just before does not hold the first edit
  // (and the tab's unsaved mark) back
  const text = throttled(o.sendText, delay, timers);
  const cursor = throttled(o.sendCursor, delay, timers);
  return {
    edited: () => {
      text.mark();
      cursor.mark();
    },
    moved: () => cursor.mark(),
    flush: () => {
      text.fire();
      cursor.fire();
    },
    hasEdit: () => text.held(),
    cancel: () => {
      text.cancel();
      cursor.cancel();
    },
  };
}

/** The cursor as the editor has it now, for the status bar to follow every
 *  move without the page re-rendering. */
export interface LiveCursor {
  docId: string;
  /** 1-based, within the editor's text. */
  line: number;
  /** 1-based, in UTF-16 code units. */
  column: number;
}

export interface LiveCursorStore {
  get(): LiveCursor | null;
  subscribe(listener: () => void): () => void;
  set(value: LiveCursor): void;
}

export function createLiveCursorStore(): LiveCursorStore {
  let value: LiveCursor | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    set: (next) => {
      if (value && value.docId === next.docId && value.line === next.line && value.column === next.column) return;
      value = next;
      for (const l of [...listeners]) l();
    },
  };
}
