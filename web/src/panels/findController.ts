// The large-file find panel's state and steps, apart from React: searches on
// disk in pages, stepping, and the guarded single and all-at-once replaces.
// The component feeds it the root's current inputs through `getInputs`.
import { EditorSelection, type EditorState, type TransactionSpec } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { errorText, type ReplaceInBufferArgs, type SearchFileArgs } from "../backend/client";
import { pinInView } from "../editor/keepInView";
import type { ReplaceResult, SearchFileResult, SearchMatch, SearchOptions, SearchResume } from "../backend/types";
import {
  PAGE_SIZE,
  baselineHolds,
  findReplaceMessages as msg,
  freshBaseline,
  matchLength,
  matchRange,
  matchStillHolds,
  matchesAfterReplace,
  replacedMany,
  type EditState,
  type SearchBaseline,
} from "./findLogic";

/** What the panel needs of the editor view (an `EditorView` has it). */
export interface FindView {
  readonly state: EditorState;
  dispatch(spec: TransactionSpec): void;
  focus(): void;
}

export interface FindInputs {
  view: FindView | null;
  filePath: string;
  degraded: boolean;
  editBlockedReason: string | null;
  content: string;
  docId: string;
  /** 0-based file line → 0-based line within the editor's text, or null. */
  locateFileLine(fileLine: number): Promise<number | null>;
  onReplaceContent(text: string, base: { docId: string; text: string }): boolean;
  getEditState?: (docId: string) => EditState | null;
}

export interface FindBackend {
  searchFile(a: SearchFileArgs): Promise<SearchFileResult>;
  replaceInBuffer(a: ReplaceInBufferArgs): Promise<ReplaceResult>;
}

export interface FindState {
  query: string;
  replacement: string;
  isRegex: boolean;
  caseSensitive: boolean;
  wholeWord: boolean;
  matches: readonly SearchMatch[];
  nextOffset: number | null;
  nextResume: SearchResume | null;
  current: number;
  status: string | null;
  busy: boolean;
}

export const initialFindState: FindState = {
  query: "",
  replacement: "",
  isRegex: false,
  caseSensitive: false,
  wholeWord: false,
  matches: [],
  nextOffset: null,
  nextResume: null,
  current: -1,
  status: null,
  busy: false,
};

export type FindOption = "isRegex" | "caseSensitive" | "wholeWord";

