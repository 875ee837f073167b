import { EditorState, type TransactionSpec } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import type { ReplaceInBufferArgs, SearchFileArgs } from "../backend/client";
import type { SearchMatch } from "../backend/types";
import { createFindController, type FindInputs, type FindView } from "./findController";
import { findReplaceMessages as msg, statusLine } from "./findLogic";

/** All matches of a literal in ASCII text, as the back end reports them. */
function literalMatches(text: string, query: string, caseSensitive = true): SearchMatch[] {
  const hay = caseSensitive ? text : text.toLowerCase();
  const needle = caseSensitive ? query : query.toLowerCase();
  const out: SearchMatch[] = [];
  for (let at = hay.indexOf(needle); at >= 0 && needle; at = hay.indexOf(needle, at + needle.length)) {
    const before = text.slice(0, at);
    const line = before.split("\n").length - 1;
    out.push({ start: at, end: at + needle.length, line, column: at - (before.lastIndexOf("\n") + 1), lenUtf16: needle.length });
  }
  return out;
}

/** Regex flavour of the fake back end: a leading (?i) is the one thing it
 *  knows beyond the page's own engine. */
function backendRegex(query: string, caseSensitive: boolean, global: boolean): RegExp {
  let q = query;
  let flags = caseSensitive ? "u" : "iu";
  if (q.startsWith("(?i)")) {
    q = q.slice(4);
    flags = "iu";
  }
  return new RegExp(q, global ? flags + "g" : flags);
}

function harness(fileText: string, opts: { degraded?: boolean; withEditState?: boolean } = {}) {
  const searches: SearchFileArgs[] = [];
  const replaces: ReplaceInBufferArgs[] = [];
  const edit = { seq: 0, dirty: false };
  const toasts: string[] = [];
  let duringReplace: (() => void) | null = null;
  let searchGate: Promise<void> | null = null;

  const view: FindView & { state: EditorState; focused: number; dispatched: TransactionSpec[] } = {
    state: EditorState.create({ doc: fileText }),
    focused: 0,
    dispatched: [],
    dispatch(request: TransactionSpec) {
      view.dispatched.push(request);
      const tr = view.state.update(request);
      view.state = tr.state;
      // the root counts every change the editor reports
      if (tr.docChanged) {
        edit.seq++;
        edit.dirty = true;
      }
    },
    focus() {
      view.focused++;
    },
  };

  const inputs: FindInputs = {
    view,
    filePath: "/data/big.log",
    degraded: !!opts.degraded,
    editBlockedReason: null,
    content: fileText,
    docId: "doc-1",
    locateFileLine: async (line) => line,
    onReplaceContent: (text, base) => {
      if (base.docId !== inputs.docId || view.state.doc.toString() !== base.text) {
        toasts.push(msg.textChangedDuringReplaceAll);
        return false;
      }
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
      return true;
    },
    getEditState: opts.withEditState === false ? undefined : (id) => (id === inputs.docId ? { ...edit } : null),
  };

  const backend = {
    searchFile: async (a: SearchFileArgs) => {
      searches.push(a);
      if (searchGate) await searchGate;
      if (a.query === "((") throw "invalid search pattern: missing closing parenthesis";
      const all = a.options.isRegex
        ? [...fileText.matchAll(backendRegex(a.query, a.options.caseSensitive, true))].map((m) => {
            const at = m.index!;
            const before = fileText.slice(0, at);
            return {
              start: at,
              end: at + m[0].length,
              line: before.split("\n").length - 1,
              column: at - (before.lastIndexOf("\n") + 1),
              lenUtf16: m[0].length,
            };
          })
        : literalMatches(fileText, a.query, a.options.caseSensitive);
      const from = all.filter((m) => m.start >= (a.startOffset ?? 0));
      const page = from.slice(0, a.maxMatches ?? 200);
      const next = from[page.length];
      return {
        matches: page,
        nextOffset: next ? next.start : null,
        nextResume: next ? { line: next.line, column: next.column } : null,
      };
    },
    replaceInBuffer: async (a: ReplaceInBufferArgs) => {
      replaces.push(a);
      duringReplace?.();
      const re = a.options.isRegex
        ? backendRegex(a.query, a.options.caseSensitive, a.replaceAll)
        : new RegExp(a.query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), a.options.caseSensitive ? "gu" : "giu");
      let count = 0;
      const content = a.content.replace(re, (...m) => {
        if (!a.replaceAll && count > 0) return m[0];
        count++;
        return a.options.isRegex ? a.replacement.replace(/\$(\d)/g, (_s, d) => m[Number(d)] ?? "") : a.replacement;
      });
      return { content, replacedCount: count, nextMatchOffset: null };
    },
  };

  const c = createFindController(backend, () => inputs);
  const status = () => {
    const s = c.get();
    return statusLine(s.current, s.matches.length, s.nextOffset !== null, s.status);
  };
  const selected = () => {
    const r = view.state.selection.main;
    return view.state.doc.sliceString(r.from, r.to);
  };
  return {
    c,
    view,
    inputs,
    edit,
    toasts,
    searches,
    replaces,
    status,
    selected,
    text: () => view.state.doc.toString(),
    typeAt(pos: number, s: string) {
      view.dispatch({ changes: { from: pos, insert: s } });
    },
    onReplace(fn: () => void) {
      duringReplace = fn;
    },
    holdSearches() {
      let release!: () => void;
      searchGate = new Promise((r) => (release = r));
      return () => {
        searchGate = null;
        release();
      };
    },
  };
}

