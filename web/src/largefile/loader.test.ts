import { describe, expect, it, vi } from "vitest";
import { createLargeFileLoader, waitForEditorText } from "./loader";
import { bufferLinesOf } from "./splicer";
import { deferred, fakeEditor, fakeRoot, record, settle, type FakeRoot } from "./testing";

const PATH = "/data/big.log";

function fileLines(n: number) {
  return Array.from({ length: n }, (_, i) => `line ${i}`);
}

/** A degraded tab showing file lines [start, end). */
function degradedTab(file: string[], start: number, end: number, fields = {}) {
  const original = file.slice(start, end);
  return record({
    path: PATH,
    title: "big.log",
    degraded: true,
    content: original.join("\n"),
    windowStart: start,
    windowEnd: end,
    windowOriginal: original,
    ...fields,
  });
}

/** The back end's get_line_range over an array of lines, with a log of calls. */
function lineServer(file: string[]) {
  const calls: [number, number][] = [];
  return {
    calls,
    getLineRange: vi.fn(async (_path: string, s: number, e: number) => {
      calls.push([s, e]);
      return { lines: file.slice(s, Math.max(s, e)) };
    }),
  };
}

function setup(file: string[], root: FakeRoot, server = lineServer(file)) {
  const toasts: string[] = [];
  const loader = createLargeFileLoader({
    root,
    client: server,
    showToast: (_k, m) => toasts.push(m),
    nextFrame: () => Promise.resolve(),
  });
  return { loader, server, toasts };
}

/** Reports the viewport like the pane: buffer lines [first, first + 60). */
async function scrollTo(root: FakeRoot, loader: ReturnType<typeof createLargeFileLoader>, id: string, fileTop: number) {
  const d = root.getDoc(id)!;
  const lines = bufferLinesOf({ original: d.windowOriginal ?? [], text: d.content }).length;
  const first = Math.max(0, fileTop - d.windowStart);
  loader.onDegradedViewport(id, first, Math.min(lines, first + 60), lines);
  await settle(50);
}