export function createFindController(backend: FindBackend, getInputs: () => FindInputs) {
  let state = initialFindState;
  let baseline: SearchBaseline | null = null;
  const listeners = new Set<() => void>();
  // Replies of searches begun before the results were cleared (panel hidden,
  // another path) or, for a further page, before a fresh search are stale.
  let clearGen = 0;
  let freshGen = 0;
  let pageLoading = false;
  // Only the latest request to show a match places the selection.
  let showSeq = 0;

  const set = (next: Partial<FindState>) => {
    state = { ...state, ...next };
    for (const l of listeners) l();
  };
  const options = (): SearchOptions => ({
    isRegex: state.isRegex,
    caseSensitive: state.caseSensitive,
    wholeWord: state.wholeWord,
  });

  const clearResults = () => {
    clearGen++;
    baseline = null;
    set({ matches: [], nextOffset: null, nextResume: null, current: -1, status: null });
  };

  /** Fresh search or the next page; resolves with the number of matches added. */
  const runSearch = async (fresh: boolean): Promise<number> => {
    const inp = getInputs();
    if (!inp.filePath || state.query === "") {
      set({ matches: [], nextOffset: null, nextResume: null, current: -1 });
      return 0;
    }
    if (fresh && inp.getEditState) baseline = freshBaseline(inp.docId, baseline, inp.getEditState);
    const gen = clearGen;
    const fgen = fresh ? ++freshGen : freshGen;
    let reply: SearchFileResult;
    try {
      reply = await backend.searchFile({
        path: inp.filePath,
        query: state.query,
        options: options(),
        startOffset: fresh ? 0 : (state.nextOffset ?? 0),
        maxMatches: PAGE_SIZE,
        resume: fresh ? null : state.nextResume,
      });
    } catch (err) {
      if (gen === clearGen) set({ status: errorText(err) });
      return 0;
    }
    if (gen !== clearGen || (!fresh && fgen !== freshGen)) return 0;
    const got = Array.isArray(reply.matches) ? reply.matches : [];
    const page = { nextOffset: reply.nextOffset ?? null, nextResume: reply.nextResume ?? null };
    if (fresh) {
      set({ ...page, matches: got, status: got.length === 0 ? msg.noMatches : null, current: got.length > 0 ? 0 : -1 });
      if (got.length > 0) await showMatch(0);
    } else {
      set({ ...page, matches: [...state.matches, ...got], status: null });
    }
    return got.length;
  };

  const showMatch = async (index: number): Promise<void> => {
    const m = state.matches[index];
    const inp = getInputs();
    if (!m || !inp.view) return;
    const ticket = ++showSeq;
    const docId = inp.docId;
    const line = await inp.locateFileLine(m.line);
    const now = getInputs();
    if (ticket !== showSeq || now.docId !== docId || !now.view) return;
    const view = now.view;
    const range = line === null ? null : matchRange(view.state.doc, line, m.column, matchLength(m));
    if (!range) {
      set({ status: msg.cannotPlace });
      return;
    }
    view.dispatch({
      selection: { anchor: range.from, head: range.to },
      // from the line's start when it fits, so its first row and number show
      // too; the pin keeps it there while the layout settles
      effects: [
        EditorView.scrollIntoView(EditorSelection.range(view.state.doc.lineAt(range.from).from, range.from), {
          y: "nearest",
          yMargin: 8,
        }),
        pinInView.of(range.from),
      ],
    });
    view.focus();
  };

  const nextMatch = async (): Promise<void> => {
    if (state.current + 1 < state.matches.length) {
      const i = state.current + 1;
      set({ current: i });
      await showMatch(i);
      return;
    }
    // one page at a time: a second Next while it loads would fetch it twice
    if (state.nextOffset === null || pageLoading) return;
    pageLoading = true;
    try {
      const before = state.matches.length;
      const added = await runSearch(false);
      if (added > 0) {
        set({ current: before });
        await showMatch(before);
      }
    } finally {
      pageLoading = false;
    }
  };

  const previousMatch = async (): Promise<void> => {
    if (state.current <= 0) return;
    const i = state.current - 1;
    set({ current: i });
    await showMatch(i);
  };

  const replaceCurrentMatch = async (): Promise<void> => {
    const inp = getInputs();
    if (state.query === "" || !inp.view) return;
    if (inp.editBlockedReason) return set({ status: inp.editBlockedReason });
    if (inp.view.state.readOnly) return set({ status: msg.readOnly });
    const index = state.current;
    const list = state.matches;
    const m = list[index];
    if (!m) return set({ status: msg.noCurrentMatch });
    const docId = inp.docId;
    if (!baselineHolds(docId, baseline, inp.getEditState)) return set({ status: msg.baselineBroken });
    const query = state.query;
    const opts = options();
    const replacement = state.replacement;

    const line = await inp.locateFileLine(m.line);
    let now = getInputs();
    // another tab in the editor now: its text is not the one searched
    const range =
      now.view && now.docId === docId && line !== null ? matchRange(now.view.state.doc, line, m.column, matchLength(m)) : null;
    if (!range || !now.view) return set({ status: msg.matchMoved });
    if (!baselineHolds(docId, baseline, now.getEditState)) return set({ status: msg.baselineBroken });

    const docBefore = now.view.state.doc;
    const candidate = docBefore.sliceString(range.from, range.to);
    let verdict = matchStillHolds(candidate, query, opts);
    let insert = replacement;
    if (opts.isRegex && verdict !== false) {
      try {
        const r = await backend.replaceInBuffer({
          content: candidate,
          query,
          options: opts,
          replacement,
          startAt: 0,
          replaceAll: false,
        });
        verdict = r.replacedCount > 0;
        insert = r.content;
      } catch (err) {
        return set({ status: errorText(err) });
      }
    }
    now = getInputs();
    const view = now.view;
    if (verdict !== true || !view || now.docId !== docId || view.state.doc !== docBefore) return set({ status: msg.matchMoved });

    const seqBefore = now.getEditState?.(docId)?.seq ?? null;
    view.dispatch({
      changes: { from: range.from, to: range.to, insert },
      selection: { anchor: range.from + insert.length },
      scrollIntoView: true,
      userEvent: "input.replace",
    });
    if (candidate.includes("\n")) {
      baseline = null;
      return set({ matches: [], nextOffset: null, nextResume: null, current: -1, status: msg.replacedOneAcrossLines });
    }
    const seqAfter = getInputs().getEditState?.(docId)?.seq ?? null;
    // the panel's own replacement keeps the baseline; any other change breaks it
    if (baseline && baseline.docId === docId && seqBefore === baseline.seq && seqAfter !== null && seqAfter === seqBefore + 1) {
      baseline = { docId, seq: seqAfter };
    }
    if (state.matches !== list) return set({ status: msg.replacedOne });
    const matches = matchesAfterReplace(list, index, insert.length - candidate.length);
    const current = Math.min(index, matches.length - 1);
    set({ matches, current, status: msg.replacedOne });
    if (current >= 0) await showMatch(current);
  };

  const replaceAllMatches = async (): Promise<void> => {
    const inp = getInputs();
    if (state.query === "") return;
    if (inp.degraded) return set({ status: msg.replaceAllUnavailable });
    if (inp.editBlockedReason) return set({ status: inp.editBlockedReason });
    if (state.busy) return;
    const text = inp.view ? inp.view.state.doc.toString() : inp.content;
    const docId = inp.docId;
    set({ busy: true });
    try {
      const r = await backend.replaceInBuffer({
        content: text,
        query: state.query,
        options: options(),
        replacement: state.replacement,
        startAt: 0,
        replaceAll: true,
      });
      if (!getInputs().onReplaceContent(r.content, { docId, text })) {
        set({ status: msg.textChangedDuringReplaceAll });
      } else {
        baseline = null;
        set({ status: replacedMany(r.replacedCount), matches: [], nextOffset: null, nextResume: null, current: -1 });
      }
    } catch (err) {
      set({ status: errorText(err) });
    } finally {
      set({ busy: false });
    }
  };

  return {
    get: () => state,
    subscribe: (l: () => void) => {
      listeners.add(l);
      return () => {
        listeners.delete(l);
      };
    },
    /** For tests and diagnostics. */
    getBaseline: () => baseline,
    setQuery: (query: string) => set({ query }),
    setReplacement: (replacement: string) => set({ replacement }),
    setOption: (name: FindOption, value: boolean) => set({ [name]: value } as Partial<FindState>),
    clearResults,
    runSearch,
    nextMatch,
    previousMatch,
    replaceCurrentMatch,
    replaceAllMatches,
    /** A find-next / find-previous request for a large-file document. */
    navigate: (direction: "next" | "previous"): Promise<unknown> => {
      if (direction === "previous") return previousMatch();
      if (state.matches.length > 0 || state.nextOffset !== null) return nextMatch();
      return runSearch(true);
    },
  };
}

export type FindController = ReturnType<typeof createFindController>;