const lines = (n: number, f: (i: number) => string) => Array.from({ length: n }, (_, i) => f(i)).join("\n");

describe("paging through on-disk results", () => {
  it("450 matches: 1 / 200+, 201 / 400+, 401 / 450, then Next does nothing", async () => {
    const h = harness(lines(450, (i) => `line ${i} hit`));
    h.c.setQuery("hit");
    await h.c.runSearch(true);
    expect(h.status()).toBe("1 / 200+");
    expect(h.selected()).toBe("hit");
    expect(h.searches[0]).toMatchObject({ startOffset: 0, resume: null, maxMatches: 200 });
    for (let i = 1; i < 200; i++) await h.c.nextMatch();
    expect(h.status()).toBe("200 / 200+");
    await h.c.nextMatch();
    expect(h.status()).toBe("201 / 400+");
    const second = h.searches[1];
    expect(second.startOffset).toBe(h.c.get().matches[200].start);
    expect(second.resume).toEqual({ line: 200, column: h.c.get().matches[200].column });
    for (let i = 201; i < 400; i++) await h.c.nextMatch();
    await h.c.nextMatch();
    expect(h.status()).toBe("401 / 450");
    for (let i = 401; i < 450; i++) await h.c.nextMatch();
    expect(h.status()).toBe("450 / 450");
    const selection = h.view.state.selection.main;
    await h.c.nextMatch();
    expect(h.status()).toBe("450 / 450");
    expect(h.view.state.selection.main).toEqual(selection);
    expect(h.searches).toHaveLength(3);
    // the last match shown is on the file's last line
    expect(h.view.state.doc.lineAt(selection.from).number).toBe(450);
  });

  it("Previous at the first match does nothing and never wraps or loads", async () => {
    const h = harness("a hit\nb hit");
    h.c.setQuery("hit");
    await h.c.runSearch(true);
    await h.c.previousMatch();
    expect(h.status()).toBe("1 / 2");
    await h.c.nextMatch();
    await h.c.previousMatch();
    expect(h.status()).toBe("1 / 2");
    expect(h.searches).toHaveLength(1);
  });

  it("find-previous with nothing loaded does not search; find-next runs a fresh search", async () => {
    const h = harness("x hit");
    h.c.setQuery("hit");
    await h.c.navigate("previous");
    expect(h.searches).toHaveLength(0);
    await h.c.navigate("next");
    expect(h.searches).toHaveLength(1);
    expect(h.status()).toBe("1 / 1");
  });

  it("no matches, empty query and search errors", async () => {
    const h = harness("abc");
    h.c.setQuery("zzz");
    await h.c.runSearch(true);
    expect(h.status()).toBe("No matches.");
    h.c.setQuery("b");
    await h.c.runSearch(true);
    expect(h.status()).toBe("1 / 1");
    h.c.setQuery("((");
    h.c.setOption("isRegex", true);
    await h.c.runSearch(true);
    // the loaded results stay
    expect(h.status()).toBe("1 / 1 — invalid search pattern: missing closing parenthesis");
    h.c.setQuery("");
    await h.c.runSearch(true);
    expect(h.c.get().matches).toEqual([]);
    expect(h.searches).toHaveLength(3);
  });

  it("options are read when the request is sent", async () => {
    const h = harness("Hit hit");
    h.c.setQuery("hit");
    h.c.setOption("caseSensitive", true);
    h.c.setOption("wholeWord", true);
    await h.c.runSearch(true);
    expect(h.searches[0].options).toEqual({ isRegex: false, caseSensitive: true, wholeWord: true });
    expect(h.status()).toBe("1 / 1");
  });

  it("a match that cannot be placed in the loaded text says so", async () => {
    const h = harness("a hit");
    h.inputs.locateFileLine = async () => null;
    h.c.setQuery("hit");
    await h.c.runSearch(true);
    expect(h.status()).toBe(`1 / 1 — ${msg.cannotPlace}`);
    expect(h.view.dispatched).toHaveLength(0);
  });

  it("a reply that arrives after the results were cleared is dropped", async () => {
    const h = harness("a hit");
    h.c.setQuery("hit");
    const release = h.holdSearches();
    const pending = h.c.runSearch(true);
    h.c.clearResults(); // the panel was hidden, or another tab is shown
    release();
    await pending;
    expect(h.c.get().matches).toEqual([]);
    expect(h.view.dispatched).toHaveLength(0);
  });

  it("a second Next while the next page loads fetches it once", async () => {
    const h = harness(lines(250, (i) => `${i} hit`));
    h.c.setQuery("hit");
    await h.c.runSearch(true);
    for (let i = 1; i < 200; i++) await h.c.nextMatch();
    const release = h.holdSearches();
    const a = h.c.nextMatch();
    const b = h.c.nextMatch();
    release();
    await Promise.all([a, b]);
    expect(h.searches).toHaveLength(2);
    expect(h.c.get().matches).toHaveLength(250);
    expect(h.status()).toBe("201 / 250");
  });
});