describe("LargeFileLoader", () => {
  it("scrolling down fetches 1000 lines at a time and keeps the window at 4000", async () => {
    const file = fileLines(20000);
    const tab = degradedTab(file, 0, 500);
    const root = fakeRoot([tab]);
    const { loader, server } = setup(file, root);
    await scrollTo(root, loader, tab.id, 0);
    expect(server.calls).toEqual([]);
    await scrollTo(root, loader, tab.id, 300);
    expect(server.calls).toEqual([[500, 1500]]);
    for (let top = 400; top < 9000; top += 100) await scrollTo(root, loader, tab.id, top);
    const d = root.getDoc(tab.id)!;
    for (const [s, e] of server.calls) expect(e - s).toBeGreaterThanOrEqual(1000);
    expect(d.windowEnd - d.windowStart).toBe(4000);
    expect(d.windowOriginal).toEqual(file.slice(d.windowStart, d.windowEnd));
    expect(d.content).toBe(file.slice(d.windowStart, d.windowEnd).join("\n"));
  });

  it("a report of the editor still showing the loading tab's empty text moves nothing", async () => {
    const file = fileLines(20000);
    const tab = degradedTab(file, 0, 500);
    const root = fakeRoot([tab]);
    const editor = fakeEditor(tab.id, "");
    root.editor = editor;
    const { loader, server } = setup(file, root);
    loader.onDegradedViewport(tab.id, 0, 1, 1);
    await settle(50);
    editor.text = tab.content;
    await scrollTo(root, loader, tab.id, 0);
    expect(server.calls).toEqual([]);
    expect(root.getDoc(tab.id)!.windowEnd).toBe(500);
    // once it shows the window, its reports move it as usual
    await scrollTo(root, loader, tab.id, 300);
    expect(server.calls).toEqual([[500, 1500]]);
  });

  it("at the end of a file of unknown length an empty fetch keeps the window", async () => {
    const file = fileLines(4100);
    const tab = degradedTab(file, 0, 4000, { lineCount: null });
    const root = fakeRoot([tab]);
    const { loader, server } = setup(file, root);
    await scrollTo(root, loader, tab.id, 3900);
    const d = root.getDoc(tab.id)!;
    // the short fetch brought the last 100 lines; the next one found none
    expect(server.calls).toEqual([
      [4000, 5000],
      [4100, 5100],
    ]);
    expect(d.windowEnd).toBe(4100);
    expect(d.windowOriginal).toEqual(file.slice(d.windowStart, 4100));
    // nothing was dropped for lines that never arrived
    expect(d.windowStart).toBe(100);
    await scrollTo(root, loader, tab.id, 4040);
    expect(root.getDoc(tab.id)!.windowStart).toBe(100);
  });

  it("an edit in the middle survives any amount of scrolling", async () => {
    const file = fileLines(30000);
    const tab = degradedTab(file, 0, 500);
    const buf = tab.windowOriginal!.slice();
    buf[250] = "my edit";
    const root = fakeRoot([{ ...tab, content: buf.join("\n"), dirty: true }]);
    const { loader } = setup(file, root);
    for (let top = 0; top < 20000; top += 200) await scrollTo(root, loader, tab.id, top);
    const d = root.getDoc(tab.id)!;
    expect(d.content.split("\n")).toContain("my edit");
    expect(d.windowStart).toBeLessThanOrEqual(250);
    expect(d.windowEnd - d.windowStart).toBeGreaterThan(4000);
  });

  it("lines fetched while a window save changed the generation are dropped", async () => {
    const file = fileLines(5000);
    const tab = degradedTab(file, 0, 500);
    const root = fakeRoot([tab]);
    const gate = deferred<{ lines: string[] }>();
    const server = { calls: [] as [number, number][], getLineRange: vi.fn(() => gate.promise) };
    const { loader } = setup(file, root, server as never);
    loader.onDegradedViewport(tab.id, 300, 360, 500);
    await settle();
    root.updateDoc(tab.id, { fileGeneration: 1 });
    gate.resolve({ lines: file.slice(500, 1500) });
    await settle();
    const d = root.getDoc(tab.id)!;
    expect(d.windowEnd).toBe(500);
    expect(d.content).toBe(tab.content);
  });

  it("a window change of a tab the editor does not show goes to the record only", async () => {
    const file = fileLines(5000);
    const tab = degradedTab(file, 0, 500);
    const other = record();
    const root = fakeRoot([tab, other], other.id);
    root.editor = fakeEditor(other.id, "");
    const { loader } = setup(file, root);
    loader.onDegradedViewport(tab.id, 300, 360, 500);
    await settle(50);
    expect(root.editor.text).toBe("");
    expect(root.getDoc(tab.id)!.windowEnd).toBe(1500);
  });

  it("the shown editor gets the changes; its viewport report maps to the window being applied", async () => {
    const file = fileLines(50000);
    const tab = degradedTab(file, 10000, 10500);
    const root = fakeRoot([tab]);
    const editor = fakeEditor(tab.id, tab.content);
    root.editor = editor;
    const { loader } = setup(file, root);
    let reported: unknown = null;
    editor.onDispatch = () => {
      loader.onDegradedViewport(tab.id, 250, 310, editor.text.split("\n").length);
      reported = loader.visibleTarget(tab.id);
    };
    loader.onDegradedViewport(tab.id, 440, 500, 500);
    await settle(50);
    const d = root.getDoc(tab.id)!;
    expect(d.windowEnd).toBe(11500);
    expect(editor.text).toBe(d.content);
    expect(d.content).toBe(file.slice(10000, 11500).join("\n"));
    // mapped against [10000, 11500), not the record's old [10000, 10500)
    expect(reported).toEqual({ start: 10250, end: 10310 });
  });

  it("an editor not yet showing the first window is not spliced; once it shows it, the window grows", async () => {
    const file = fileLines(20000);
    const tab = degradedTab(file, 0, 500);
    const root = fakeRoot([tab]);
    // the tab's editor still holds the empty text it was opened with
    const editor = fakeEditor(tab.id, "");
    root.editor = editor;
    const { loader } = setup(file, root);
    loader.onDegradedViewport(tab.id, 0, 1, 1);
    await settle(50);
    expect(editor.text).toBe("");
    expect(root.getDoc(tab.id)!.content).toBe(tab.content);

    editor.text = tab.content;
    await scrollTo(root, loader, tab.id, 300);
    const d = root.getDoc(tab.id)!;
    expect(d.windowEnd).toBe(1500);
    expect(d.content).toBe(file.slice(0, 1500).join("\n"));
    expect(editor.text).toBe(d.content);
  });

  it("a window replaced with equal text at another place still moves the line numbers", async () => {
    const file = Array.from({ length: 100000 }, () => "same");
    const tab = degradedTab(file, 0, 1000, { lineCount: 100000 });
    const root = fakeRoot([tab]);
    const editor = fakeEditor(tab.id, tab.content);
    const apply = vi.spyOn(editor, "applyExternalChanges");
    root.editor = editor;
    const { loader } = setup(file, root);
    // the new window [99000, 100000) holds the same 1000 lines of text
    expect(await loader.loadLineIntoWindow(99250)).toEqual({ local: 250, fetched: true });
    expect(apply).toHaveBeenCalledWith([], { lineNumberOffset: 99000 });
    expect(editor.offset).toBe(99000);
    expect(root.getDoc(tab.id)).toMatchObject({ windowStart: 99000, windowEnd: 100000 });
  });

  it("a replaced window moves the editor's line-number offset", async () => {
    const file = fileLines(100000);
    const tab = degradedTab(file, 0, 500);
    const root = fakeRoot([tab]);
    const editor = fakeEditor(tab.id, tab.content);
    root.editor = editor;
    const { loader } = setup(file, root);
    await loader.loadLineIntoWindow(70000);
    expect(editor.offset).toBe(69750);
    expect(root.getDoc(tab.id)!.windowStart).toBe(69750);
    expect(editor.text).toBe(root.getDoc(tab.id)!.content);
  });

  it("a failed fetch leaves the window and logs", async () => {
    const file = fileLines(5000);
    const tab = degradedTab(file, 0, 500);
    const root = fakeRoot([tab]);
    const server = { calls: [], getLineRange: vi.fn(async () => Promise.reject("disk gone")) };
    const { loader } = setup(file, root, server as never);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    loader.onDegradedViewport(tab.id, 300, 360, 500);
    await settle();
    expect(log).toHaveBeenCalledWith("[Zorvane] loading more of a large file failed", "disk gone");
    expect(root.getDoc(tab.id)!.windowEnd).toBe(500);
    expect(root.perDoc.loaderRunning.has(tab.id)).toBe(false);
    log.mockRestore();
  });
});

