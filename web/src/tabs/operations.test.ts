import { describe, expect, it } from "vitest";
import { createBackendClient } from "../backend/client";
import { quietTransport } from "../backend/testing";
import type { Transport } from "../backend/transport";
import type { OpenFileResult, ReadDocumentResult } from "../backend/types";
import { createRootCore } from "../state/core";
import { defaultSettings } from "../settings/store";
import type { EditorPaneHandle } from "../editor/handle";
import type { UnsavedAnswer } from "../ui/dialogs";
import { createTabOperations } from "./operations";
import { binaryNotice, ClosedTabStack, editRefusal, newDocumentRecord, saveRefusal } from "../docs/records";
import type { DocumentRecord } from "../docs/types";

interface FakeFile {
  text: string;
  degraded?: boolean;
  readFails?: string;
  rangeFails?: string;
  openFails?: string;
  encodingId?: string;
  mixedLineEndings?: boolean;
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  // a tab still waiting for its first text shows as loading after a timer
  await new Promise((r) => setTimeout(r, 0));
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

function harness(
  files: Record<string, FakeFile>,
  opts: { holdRead?: boolean; holdRange?: boolean; closeWindowFails?: boolean; loadingTabDelayMs?: number } = {},
) {
  const calls: { cmd: string; args?: Record<string, unknown> }[] = [];
  const scroll = { top: 0 };
  const heldReads: { path: string; go: () => void }[] = [];
  const answers: UnsavedAnswer[] = [];
  const toasts: { kind: string; message: string }[] = [];
  const reply = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    const path = args.path as string;
    const f = files[path];
    switch (cmd) {
      case "open_file": {
        if (!f || f.openFails) throw f?.openFails ?? `No such file: ${path}`;
        const size = new TextEncoder().encode(f.text).length;
        const r: OpenFileResult = {
          path,
          sizeBytes: size,
          encoding: "UTF-8",
          encodingId: "utf-8",
          hasBom: false,
          lineEnding: "LF",
          lineCount: null,
          language: "Plain Text",
          languageConfidence: 0.3,
          mode: "plaintext",
          degraded: !!f.degraded,
          indexComplete: false,
          lossyDecode: false,
          baseline: { stamp: `${size}:1.000000000:0`, lossy: false },
        };
        return r;
      }
      case "get_line_range": {
        if (opts.holdRange) {
          const d = deferred<void>();
          heldReads.push({ path, go: () => d.resolve() });
          await d.promise;
        }
        if (f.rangeFails) throw f.rangeFails;
        const lines = f.text.split("\n").slice(args.startLine as number, args.endLine as number);
        return { startLine: args.startLine, endLine: args.endLine, lines };
      }
      case "read_document": {
        if (opts.holdRead) {
          const d = deferred<void>();
          heldReads.push({ path, go: () => d.resolve() });
          await d.promise;
        }
        if (f.readFails) throw f.readFails;
        const r: ReadDocumentResult = {
          text: f.text,
          encoding: "UTF-8",
          encodingId: f.encodingId ?? "utf-8",
          hasBom: false,
          lineEnding: "LF",
          sizeBytes: f.text.length,
          lossyDecode: false,
          mixedLineEndings: !!f.mixedLineEndings,
          baseline: { stamp: "read", lossy: false },
        };
        return r;
      }
      case "plugin:window|close":
        if (opts.closeWindowFails) throw "no window";
        return null;
      default:
        return null;
    }
  };
  const transport: Transport = quietTransport({
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      return reply(cmd, args);
    },
    closeWindow: async () => {
      calls.push({ cmd: "closeWindow" });
      await reply("plugin:window|close");
    },
  });
  const client = createBackendClient(transport);
  const seen: (readonly DocumentRecord[])[] = [];
  const root = createRootCore({
    initial: newDocumentRecord(defaultSettings),
    onDocs: (docs) => seen.push(docs),
    getSettings: () => defaultSettings,
    // the editor only reports its scroll position here
    getEditor: () => ({ getScrollTop: () => scroll.top }) as EditorPaneHandle,
    getWindowLabel: () => "main",
    isRestored: () => true,
  });
  const tabs = createTabOperations({
    root,
    client,
    showToast: (kind, message) => toasts.push({ kind, message }),
    askUnsaved: async () => answers.shift() ?? "cancel",
    saveDocument: async () => false,
    closedTabs: new ClosedTabStack(),
    loadingTabDelayMs: opts.loadingTabDelayMs ?? 0,
  });
  const titles = () => root.getDocs().map((d) => d.title);
  const activeTitle = () => root.getActiveDoc().title;
  const released = () => calls.filter((c) => c.cmd === "release_document").map((c) => c.args!.path);
  /** Every state the records of `path` were shown in, in order. */
  const shownAs = (path: string) => seen.flatMap((docs) => docs.filter((d) => d.path === path));
  return { root, tabs, calls, heldReads, answers, toasts, titles, activeTitle, released, scroll, shownAs };
}