describe("Replace", () => {
  it("right after Find on a clean document, again and again; typing breaks the baseline", async () => {
    const h = harness("one foo\ntwo foo\nthree foo");
    h.c.setQuery("foo");
    h.c.setReplacement("bar");
    await h.c.runSearch(true);
    await h.c.replaceCurrentMatch();
    expect(h.text()).toBe("one bar\ntwo foo\nthree foo");
    expect(h.status()).toBe(`1 / 2 — ${msg.replacedOne}`);
    // the next match is shown
    expect(h.selected()).toBe("foo");
    expect(h.view.state.doc.lineAt(h.view.state.selection.main.from).number).toBe(2);
    await h.c.replaceCurrentMatch();
    expect(h.text()).toBe("one bar\ntwo bar\nthree foo");
    h.typeAt(0, "x");
    await h.c.replaceCurrentMatch();
    expect(h.text()).toBe("xone bar\ntwo bar\nthree foo");
    expect(h.c.get().status).toBe(msg.baselineBroken);
  });

  it("the replace is one change of user event input.replace with the cursor after it", async () => {
    const h = harness("a foo b");
    h.c.setQuery("foo");
    h.c.setReplacement("quux");
    await h.c.runSearch(true);
    await h.c.replaceCurrentMatch();
    const last = h.view.dispatched.at(-1)!;
    expect(last).toMatchObject({ userEvent: "input.replace", scrollIntoView: true, selection: { anchor: 6 } });
    expect(h.edit.seq).toBe(1);
    expect(h.c.get().matches).toEqual([]);
    expect(h.status()).toBe(msg.replacedOne);
  });

  it("edits made before the first search keep Replace off until a save and a new search", async () => {
    const h = harness("foo foo");
    h.typeAt(7, "!"); // unsaved edit
    h.c.setQuery("foo");
    await h.c.runSearch(true);
    expect(h.c.getBaseline()).toBeNull();
    await h.c.replaceCurrentMatch();
    expect(h.c.get().status).toBe(msg.baselineBroken);
    h.edit.dirty = false; // saved
    await h.c.runSearch(true);
    await h.c.replaceCurrentMatch();
    expect(h.text()).toBe(" foo!");
  });

  it("moves later matches of the line by the change in length", async () => {
    const h = harness("xxababxab\nab");
    h.c.setQuery("ab");
    h.c.setReplacement("c");
    await h.c.runSearch(true);
    expect(h.c.get().matches.map((m) => [m.line, m.column])).toEqual([[0, 2], [0, 4], [0, 7], [1, 0]]);
    await h.c.replaceCurrentMatch();
    expect(h.c.get().matches.map((m) => [m.line, m.column])).toEqual([[0, 3], [0, 6], [1, 0]]);
    await h.c.replaceCurrentMatch();
    await h.c.replaceCurrentMatch();
    await h.c.replaceCurrentMatch();
    expect(h.text()).toBe("xxccxc\nc");
    expect(h.status()).toBe(msg.replacedOne);
  });

  it("a regex match across two lines is replaced and the results are cleared", async () => {
    const h = harness("end\nstart foo");
    h.c.setOption("isRegex", true);
    h.c.setQuery("d\\ns");
    h.c.setReplacement("D S");
    await h.c.runSearch(true);
    await h.c.replaceCurrentMatch();
    expect(h.text()).toBe("enD Start foo");
    expect(h.c.get()).toMatchObject({ matches: [], current: -1, nextOffset: null, status: msg.replacedOneAcrossLines });
    expect(h.c.getBaseline()).toBeNull();
  });

  it("capture references are expanded by the back end on the match text alone", async () => {
    const h = harness("k=1; k=22;");
    h.c.setOption("isRegex", true);
    h.c.setQuery("k=(\\d+)");
    h.c.setReplacement("v$1");
    await h.c.runSearch(true);
    await h.c.replaceCurrentMatch();
    expect(h.replaces[0]).toMatchObject({ content: "k=1", replaceAll: false, startAt: 0 });
    expect(h.text()).toBe("v1; k=22;");
  });

  it("a regex the page's engine refuses is still replaced when the back end finds it", async () => {
    const h = harness("a FOO b");
    h.c.setOption("isRegex", true);
    h.c.setQuery("(?i)foo");
    h.c.setReplacement("x");
    await h.c.runSearch(true);
    await h.c.replaceCurrentMatch();
    expect(h.text()).toBe("a x b");
  });

  it("text changed while the back end worked: nothing is replaced", async () => {
    const h = harness("a foo b", { withEditState: false });
    h.c.setOption("isRegex", true);
    h.c.setQuery("fo+");
    h.c.setReplacement("x");
    await h.c.runSearch(true);
    h.onReplace(() => h.typeAt(7, "!"));
    await h.c.replaceCurrentMatch();
    expect(h.text()).toBe("a foo b!");
    expect(h.c.get().status).toBe(msg.matchMoved);
  });

  it("a match whose text no longer matches is not replaced (no edit tracking)", async () => {
    const h = harness("a foo b", { withEditState: false });
    h.c.setQuery("foo");
    h.c.setReplacement("x");
    await h.c.runSearch(true);
    h.typeAt(2, "Z"); // "a Zfoo b": the recorded place now holds "Zfo"
    await h.c.replaceCurrentMatch();
    expect(h.text()).toBe("a Zfoo b");
    expect(h.c.get().status).toBe(msg.matchMoved);
  });

  it("another tab shown while the line was brought in: nothing is replaced", async () => {
    const h = harness("a foo b");
    h.c.setQuery("foo");
    h.c.setReplacement("x");
    await h.c.runSearch(true);
    h.inputs.locateFileLine = async (line) => {
      h.inputs.docId = "doc-2";
      h.view.state = EditorState.create({ doc: "other foo text" });
      return line;
    };
    await h.c.replaceCurrentMatch();
    expect(h.text()).toBe("other foo text");
    expect(h.c.get().status).toBe(msg.matchMoved);
  });

  it.each([
    ["no current match", (h: ReturnType<typeof harness>) => h.c.clearResults(), msg.noCurrentMatch],
    ["a refusal", (h: ReturnType<typeof harness>) => (h.inputs.editBlockedReason = "big.log is still loading."), "big.log is still loading."],
    [
      "a read-only editor",
      (h: ReturnType<typeof harness>) => (h.view.state = EditorState.create({ doc: h.text(), extensions: EditorState.readOnly.of(true) })),
      msg.readOnly,
    ],
  ])("refuses with %s", async (_n, arrange, want) => {
    const h = harness("a foo");
    h.c.setQuery("foo");
    await h.c.runSearch(true);
    arrange(h);
    await h.c.replaceCurrentMatch();
    expect(h.text()).toBe("a foo");
    expect(h.c.get().status).toBe(want);
  });
});

