import { describe, expect, it, vi } from "vitest";
import type { SaveFileArgs } from "../backend/client";
import type { ReadDocumentResult, SaveFileResult } from "../backend/types";
import { deferred, fakeEditor, fakeRoot, record, settle, type FakeRoot } from "../largefile/testing";
import type { ChoiceOption } from "../ui/dialogs";
import { createSaveFlow } from "./saveFlow";

const BASE = { stamp: "10:1700000000.000000000:0", lossy: false };
const NEXT = { stamp: "12:1700000001.000000000:0", lossy: false };

function reply(fields: Partial<SaveFileResult> = {}): SaveFileResult {
  return {
    encoding: "UTF-8",
    encodingId: "utf-8",
    hasBom: false,
    lineEnding: "LF",
    sizeBytes: 12,
    window: null,
    baseline: NEXT,
    ...fields,
  };
}

interface Asked {
  title: string;
  body: string;
  choices: ChoiceOption[];
}

/** The save flow over a fake root and back end. `answers` are given to the
 *  questions in order; `saves` are the back end's answers in order (a string
 *  is a refusal). */
function setup(root: FakeRoot, opts: { saves?: (SaveFileResult | string)[]; answers?: string[]; dialog?: string | null } = {}) {
  const sent: SaveFileArgs[] = [];
  const saves = [...(opts.saves ?? [])];
  const answers = [...(opts.answers ?? [])];
  const asked: Asked[] = [];
  const toasts: [string, string][] = [];
  const dialogs: (string | undefined)[] = [];
  const client = {
    saveFile: vi.fn(async (a: SaveFileArgs) => {
      sent.push(structuredClone(a));
      const next = saves.shift() ?? reply();
      if (typeof next === "string") throw next;
      return next;
    }),
    readDocument: vi.fn(
      async (): Promise<ReadDocumentResult> => ({
        text: "from disk",
        encoding: "UTF-8",
        encodingId: "utf-8",
        hasBom: false,
        lineEnding: "LF",
        sizeBytes: 9,
        lossyDecode: false,
        mixedLineEndings: false,
        baseline: NEXT,
      }),
    ),
    saveDialog: vi.fn(async (defaultPath?: string) => {
      dialogs.push(defaultPath);
      return opts.dialog === undefined ? null : opts.dialog;
    }),
  };
  const flow = createSaveFlow({
    root,
    client,
    showToast: (kind, message) => toasts.push([kind, message]),
    askChoice: async (title, body, choices) => {
      asked.push({ title, body, choices });
      return answers.shift() ?? "cancel";
    },
  });
  return { flow, client, sent, asked, toasts, dialogs };
}

const textTab = (fields = {}) =>
  record({ path: "/docs/notes.txt", title: "notes.txt", content: "hello", dirty: true, baseline: BASE, ...fields });

/** A text tab whose next save waits for `gate`. */
function heldSave() {
  const tab = textTab();
  const root = fakeRoot([tab]);
  const gate = deferred<SaveFileResult>();
  const { flow, client } = setup(root);
  client.saveFile.mockImplementationOnce(() => gate.promise);
  return { tab, root, gate, flow, client };
}

