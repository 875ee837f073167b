import { describe, expect, it } from "vitest";
import type { LanguageDetection, ReadDocumentResult, RestoredTab } from "../backend/types";
import { newDocumentRecord } from "../docs/records";
import type { DocumentRecord } from "../docs/types";
import { restoreWindowTabs, type RestoreDeps } from "./restoreTabs";
import { storedWindowIndex } from "./restore";

const defaults = { wrapDefault: false, rulerDefault: false };

function tab(path: string | null, fields: Partial<RestoredTab> = {}): RestoredTab {
  return { path, cursorLine: 1, cursorColumn: 1, scrollTop: 0, mode: "", exists: true, ...fields };
}

function readReply(text: string, fields: Partial<ReadDocumentResult> = {}): ReadDocumentResult {
  return {
    text,
    encoding: "UTF-8",
    encodingId: "utf-8",
    hasBom: false,
    lineEnding: "LF",
    sizeBytes: text.length,
    lossyDecode: false,
    mixedLineEndings: false,
    baseline: { stamp: "s1", lossy: false } as ReadDocumentResult["baseline"],
    ...fields,
  };
}

/** A window's tab list and the back end, as far as the restore uses them. */
function harness(files: Record<string, ReadDocumentResult | string>, languages: Record<string, LanguageDetection> = {}) {
  const first = newDocumentRecord(defaults);
  let docs: readonly DocumentRecord[] = [first];
  let activeId = first.id;
  const toasts: string[] = [];
  const opened: { path: string; activate: boolean | undefined }[] = [];
  const deps: RestoreDeps = {
    root: {
      getDocs: () => docs,
      getActiveId: () => activeId,
      setDocs: (next) => {
        docs = typeof next === "function" ? next(docs) : next;
      },
      setActiveId: (id) => {
        activeId = id;
      },
      getSettings: () => defaults as never,
    },
    client: {
      readDocument: async (path) => {
        const f = files[path];
        if (typeof f === "string") throw f;
        if (!f) throw "No such file or directory (os error 2)";
        return f;
      },
      detectLanguage: async (path) => {
        const l = languages[path];
        if (!l) throw "no language";
        return l;
      },
    },
    showToast: (kind, message) => {
      toasts.push(`${kind}: ${message}`);
      return toasts.length;
    },
    openDocument: async (path, options) => {
      opened.push({ path, activate: options.activate });
      if (path.includes("broken")) throw "Permission denied (os error 13)";
      const r = { ...newDocumentRecord(defaults), path, title: path.split("/").pop()!, degraded: true };
      docs = [...docs, r];
      if (options.activate) activeId = r.id;
    },
  };
  return {
    deps,
    first,
    docs: () => docs,
    active: () => docs.find((d) => d.id === activeId),
    toasts,
    opened,
    open(r: DocumentRecord, activate = true) {
      docs = [...docs, r];
      if (activate) activeId = r.id;
    },
  };
}

const TOO_LARGE = "file too large to load whole: 70000000 bytes exceeds the 67108864-byte full-load limit";