const bigText = (lines: number) => Array.from({ length: lines }, (_, i) => `line ${i} `.padEnd(2200, "x")).join("\n");

describe("the tab that is left keeps its scroll position", () => {
  it.each<[string, (h: ReturnType<typeof harness>) => Promise<unknown> | void]>([
    ["opening a file", (h) => h.tabs.openDocument("/b.txt")],
    ["a new tab", (h) => h.tabs.newTab()],
    ["a newFile item", (h) => h.tabs.openNewFileItem({ kind: "newFile", path: "/new.md", mode: "markdown", language: "markdown", baseline: { stamp: "absent", lossy: false } })],
    ["reopening a closed tab", async (h) => {
      await h.tabs.openDocument("/c.txt");
      await h.tabs.closeTab(h.root.getActiveDoc().id);
      h.scroll.top = 0;
      h.root.selectTab(h.root.getDocs()[0].id);
      h.scroll.top = 640;
      await h.tabs.reopenLastTab();
    }],
  ])("%s", async (_name, act) => {
    const h = harness({ "/a.txt": { text: "A" }, "/b.txt": { text: "B" }, "/c.txt": { text: "C" } });
    await h.tabs.openDocument("/a.txt");
    const a = h.root.getActiveDoc().id;
    h.scroll.top = 640;
    await act(h);
    expect(h.root.getActiveDoc().id).not.toBe(a);
    expect(h.root.getDoc(a)!.scrollTop).toBe(640);
    const report = h.root.windowState();
    expect(report.tabs[h.root.getDocs().findIndex((d) => d.id === a)].scrollTop).toBe(640);
  });
});

describe("a file that is not text", () => {
  const elf = "\u007fELF\u0002\u0001\u0001\u0000\u0000\n\r\u0000x";
  it.each([
    ["UTF-8 with NUL bytes", { text: elf, mixedLineEndings: true }, true],
    ["Windows-1252 with NUL bytes", { text: "a\u0000b\n", encodingId: "windows-1252" }, true],
    ["a large file's first window with NUL bytes", { text: elf, degraded: true }, true],
    ["UTF-16 without BOM", { text: "a\u0000b\n", encodingId: "utf-16le-nobom" }, false],
    ["plain UTF-8", { text: "hello\n" }, false],
  ])("%s: binary %s", async (_name, file, binary) => {
    const h = harness({ "/f": file });
    await h.tabs.openDocument("/f");
    const d = h.root.getActiveDoc();
    expect(d.binary).toBe(binary);
    if (binary) {
      expect(saveRefusal(d)).toMatch(/can't be saved: it isn't a text file/);
      expect(editRefusal(d)).toMatch(/read-only/);
      // the one notice: the others speak of saving, which is refused
      expect(h.toasts).toEqual([{ kind: "error", message: binaryNotice("f") }]);
    } else {
      expect(saveRefusal(d)).toBeNull();
      expect(h.toasts.filter((t) => t.message.includes("isn't a text file"))).toEqual([]);
    }
  });
});

