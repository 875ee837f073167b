// The tab's own close question and the window's close guard together, over
// the real question queue: each unsaved tab is asked about once.
import { afterEach, describe, expect, it } from "vitest";
import { createBackendClient } from "../backend/client";
import { quietTransport } from "../backend/testing";
import type { CloseRequestEvent } from "../backend/transport";
import { newDocumentRecord } from "../docs/records";
import type { DocumentRecord } from "../docs/types";
import { settle } from "../largefile/testing";
import { defaultSettings } from "../settings/store";
import { askChoice, askUnsaved, dropStaleUnsaved, unsavedQuestion, type UnsavedAnswer } from "../ui/dialogs";
import { composePage } from "./compose";

function windowPage(records: Partial<DocumentRecord>[]) {
  const log: string[] = [];
  let onClose: ((e: CloseRequestEvent) => void | Promise<void>) | null = null;
  // the shell: a close request goes to the page's handler, which may keep the window
  const requestClose = async () => {
    let kept = false;
    await onClose?.({ preventDefault: () => void (kept = true) });
    if (!kept) log.push("closed by the shell");
  };
  const transport = quietTransport({
    invoke: async (cmd) => {
      log.push(cmd);
      return null;
    },
    closeWindow: requestClose,
    destroyWindow: async () => void log.push("destroyed"),
    onCloseRequested: async (h) => {
      onClose = h;
      return () => {};
    },
  });
  const docs = records.map((r) => ({ ...newDocumentRecord(defaultSettings), ...r }));
  const page = composePage({
    client: createBackendClient(transport),
    initial: docs[0],
    getEditor: () => null,
    showToast: () => 0,
    askChoice,
    askUnsaved,
    dropStaleQuestions: dropStaleUnsaved,
  });
  page.root.setDocs(docs);
  page.closeGuard.register();
  const asked: string[] = [];
  /** Answers the question shown now; null when none is shown. */
  const answer = async (a: UnsavedAnswer): Promise<string | null> => {
    await settle();
    const q = unsavedQuestion.get();
    if (!q) return null;
    asked.push(q.title);
    q.resolve(a);
    await settle();
    return q.title;
  };
  return { page, log, asked, answer, requestClose, ids: docs.map((d) => d.id) };
}

afterEach(async () => {
  // no question may be left over for the next test
  for (let q = unsavedQuestion.get(); q; q = unsavedQuestion.get()) q.resolve("cancel");
  await settle();
});

describe("close questions", () => {
  it("Don't Save at the last tab's own question closes the window without asking again", async () => {
    const w = windowPage([{ title: "draft.md", path: "/d/draft.md", dirty: true, content: "x" }]);
    void w.page.tabs.closeTab(w.ids[0]);
    expect(await w.answer("discard")).toBe("draft.md");
    expect(await w.answer("discard")).toBeNull();
    await settle();
    expect(w.asked).toEqual(["draft.md"]);
    expect(w.log).toContain("destroyed");
  });

  it("a close request's question about a tab closed meanwhile is dropped", async () => {
    const w = windowPage([
      { title: "keep.txt", path: "/d/keep.txt", dirty: true, content: "x" },
      { title: "other.txt", path: "/d/other.txt" },
    ]);
    void w.page.tabs.closeTab(w.ids[0]);
    await settle();
    void w.requestClose(); // its question about keep.txt waits behind the tab's own
    expect(await w.answer("discard")).toBe("keep.txt");
    expect(w.page.root.getDoc(w.ids[0])).toBeUndefined();
    expect(await w.answer("cancel")).toBeNull();
    await settle();
    expect(w.asked).toEqual(["keep.txt"]);
    expect(w.log).toContain("destroyed");
  });

  it("a tab given up at the guard's question is not asked about again by its own close", async () => {
    const w = windowPage([
      { title: "a.txt", path: "/d/a.txt", dirty: true, content: "x" },
      { title: "b.txt", path: "/d/b.txt" },
    ]);
    void w.requestClose();
    await settle();
    void w.page.tabs.closeTab(w.ids[0]); // queued behind the guard's question
    expect(await w.answer("discard")).toBe("a.txt");
    expect(await w.answer("save")).toBeNull();
    expect(w.asked).toEqual(["a.txt"]);
    expect(w.log).toContain("destroyed");
  });
});