describe("whole-document save", () => {
  it("sends the text, format and baseline and leaves the tab clean", async () => {
    const tab = textTab({ encodingId: "windows-1252", encoding: "Windows-1252", lineEnding: "CRLF" });
    const root = fakeRoot([tab]);
    const { flow, sent } = setup(root, { saves: [reply({ encoding: "Windows-1252", encodingId: "windows-1252", lineEnding: "CRLF" })] });
    expect(await flow.saveDocument(tab.id)).toBe(true);
    expect(sent).toEqual([
      {
        path: "/docs/notes.txt",
        content: "hello",
        format: { encoding: "windows-1252", lineEnding: "CRLF" },
        options: {},
        baseline: BASE,
      },
    ]);
    const d = root.getDoc(tab.id)!;
    expect(d).toMatchObject({ dirty: false, baseline: NEXT, sizeBytes: 12, encoding: "Windows-1252", lineEnding: "CRLF" });
  });

  it("typing while the save is on its way leaves the tab dirty with the new baseline", async () => {
    const { tab, root, gate, flow, client } = heldSave();
    const saving = flow.saveDocument(tab.id);
    await settle();
    root.updateDoc(tab.id, { content: "hello!" });
    gate.resolve(reply());
    expect(await saving).toBe(true);
    expect(root.getDoc(tab.id)).toMatchObject({ dirty: true, baseline: NEXT, content: "hello!" });
  });

  it("Save pressed twice runs one save and both get its result", async () => {
    const { tab, root, gate, flow, client } = heldSave();
    const a = flow.saveDocument(tab.id);
    const b = flow.saveDocument(tab.id);
    gate.resolve(reply());
    expect(await Promise.all([a, b])).toEqual([true, true]);
    expect(client.saveFile).toHaveBeenCalledTimes(1);
    // finished saves leave the table
    expect(await flow.saveDocument(tab.id)).toBe(true);
    expect(client.saveFile).toHaveBeenCalledTimes(2);
  });

  it("a reply for a tab that got another path meanwhile changes nothing", async () => {
    const { tab, root, gate, flow, client } = heldSave();
    const saving = flow.saveDocument(tab.id);
    await settle();
    root.updateDoc(tab.id, { path: "/elsewhere.txt" });
    gate.resolve(reply());
    expect(await saving).toBe(true);
    expect(root.getDoc(tab.id)).toMatchObject({ dirty: true, baseline: BASE });
  });

  it.each([
    ["loading", { loading: true }, "notes.txt is still loading — it can't be saved until it has finished."],
    [
      "a not-found placeholder",
      { placeholder: "not-found" as const },
      "notes.txt can't be saved: the file wasn't found, so there's nothing loaded to save.",
    ],
  ])("a %s tab is refused with a toast", async (_n, fields, message) => {
    const tab = textTab(fields);
    const root = fakeRoot([tab]);
    const { flow, toasts, client } = setup(root);
    expect(await flow.saveDocument(tab.id)).toBe(false);
    expect(await flow.saveDocumentAs(tab.id)).toBe(false);
    expect(toasts).toEqual([
      ["error", message],
      ["error", message],
    ]);
    expect(client.saveFile).not.toHaveBeenCalled();
  });

  it("any other refusal is a toast and keeps the tab as it was", async () => {
    const tab = textTab();
    const root = fakeRoot([tab]);
    const { flow, toasts } = setup(root, { saves: ["cannot replace /docs/notes.txt: Permission denied"] });
    expect(await flow.saveDocument(tab.id)).toBe(false);
    expect(toasts).toEqual([["error", "Save failed: cannot replace /docs/notes.txt: Permission denied"]]);
    expect(root.getDoc(tab.id)).toEqual(tab);
  });
});

describe("Save As", () => {
  it("an Untitled tab offers 'Untitled'; cancelling leaves it unsaved", async () => {
    const tab = record({ content: "draft", dirty: true });
    const root = fakeRoot([tab]);
    const { flow, dialogs, client } = setup(root, { dialog: null });
    expect(await flow.saveDocument(tab.id)).toBe(false);
    expect(dialogs).toEqual(["Untitled"]);
    expect(client.saveFile).not.toHaveBeenCalled();
    expect(root.getDoc(tab.id)!.dirty).toBe(true);
  });

  it("the chosen path names the tab, which is clean and shows the saved size", async () => {
    const tab = record({ content: "draft", dirty: true });
    const root = fakeRoot([tab]);
    const { flow, sent } = setup(root, { dialog: "/home/ann/plan.md", saves: [reply({ sizeBytes: 5 })] });
    expect(await flow.saveDocumentAs(tab.id)).toBe(true);
    expect(sent[0]).toMatchObject({ path: "/home/ann/plan.md", options: { overwrite: true } });
    expect(sent[0]).not.toHaveProperty("baseline", expect.anything());
    expect(root.getDoc(tab.id)).toMatchObject({ path: "/home/ann/plan.md", title: "plan.md", dirty: false, sizeBytes: 5 });
  });

  it("a dialog that fails is a toast", async () => {
    const root = fakeRoot([textTab()]);
    const { flow, client, toasts } = setup(root);
    client.saveDialog.mockRejectedValueOnce("no portal");
    expect(await flow.saveDocumentAs()).toBe(false);
    expect(toasts).toEqual([["error", "Save failed: no portal"]]);
  });
});