describe("openDocument", () => {
  it("replaces a pristine Untitled tab, and appends once it was typed in", async () => {
    const h = harness({ "/a.txt": { text: "A" }, "/b.txt": { text: "B" } });
    await h.tabs.openDocument("/a.txt");
    expect(h.titles()).toEqual(["a.txt"]);
    h.tabs.newTab();
    h.root.updateActiveDoc({ content: "k", dirty: true });
    await h.tabs.openDocument("/b.txt");
    expect(h.titles()).toEqual(["a.txt", "Untitled", "b.txt"]);
    expect(h.activeTitle()).toBe("b.txt");
  });

  it("gives several overlapping opens one tab each; the first placed takes the Untitled place", async () => {
    const h = harness({ "/1": { text: "1" }, "/2": { text: "2" }, "/3": { text: "3" } });
    await Promise.all(["/1", "/2", "/3"].map((p) => h.tabs.openDocument(p)));
    expect(h.titles()).toEqual(["1", "2", "3"]);
    expect(h.activeTitle()).toBe("3");
  });

  it("two opens of the same path give one tab", async () => {
    const h = harness({ "/a": { text: "A" } });
    await Promise.all([h.tabs.openDocument("/a"), h.tabs.openDocument("/a")]);
    expect(h.titles()).toEqual(["a"]);
  });

  it("activates a tab already open for the same file", async () => {
    const h = harness({ "C:\\Dir\\A.txt": { text: "A" }, "/b": { text: "B" } });
    await h.tabs.openDocument("C:\\Dir\\A.txt");
    await h.tabs.openDocument("/b");
    const openCalls = h.calls.filter((c) => c.cmd === "open_file").length;
    await h.tabs.openDocument("c:/dir/a.txt");
    expect(h.titles()).toEqual(["A.txt", "b"]);
    expect(h.activeTitle()).toBe("A.txt");
    expect(h.calls.filter((c) => c.cmd === "open_file").length).toBe(openCalls);
  });

  it("takes the line count from the whole text and releases the back-end document", async () => {
    const h = harness({ "/a": { text: "x\ny\nz" } });
    await h.tabs.openDocument("/a");
    const d = h.root.getActiveDoc();
    expect(d).toMatchObject({ content: "x\ny\nz", loading: false, lineCount: 3, indexingPercent: null, windowEnd: 3 });
    expect(d.baseline).toEqual({ stamp: "read", lossy: false });
    expect(h.released()).toEqual(["/a"]);
  });

  it("shows the quick first window of a file over 1 MiB before its whole text", async () => {
    const text = bigText(600);
    const h = harness({ "/big": { text } }, { holdRead: true });
    const done = h.tabs.openDocument("/big");
    await flush();
    const d = h.root.getActiveDoc();
    expect(d.loading).toBe(true);
    expect(d.content.split("\n")).toHaveLength(500);
    h.heldReads[0].go();
    await done;
    expect(h.root.getActiveDoc()).toMatchObject({ content: text, loading: false });
  });

  it("shows nothing of a smaller file before its whole text", async () => {
    const h = harness({ "/small": { text: "a\nb" } }, { holdRead: true });
    const done = h.tabs.openDocument("/small");
    await flush();
    expect(h.root.getActiveDoc()).toMatchObject({ title: "small", loading: true, content: "" });
    expect(h.calls.some((c) => c.cmd === "get_line_range")).toBe(false);
    h.heldReads[0].go();
    await done;
  });

  it("opens a degraded file with its first 500 lines and keeps it registered", async () => {
    const text = Array.from({ length: 800 }, (_, i) => `L${i}`).join("\n");
    const h = harness({ "/huge": { text, degraded: true } });
    await h.tabs.openDocument("/huge");
    const d = h.root.getActiveDoc();
    expect(d.windowStart).toBe(0);
    expect(d.windowEnd).toBe(500);
    expect(d.windowOriginal).toHaveLength(500);
    expect(d.content.split("\n")[499]).toBe("L499");
    expect(h.released()).toEqual([]);
  });

  it("a failed read removes its tab and releases the document it registered", async () => {
    const h = harness({ "/a": { text: "A" }, "/bad": { text: "", readFails: "Permission denied" } });
    await h.tabs.openDocument("/a");
    await expect(h.tabs.openDocument("/bad")).rejects.toBe("Permission denied");
    expect(h.titles()).toEqual(["a"]);
    expect(h.activeTitle()).toBe("a");
    await flush();
    expect(h.released()).toContain("/bad");
  });

  it("a failed read that had replaced the only Untitled tab leaves a new Untitled tab", async () => {
    const h = harness({ "/bad": { text: "", readFails: "boom" } });
    await expect(h.tabs.openDocument("/bad")).rejects.toBe("boom");
    expect(h.titles()).toEqual(["Untitled"]);
  });

  it("an open_file failure makes no tab and releases nothing", async () => {
    const h = harness({});
    await expect(h.tabs.openDocument("/missing")).rejects.toMatch("No such file");
    expect(h.titles()).toEqual(["Untitled"]);
    expect(h.released()).toEqual([]);
  });
});