describe("restoreWindowTabs", () => {
  it("restores files, placeholders and a large file in stored order, with the stored active tab", async () => {
    const h = harness(
      {
        "/w/notes.md": readReply("# hi\nthere", { mixedLineEndings: true }),
        "/w/main.py": readReply("print(1)\n"),
        "/w/Makefile": readReply("all:\n"),
        "/w/secret.txt": "Permission denied (os error 13)",
        "/w/big.log": TOO_LARGE,
      },
      {
        "/w/main.py": { language: "Python", confidence: 0.9, candidates: [{ language: "Python", confidence: 0.9 }] },
      },
    );
    await restoreWindowTabs(
      h.deps,
      {
        tabs: [
          tab("/w/notes.md", { cursorLine: 2, cursorColumn: 3, scrollTop: 40 }),
          tab("/w/gone.txt", { exists: false }),
          tab(null),
          tab("/w/big.log", { cursorLine: 900 }),
          tab("/w/main.py", { mode: "code" }),
          tab("/w/secret.txt"),
          tab("/w/Makefile", { mode: "bogus" }),
        ],
        activeTabIndex: 3,
      },
      () => false,
    );
    const docs = h.docs();
    expect(docs.map((d) => d.title)).toEqual([
      "notes.md",
      "gone.txt (not found)",
      "big.log",
      "main.py",
      "secret.txt (unreadable)",
      "Makefile",
    ]);
    const [notes, gone, big, py, secret, make] = docs;
    expect(notes).toMatchObject({ content: "# hi\nthere", mode: "markdown", cursorLine: 2, cursorColumn: 3, scrollTop: 40 });
    expect(notes.language).toBe("md");
    expect(notes.languageCandidates).toEqual([]);
    expect(gone.placeholder).toBe("not-found");
    expect(secret.content).toContain("Permission denied (os error 13)");
    expect(py).toMatchObject({ mode: "code", language: "Python", languageCandidates: ["Python"] });
    expect(make).toMatchObject({ mode: "plaintext", language: "plaintext" });
    // the large file comes back through the open flow, with a new record's position
    expect(h.opened).toEqual([{ path: "/w/big.log", activate: true }]);
    expect(big.cursorLine).toBe(1);
    expect(h.active()?.id).toBe(big.id);
    expect(docs.some((d) => d.id === h.first.id)).toBe(false);
    expect(h.toasts).toEqual(["info: notes.md mixes line endings; saving will write them all as LF."]);
  });

  it("a tab the user opened while the restore ran stays, after the restored tabs, and stays active", async () => {
    const h = harness({ "/a": readReply("a"), "/b": readReply("b") });
    const mine = { ...newDocumentRecord(defaults), path: "/mine", title: "mine" };
    const deps: RestoreDeps = {
      ...h.deps,
      client: {
        ...h.deps.client,
        readDocument: async (path) => {
          if (path === "/a") h.open(mine);
          return h.deps.client.readDocument(path);
        },
      },
    };
    await restoreWindowTabs(deps, { tabs: [tab("/a"), tab("/b")], activeTabIndex: 1 }, () => false);
    expect(h.docs().map((d) => d.path)).toEqual(["/a", "/b", "/mine"]);
    expect(h.active()?.id).toBe(mine.id);
  });

  it("a large file is not activated once the user chose another tab, and a failed reopen is a toast", async () => {
    const h = harness({ "/a": readReply("a"), "/big": TOO_LARGE, "/broken-big": TOO_LARGE });
    await restoreWindowTabs(
      { ...h.deps, openDocument: async (p, o) => { if (p === "/big") h.deps.root.setActiveId("elsewhere"); return h.deps.openDocument(p, o); } },
      { tabs: [tab("/broken-big"), tab("/a"), tab("/big")], activeTabIndex: 2 },
      () => false,
    );
    expect(h.opened).toEqual([
      { path: "/broken-big", activate: false },
      { path: "/big", activate: true },
    ]);
    expect(h.toasts).toEqual(["error: Couldn't reopen broken-big: Permission denied (os error 13)"]);
    expect(h.docs().map((d) => d.path)).toEqual(["/a", "/big"]);
  });

  it("a restore cancelled while reading adds no tab", async () => {
    const h = harness({ "/a": readReply("a") });
    let torn = false;
    const deps: RestoreDeps = {
      ...h.deps,
      client: {
        ...h.deps.client,
        readDocument: async (p) => {
          torn = true;
          return h.deps.client.readDocument(p);
        },
      },
    };
    await restoreWindowTabs(deps, { tabs: [tab("/a")], activeTabIndex: 0 }, () => torn);
    expect(h.docs()).toEqual([h.first]);
  });

  it("a window of only Untitled tabs restores nothing", async () => {
    const h = harness({});
    await restoreWindowTabs(h.deps, { tabs: [tab(null), tab(null)], activeTabIndex: 1 }, () => false);
    expect(h.docs()).toEqual([h.first]);
  });
});

describe("storedWindowIndex", () => {
  it.each([
    ["main", "", 0],
    ["main", "?restoreWindow=2", 2],
    ["window-3", "?restoreWindow=1", 1],
    ["window-3", "", null],
    ["window-3", "?restoreWindow=x", -1],
    ["window-3", "?restoreWindow=-1", -1],
    ["window-3", "?restoreWindow=1.5", -1],
  ])("%s with %j restores %j", (label, search, want) => {
    expect(storedWindowIndex(label, search)).toBe(want);
  });
});