describe("Replace All", () => {
  it("replaces every occurrence as one edit and reports the count", async () => {
    const h = harness("foo foo\nfoo");
    h.c.setQuery("foo");
    h.c.setReplacement("b");
    await h.c.runSearch(true);
    await h.c.replaceAllMatches();
    expect(h.text()).toBe("b b\nb");
    expect(h.edit.seq).toBe(1);
    expect(h.c.get()).toMatchObject({ matches: [], current: -1, status: "Replaced 3 occurrences.", busy: false });
    expect(h.c.getBaseline()).toBeNull();
    expect(h.replaces[0]).toMatchObject({ replaceAll: true, startAt: 0, content: "foo foo\nfoo" });
  });

  it("reports none with the plural ending", async () => {
    const h = harness("abc");
    h.c.setQuery("zzz");
    await h.c.replaceAllMatches();
    expect(h.c.get().status).toBe("Replaced 0 occurrences.");
  });

  it("is refused for a degraded document and for a refusal text", async () => {
    const h = harness("foo", { degraded: true });
    h.c.setQuery("foo");
    await h.c.replaceAllMatches();
    expect(h.c.get().status).toBe(msg.replaceAllUnavailable);
    h.inputs.degraded = false;
    h.inputs.editBlockedReason = "big.log is a placeholder for a file that couldn't be opened.";
    await h.c.replaceAllMatches();
    expect(h.c.get().status).toBe("big.log is a placeholder for a file that couldn't be opened.");
    expect(h.replaces).toHaveLength(0);
  });

  it("changes nothing when the text changed during the call", async () => {
    const h = harness("foo foo");
    h.c.setQuery("foo");
    h.c.setReplacement("b");
    h.onReplace(() => h.typeAt(0, "!"));
    await h.c.replaceAllMatches();
    expect(h.text()).toBe("!foo foo");
    expect(h.c.get().status).toBe(msg.textChangedDuringReplaceAll);
    expect(h.toasts).toEqual([msg.textChangedDuringReplaceAll]);
  });

  it("runs once at a time", async () => {
    const h = harness("foo");
    h.c.setQuery("foo");
    const a = h.c.replaceAllMatches();
    expect(h.c.get().busy).toBe(true);
    const b = h.c.replaceAllMatches();
    await Promise.all([a, b]);
    expect(h.replaces).toHaveLength(1);
  });
});