describe("questions", () => {
  const CHANGED = "CHANGED_ON_DISK: /docs/notes.txt was changed on disk. Nothing was written.";

  it("changed on disk, Overwrite: saved again with overwrite, tab clean", async () => {
    const tab = textTab();
    const root = fakeRoot([tab]);
    const { flow, sent, asked } = setup(root, { saves: [CHANGED, reply()], answers: ["overwrite"] });
    expect(await flow.saveDocument(tab.id)).toBe(true);
    expect(asked.map((q) => q.title)).toEqual(["“notes.txt” changed on disk"]);
    expect(asked[0].choices).toEqual([
      { id: "reload", label: "Reload from Disk", destructive: true },
      { id: "overwrite", label: "Overwrite", primary: true },
    ]);
    expect(sent.map((s) => s.options)).toEqual([{}, { overwrite: true }]);
    expect(root.getDoc(tab.id)!.dirty).toBe(false);
  });

  it("changed on disk, Reload from Disk: the file's text, clean, history cleared, save false", async () => {
    const tab = textTab();
    const root = fakeRoot([tab]);
    root.editor = fakeEditor(tab.id, "hello");
    const { flow, client } = setup(root, { saves: [CHANGED], answers: ["reload"] });
    expect(await flow.saveDocument(tab.id)).toBe(false);
    expect(client.readDocument).toHaveBeenCalledWith("/docs/notes.txt");
    expect(root.getDoc(tab.id)).toMatchObject({ content: "from disk", dirty: false, baseline: NEXT, windowEnd: 1 });
    expect(root.editor.historyResets).toEqual([tab.id]);
  });

  it("changed on disk, Cancel: nothing changes", async () => {
    const tab = textTab();
    const root = fakeRoot([tab]);
    const { flow, client } = setup(root, { saves: [CHANGED], answers: ["cancel"] });
    expect(await flow.saveDocument(tab.id)).toBe(false);
    expect(client.saveFile).toHaveBeenCalledTimes(1);
    expect(root.getDoc(tab.id)).toEqual(tab);
  });

  it("a refusal of the same kind once its option is set goes to the toast", async () => {
    const root = fakeRoot([textTab()]);
    const { flow, asked, toasts } = setup(root, { saves: [CHANGED, CHANGED], answers: ["overwrite"] });
    expect(await flow.saveDocument()).toBe(false);
    expect(asked).toHaveLength(1);
    expect(toasts).toEqual([["error", "Save failed: /docs/notes.txt was changed on disk. Nothing was written."]]);
  });

  it("lossy bytes: Save Anyway sets acceptLossy", async () => {
    const root = fakeRoot([textTab()]);
    const { flow, sent, asked } = setup(root, { saves: ["Error: LOSSY_DECODE: bad", reply()], answers: ["save"] });
    expect(await flow.saveDocument()).toBe(true);
    expect(asked[0].title).toBe("“notes.txt” has invalid characters");
    expect(asked[0].choices).toEqual([{ id: "save", label: "Save Anyway", primary: true, destructive: true }]);
    expect(sent.map((s) => s.options)).toEqual([{}, { acceptLossy: true }]);
  });

  it("an unencodable character: the back end's sentence, then Save as UTF-8", async () => {
    const tab = textTab({ encoding: "Windows-1252", encodingId: "windows-1252" });
    const root = fakeRoot([tab]);
    const refusal =
      "ENCODING_CHANGE: the character '☃' (U+2603) cannot be saved as Windows-1252. Saving as UTF-8 instead would keep every character. Nothing was written.";
    const { flow, sent, asked } = setup(root, { saves: [refusal, reply()], answers: ["utf8"] });
    expect(await flow.saveDocument()).toBe(true);
    expect(asked[0]).toEqual({
      title: "“notes.txt” can't be saved as Windows-1252",
      body:
        "the character '☃' (U+2603) cannot be saved as Windows-1252. Saving as UTF-8 instead would keep every character. Nothing was written." +
        " Save it as UTF-8 instead? Programs that expect Windows-1252 may then show its accented letters incorrectly.",
      choices: [{ id: "utf8", label: "Save as UTF-8", primary: true }],
    });
    expect(sent[1].options).toEqual({ allowEncodingChange: true });
    expect(root.getDoc(tab.id)).toMatchObject({ encoding: "UTF-8", encodingId: "utf-8" });
  });

  it("a tab closed while the question is open: the answer leads nowhere", async () => {
    const tab = textTab();
    const root = fakeRoot([tab, record()]);
    const { client } = setup(root, { saves: [CHANGED] });
    // the tab goes while the question is shown
    const flowWithClose = createSaveFlow({
      root,
      client,
      showToast: () => 0,
      askChoice: async () => {
        root.removeTab(tab.id);
        return "overwrite";
      },
    });
    expect(await flowWithClose.saveDocument(tab.id)).toBe(false);
    expect(client.saveFile).toHaveBeenCalledTimes(1);
  });
});

