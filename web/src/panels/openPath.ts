// Completion list handling of the open-path popup: common prefix, Tab,
// arrow keys, Enter, and a request guard that applies only the reply to the
// latest typed text.
import { errorText } from "../backend/client";
import type { PathCompletion } from "../backend/types";

export type { PathCompletion };

/** The longest text every entry starts with (case-sensitive, UTF-16 units). */
export function longestCommonPrefix(texts: readonly string[]): string {
  if (texts.length === 0) return "";
  let prefix = texts[0];
  while (prefix.length > 0 && !texts.every((t) => t.startsWith(prefix))) prefix = prefix.slice(0, -1);
  return prefix;
}

/** The text Tab puts in the field, or null when Tab does nothing. */
export function tabCompletion(typed: string, candidates: readonly PathCompletion[], active: number): string | null {
  if (candidates.length === 0) return null;
  if (active < 0 && candidates.length > 1) {
    const prefix = longestCommonPrefix(candidates.map((c) => c.text));
    if (prefix.length > typed.length) return prefix;
  }
  return (candidates[active] ?? candidates[0]).text;
}

/** The active index after Down or Up; -1 stays -1 with no candidates. */
export function stepActive(active: number, count: number, direction: "down" | "up"): number {
  if (count === 0) return -1;
  if (active < 0 || active >= count) return direction === "down" ? 0 : count - 1;
  return direction === "down" ? (active + 1) % count : (active - 1 + count) % count;
}

export type EnterAction = { kind: "descend"; text: string } | { kind: "submit"; text: string };

/** Enter on a folder descends into it; anything else is submitted. */
export function enterAction(typed: string, candidates: readonly PathCompletion[], active: number): EnterAction {
  const c = active >= 0 ? candidates[active] : undefined;
  if (c?.isDir) return { kind: "descend", text: c.text };
  return { kind: "submit", text: c ? c.text : typed };
}

/** What a list item shows: the name, and a folder's separator after it. */
export function itemLabel(c: PathCompletion): string {
  return c.isDir && c.text.length > 0 ? c.name + c.text[c.text.length - 1] : c.name;
}

/** Keeps only the reply to the latest request. */
export class LatestOnly {
  private seq = 0;
  begin(): number {
    return ++this.seq;
  }
  isLatest(ticket: number): boolean {
    return ticket === this.seq;
  }
  /** Makes every outstanding reply stale. */
  cancel(): void {
    this.seq++;
  }
}

export interface OpenPathDeps {
  completePath(input: string): Promise<PathCompletion[]>;
  resolveOpenPath(input: string): Promise<string>;
}

export interface OpenPathState {
  text: string;
  candidates: readonly PathCompletion[];
  active: number;
  error: string | null;
  busy: boolean;
}

export const initialOpenPathState: OpenPathState = { text: "", candidates: [], active: -1, error: null, busy: false };

/** The popup's state and requests without any DOM, so the rules can be
 *  tested in Node. `onChange` runs after every state change. */
export function createOpenPathModel(deps: OpenPathDeps, onChange: (s: OpenPathState) => void, onSubmit: (path: string) => void) {
  let state = initialOpenPathState;
  let disposed = false;
  const latest = new LatestOnly();
  const set = (next: Partial<OpenPathState>) => {
    if (disposed) return;
    state = { ...state, ...next };
    onChange(state);
  };

  const requestCompletions = (input: string) => {
    const ticket = latest.begin();
    deps.completePath(input).then(
      (list) => {
        if (latest.isLatest(ticket)) set({ candidates: Array.isArray(list) ? list : [], active: -1 });
      },
      () => {
        if (latest.isLatest(ticket)) set({ candidates: [], active: -1 });
      },
    );
  };

  const setText = (text: string) => {
    set({ text, active: -1, error: null });
    requestCompletions(text);
  };

  const submit = async (text: string) => {
    if (state.busy) return;
    set({ busy: true });
    try {
      const path = await deps.resolveOpenPath(text);
      if (disposed) return;
      onSubmit(path);
    } catch (err) {
      set({ error: errorText(err) });
    } finally {
      set({ busy: false });
    }
  };

  return {
    get: () => state,
    start: () => requestCompletions(state.text),
    setText,
    /** Tab completes: the common prefix first, else the active or first entry. */
    tab: () => {
      const next = tabCompletion(state.text, state.candidates, state.active);
      if (next !== null) setText(next);
    },
    /** Arrow keys: false when there are no candidates (the field keeps the key). */
    arrow: (direction: "down" | "up"): boolean => {
      if (state.candidates.length === 0) return false;
      set({ active: stepActive(state.active, state.candidates.length, direction) });
      return true;
    },
    enter: () => {
      const a = enterAction(state.text, state.candidates, state.active);
      if (a.kind === "descend") setText(a.text);
      else void submit(a.text);
    },
    /** A click on an item takes its text; a file is opened only by Enter. */
    choose: (index: number) => {
      const c = state.candidates[index];
      if (c) setText(c.text);
    },
    dispose: () => {
      disposed = true;
      latest.cancel();
    },
  };
}

export type OpenPathModel = ReturnType<typeof createOpenPathModel>;