describe("a new tab and its first text", () => {
  const huge = Array.from({ length: 800 }, (_, i) => `L${i}`).join("\n");
  it.each<[string, FakeFile, number]>([
    ["a degraded file's first window", { text: huge, degraded: true }, 500],
    ["a small file's whole text", { text: "a\nb\nc" }, 3],
    ["a file over 1 MiB, first window or whole text", { text: bigText(600) }, 600],
  ])("%s comes in time: the tab is first shown with it, never empty", async (_name, file, lines) => {
    const h = harness({ "/f": file }, { loadingTabDelayMs: 10_000 });
    await h.tabs.openDocument("/f");
    const shown = h.shownAs("/f");
    expect(shown.length).toBeGreaterThan(0);
    expect(shown[0].content).not.toBe("");
    expect(h.root.getActiveDoc()).toMatchObject({ title: "f", loading: false });
    expect(h.root.getActiveDoc().content.split("\n")).toHaveLength(lines);
  });

  it.each<[string, FakeFile, { holdRead?: boolean; holdRange?: boolean }]>([
    ["a degraded file's first window", { text: huge, degraded: true }, { holdRange: true }],
    ["a small file's whole text", { text: "a\nb" }, { holdRead: true }],
  ])("%s is late: the tab shows as loading meanwhile", async (_name, file, hold) => {
    const h = harness({ "/f": file }, { ...hold, loadingTabDelayMs: 5 });
    const done = h.tabs.openDocument("/f");
    await flush();
    expect(h.titles()).toEqual(["Untitled"]);
    await new Promise((r) => setTimeout(r, 20));
    expect(h.root.getActiveDoc()).toMatchObject({ title: "f", loading: true, content: "" });
    h.heldReads[0].go();
    await done;
    expect(h.root.getActiveDoc()).toMatchObject({ title: "f", loading: false });
    expect(h.titles()).toEqual(["f"]);
  });

  it("tabs keep the order of their opens when a later one's text comes first", async () => {
    const h = harness({ "/a": { text: "A" }, "/b": { text: "B" } }, { holdRead: true, loadingTabDelayMs: 10_000 });
    const opening = [h.tabs.openDocument("/a"), h.tabs.openDocument("/b")];
    await flush();
    h.heldReads[1].go();
    await flush();
    expect(h.titles()).toEqual(["Untitled"]);
    h.heldReads[0].go();
    await Promise.all(opening);
    expect(h.titles()).toEqual(["a", "b"]);
    expect(h.activeTitle()).toBe("b");
    expect(h.root.getDocs().map((d) => d.content)).toEqual(["A", "B"]);
  });

  it("two opens of a path whose tabs were both waiting give one tab", async () => {
    const h = harness({ "/huge": { text: huge, degraded: true } }, { loadingTabDelayMs: 10_000 });
    await Promise.all([h.tabs.openDocument("/huge"), h.tabs.openDocument("/huge")]);
    expect(h.titles()).toEqual(["huge"]);
    expect(h.released()).toEqual([]);
  });

  it("a first window that fails before its tab is shown leaves no tab and gives the document back", async () => {
    const h = harness({ "/huge": { text: huge, degraded: true, rangeFails: "Input/output error" } }, { loadingTabDelayMs: 10_000 });
    await expect(h.tabs.openDocument("/huge")).rejects.toBe("Input/output error");
    await flush();
    expect(h.titles()).toEqual(["Untitled"]);
    expect(h.shownAs("/huge")).toEqual([]);
    expect(h.released()).toEqual(["/huge"]);
  });
});