describe("window save of a large file", () => {
  const bigTab = (fields = {}) =>
    record({
      path: "/data/big.log",
      title: "big.log",
      degraded: true,
      content: "b\nB!\nc",
      windowStart: 1000,
      windowEnd: 1003,
      windowOriginal: ["b", "B", "c"],
      fileGeneration: 2,
      baseline: BASE,
      dirty: true,
      ...fields,
    });

  const windowReply = reply({ window: { regionLines: ["b", "B!", "c"], lineCount: null, indexComplete: false } });

  it("sends the window with its lines as read, no options, and rebases on the reply", async () => {
    const tab = bigTab();
    const root = fakeRoot([tab]);
    const { flow, sent } = setup(root, { saves: [windowReply] });
    expect(await flow.saveDocument(tab.id)).toBe(true);
    expect(sent).toEqual([
      {
        path: "/data/big.log",
        content: "b\nB!\nc",
        window: { startLine: 1000, endLine: 1003, expectedLines: ["b", "B", "c"] },
        format: { encoding: "utf-8", lineEnding: "LF" },
        baseline: BASE,
      },
    ]);
    expect(root.getDoc(tab.id)).toMatchObject({
      dirty: false,
      windowStart: 1000,
      windowEnd: 1003,
      windowOriginal: ["b", "B!", "c"],
      fileGeneration: 3,
      lineCount: null,
      indexingPercent: 0,
      content: "b\nB!\nc",
    });
    expect(root.perDoc.windowSaveInProgress.size).toBe(0);
  });

  it("Save As of a large file names its source", async () => {
    const tab = bigTab();
    const root = fakeRoot([tab]);
    const { flow, sent } = setup(root, {
      dialog: "/data/copy.log",
      saves: [reply({ window: { regionLines: ["b", "B!", "c"], lineCount: 5000, indexComplete: true } })],
    });
    expect(await flow.saveDocumentAs(tab.id)).toBe(true);
    expect(sent[0].window).toEqual({
      startLine: 1000,
      endLine: 1003,
      expectedLines: ["b", "B", "c"],
      sourcePath: "/data/big.log",
    });
    expect(sent[0]).not.toHaveProperty("options");
    expect(root.getDoc(tab.id)).toMatchObject({ path: "/data/copy.log", title: "copy.log", lineCount: 5000, indexingPercent: null });
  });

  it.each([
    ["its first window has not arrived", { windowOriginal: null }, [], "Save failed: this large file hasn't finished loading yet"],
    [
      "the reply has no window",
      {},
      [reply()],
      "Save failed: the backend did not report the saved window",
    ],
    [
      "the back end refuses it",
      {},
      ["Cannot save: /data/big.log was changed on disk since it was opened. Your edits are still in the editor; copy them somewhere safe, then reopen the file."],
      "Save failed: Cannot save: /data/big.log was changed on disk since it was opened. Your edits are still in the editor; copy them somewhere safe, then reopen the file.",
    ],
  ] as const)("fails with a toast when %s", async (_n, fields, saves, toast) => {
    const tab = bigTab(fields);
    const root = fakeRoot([tab]);
    const { flow, toasts, asked } = setup(root, { saves: [...saves] });
    expect(await flow.saveDocument(tab.id)).toBe(false);
    expect(toasts).toEqual([["error", toast]]);
    expect(asked).toEqual([]);
    expect(root.getDoc(tab.id)).toMatchObject({ dirty: true, baseline: BASE, fileGeneration: 2 });
    expect(root.perDoc.windowSaveInProgress.size).toBe(0);
  });

  it("a second window save to another path while one runs is refused", async () => {
    const tab = bigTab();
    const root = fakeRoot([tab]);
    const gate = deferred<SaveFileResult>();
    const { flow, client, toasts } = setup(root, { dialog: "/data/other.log" });
    client.saveFile.mockImplementationOnce(() => gate.promise);
    const first = flow.saveDocument(tab.id);
    await settle();
    expect(root.perDoc.windowSaveInProgress.has(tab.id)).toBe(true);
    expect(await flow.saveDocumentAs(tab.id)).toBe(false);
    expect(toasts).toEqual([["error", "Save failed: a save of this file is already in progress"]]);
    gate.resolve(windowReply);
    expect(await first).toBe(true);
  });
});