describe("loadLineIntoWindow and goToFileLine", () => {
  it("a line 50,000 below a clean window replaces the window from the target − 250", async () => {
    const file = fileLines(100000);
    const tab = degradedTab(file, 0, 500);
    const root = fakeRoot([tab]);
    const { loader } = setup(file, root);
    const got = await loader.loadLineIntoWindow(50499);
    const d = root.getDoc(tab.id)!;
    expect(d.windowStart).toBe(50249);
    expect(d.windowEnd).toBe(50249 + 1000);
    expect(got).toEqual({ local: 250, fetched: true });
  });

  it.each([
    ["a distance of exactly 20,000 extends the edited window", 500 + 20000 - 1, true],
    ["one line further is refused", 500 + 20000, false],
  ])("%s", async (_n, line, loads) => {
    const file = fileLines(100000);
    const tab = degradedTab(file, 0, 500);
    const edited = { ...tab, content: "changed\n" + tab.content.split("\n").slice(1).join("\n"), dirty: true };
    const root = fakeRoot([edited]);
    const { loader, toasts } = setup(file, root);
    const got = await loader.loadLineIntoWindow(line);
    const d = root.getDoc(tab.id)!;
    if (loads) {
      expect(got?.fetched).toBe(true);
      expect(d.windowStart).toBe(0);
      expect(d.content.startsWith("changed\n")).toBe(true);
      expect(d.windowEnd).toBe(line + 250);
      expect(toasts).toEqual([]);
    } else {
      expect(got).toBeNull();
      expect(d.windowEnd).toBe(500);
      expect(toasts).toEqual([
        `Line ${(line + 1).toLocaleString()} is far outside the loaded part of this large file, which has unsaved changes. Save first, then go to the line.`,
      ]);
    }
  });

  it("a line past the end of a file of unknown length leaves the window as it was", async () => {
    const file = fileLines(3000);
    const tab = degradedTab(file, 0, 500, { lineCount: null });
    const root = fakeRoot([tab]);
    const { loader, server } = setup(file, root);
    expect(await loader.loadLineIntoWindow(90000)).toBeNull();
    expect(server.calls).toEqual([[89750, 90750]]);
    expect(root.getDoc(tab.id)).toEqual(tab);
  });

  it("a failed fetch shows the line in the toast", async () => {
    const file = fileLines(100000);
    const root = fakeRoot([degradedTab(file, 0, 500)]);
    const { loader, toasts } = setup(file, root, { calls: [], getLineRange: async () => Promise.reject("boom") } as never);
    expect(await loader.loadLineIntoWindow(9999)).toBeNull();
    expect(toasts).toEqual(["Couldn't load line 10000: boom"]);
  });

  it("nothing is fetched while a window save of the tab runs", async () => {
    const file = fileLines(100000);
    const tab = degradedTab(file, 0, 500);
    const root = fakeRoot([tab]);
    root.perDoc.windowSaveInProgress.add(tab.id);
    const { loader, server } = setup(file, root);
    expect(await loader.loadLineIntoWindow(9999)).toBeNull();
    expect(server.calls).toEqual([]);
  });

  it("goToFileLine waits for the editor and goes to the line within it", async () => {
    const file = fileLines(100000);
    const tab = degradedTab(file, 0, 500);
    const root = fakeRoot([tab]);
    const editor = fakeEditor(tab.id, tab.content);
    const goTo = vi.spyOn(editor, "goToLine");
    root.editor = editor;
    const { loader } = setup(file, root);
    await loader.goToFileLine(60001, 3);
    expect(goTo).toHaveBeenCalledWith(251, 3);
    expect(root.perDoc.lineLocateInProgress.size).toBe(0);
  });

  it("a tab that is not degraded goes straight to the pane", async () => {
    const root = fakeRoot([record({ content: "a\nb" })]);
    const editor = fakeEditor(root.getActiveId(), "a\nb");
    const goTo = vi.spyOn(editor, "goToLine");
    root.editor = editor;
    const { loader, server } = setup([], root);
    await loader.goToFileLine(2);
    expect(goTo).toHaveBeenCalledWith(2, undefined);
    expect(server.calls).toEqual([]);
  });
});

describe("waitForEditorText", () => {
  it("gives up after the given number of frames", async () => {
    let frames = 0;
    const ok = await waitForEditorText(
      () => ({ state: { doc: { length: 1, toString: () => "x" } } }),
      () => "never",
      () => true,
      30,
      async () => {
        frames++;
      },
    );
    expect(ok).toBe(false);
    expect(frames).toBe(30);
  });

  it("is true as soon as the editor shows the text, false when no longer wanted", async () => {
    expect(await waitForEditorText(() => ({ state: { doc: { length: 2, toString: () => "ab" } } }), () => "ab")).toBe(true);
    expect(await waitForEditorText(() => null, () => "ab", () => false)).toBe(false);
  });
});