describe("closing and reopening", () => {
  it("keeps the 20 most recent closed tabs and reopens the last closed first", async () => {
    const h = harness({});
    for (let i = 0; i < 22; i++) {
      h.tabs.newTab();
      h.root.updateActiveDoc({ title: `t${i}` });
    }
    for (let i = 0; i < 21; i++) await h.tabs.closeTab(h.root.getDocs()[1].id);
    await h.tabs.reopenLastTab();
    expect(h.activeTitle()).toBe("t20");
    let reopened = 1;
    while (true) {
      const before = h.root.getDocs().length;
      await h.tabs.reopenLastTab();
      if (h.root.getDocs().length === before) break;
      reopened++;
    }
    expect(reopened).toBe(20);
  });

  it("brings back an unsaved Untitled tab answered Don't Save with its text, dirty", async () => {
    const h = harness({});
    h.tabs.newTab();
    h.root.updateActiveDoc({ content: "draft", dirty: true });
    h.answers.push("discard");
    await h.tabs.closeTab(h.root.getActiveDoc().id);
    expect(h.root.getDocs()).toHaveLength(1);
    await h.tabs.reopenLastTab();
    expect(h.root.getActiveDoc()).toMatchObject({ content: "draft", dirty: true, title: "Untitled" });
  });

  it("Cancel keeps a dirty tab", async () => {
    const h = harness({});
    h.tabs.newTab();
    h.root.updateActiveDoc({ dirty: true });
    h.answers.push("cancel");
    await h.tabs.closeTab(h.root.getActiveDoc().id);
    expect(h.root.getDocs()).toHaveLength(2);
  });

  it("reopening a closed tab whose file is open again activates that tab", async () => {
    const h = harness({ "/a": { text: "A" }, "/b": { text: "B" } });
    await h.tabs.openDocument("/a");
    await h.tabs.openDocument("/b");
    await h.tabs.closeTab(h.root.getDocs()[0].id);
    await h.tabs.openDocument("/a");
    await h.tabs.reopenLastTab();
    expect(h.titles()).toEqual(["b", "a"]);
    expect(h.activeTitle()).toBe("a");
  });

  it("closing the only tab asks the window to close and leaves the list as it is", async () => {
    const h = harness({});
    h.root.updateActiveDoc({ content: "x", dirty: true });
    h.answers.push("discard");
    const id = h.root.getActiveDoc().id;
    await h.tabs.closeTab(id);
    expect(h.calls.some((c) => c.cmd === "closeWindow")).toBe(true);
    expect(h.root.getDocs().map((d) => d.id)).toEqual([id]);
  });

  it("when the window cannot be asked to close, one empty Untitled tab remains", async () => {
    const h = harness({}, { closeWindowFails: true });
    h.root.updateActiveDoc({ content: "x" });
    const id = h.root.getActiveDoc().id;
    await h.tabs.closeTab(id);
    expect(h.root.getDocs()).toHaveLength(1);
    expect(h.root.getActiveDoc()).toMatchObject({ content: "", title: "Untitled" });
    expect(h.root.getActiveDoc().id).not.toBe(id);
  });

  it("gives back a degraded document when its tab closes", async () => {
    const h = harness({ "/huge": { text: "a\nb", degraded: true }, "/b": { text: "B" } });
    await h.tabs.openDocument("/huge");
    await h.tabs.openDocument("/b");
    await h.tabs.closeTab(h.root.getDocs()[0].id);
    await flush();
    expect(h.released()).toContain("/huge");
  });

  it("a newFile item for a path already open only activates its tab", async () => {
    const h = harness({ "/a": { text: "A" }, "/b": { text: "B" } });
    await h.tabs.openDocument("/a");
    await h.tabs.openDocument("/b");
    h.tabs.openNewFileItem({ kind: "newFile", path: "/a", mode: "plaintext", language: "Plain Text", baseline: { stamp: "absent", lossy: false } });
    expect(h.titles()).toEqual(["a", "b"]);
    expect(h.activeTitle()).toBe("a");
    expect(h.toasts).toEqual([]);
    h.tabs.openNewFileItem({ kind: "newFile", path: "/new.md", mode: "markdown", language: "Markdown", baseline: { stamp: "absent", lossy: false } });
    expect(h.activeTitle()).toBe("new.md");
    expect(h.toasts).toEqual([{ kind: "info", message: "new.md doesn't exist yet. It will be created when you save." }]);
  });
});

describe("a degraded tab closed while its first window loads", () => {
  it("gives the back end's document back again once the window arrives", async () => {
    const text = Array.from({ length: 10 }, (_, i) => `L${i}`).join("\n");
    const h2 = harness({ "/huge": { text, degraded: true } }, { holdRange: true });
    const opening = h2.tabs.openDocument("/huge");
    await flush();
    const huge = h2.root.getDocs().find((d) => d.path === "/huge")!;
    expect(huge.loading).toBe(true);
    h2.tabs.newTab();
    await h2.tabs.closeTab(huge.id);
    expect(h2.released()).toEqual(["/huge"]);
    h2.heldReads[0].go();
    await opening;
    await flush();
    expect(h2.released()).toEqual(["/huge", "/huge"]);
    expect(h2.titles()).toEqual(["Untitled"]);
  });
});
